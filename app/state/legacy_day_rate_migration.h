#pragma once

// Moves the day rates an earlier version kept on this computer
// ("dayRates_<w>") to the service's projects, once the service knows billing
// types. A rate is moved only while its project still bills that rate per
// hour; rates the service refused for good are dropped, the others stay for
// the next load.

#include "models/project.h"
#include "models/project_rate.h"
#include "platform/preferences.h"
#include "state/project_preferences.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class LegacyDayRateMigration {
public:
    // What the move reads from and does through its owner. `gone` tells that
    // the owner was deleted or disposed; the others are called only while it is not.
    struct Owner {
        std::function<bool()> gone;
        // False while the service's projects carry no billing type.
        std::function<bool()> serviceHasBillingTypes;
        std::function<std::optional<Project>(std::int64_t projectId)> project;
        std::function<QCoro::Task<Project>(std::int64_t projectId, Project project, ProjectRate rate)> updateRate;
    };

    static QCoro::Task<> run(std::shared_ptr<Preferences> prefs, std::int64_t workspaceId, Owner owner);

    // The stored rate still describes the project: hourly, at the same rate per hour to the cent.
    static bool applies(const Project &project, const LegacyDayRate &rate);
};

} // namespace corvane
