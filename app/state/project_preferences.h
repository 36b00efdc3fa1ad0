#pragma once

#include "platform/preferences.h"

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// Which entry the running timer continues: the continued entry and the
// running entry. Both may be negative (entries made offline).
struct ResumedFrom {
    std::int64_t entryId = 0;
    std::int64_t timerId = 0;

    friend bool operator==(const ResumedFrom &, const ResumedFrom &) = default;
};

// Per-workspace choices kept in the preferences store. Each call reads or
// writes the store directly; nothing is cached.
class ProjectPreferences {
public:
    // "defaultProjectId_<w>"; setting none removes the key.
    static QCoro::Task<std::optional<std::int64_t>> getDefaultProjectId(std::shared_ptr<Preferences> prefs,
                                                                        std::int64_t workspaceId);
    static QCoro::Task<> setDefaultProjectId(std::shared_ptr<Preferences> prefs, std::int64_t workspaceId,
                                             std::optional<std::int64_t> projectId);
    // "lastSelectedProjectId_<w>".
    static QCoro::Task<std::optional<std::int64_t>> getLastSelectedProjectId(std::shared_ptr<Preferences> prefs,
                                                                             std::int64_t workspaceId);
    static QCoro::Task<> setLastSelectedProjectId(std::shared_ptr<Preferences> prefs, std::int64_t workspaceId,
                                                  std::int64_t projectId);
    // "resumedFrom_<w>" holding "<timer id>:<entry id>"; text that is not
    // exactly two decimal integers reads as none. Setting none removes the key.
    static QCoro::Task<std::optional<ResumedFrom>> getResumedFrom(std::shared_ptr<Preferences> prefs,
                                                                  std::int64_t workspaceId);
    static QCoro::Task<> setResumedFrom(std::shared_ptr<Preferences> prefs, std::int64_t workspaceId,
                                        std::optional<ResumedFrom> record);

    static QString defaultProjectKey(std::int64_t workspaceId);
    static QString lastSelectedProjectKey(std::int64_t workspaceId);
    static QString resumedFromKey(std::int64_t workspaceId);
};

// A day rate an earlier version kept on this computer.
struct LegacyDayRate {
    double dayRate = 0;
    double hoursPerDay = 0;

    friend bool operator==(const LegacyDayRate &, const LegacyDayRate &) = default;
};

// Project id to day rate, in stored order.
using LegacyDayRateMap = std::vector<std::pair<std::int64_t, LegacyDayRate>>;

// "dayRates_<w>": JSON object keyed by project id, each value
// {"day_rate": number, "hours_per_day": number}.
class LegacyDayRates {
public:
    // Anything unreadable gives an empty map and leaves the stored text alone.
    static QCoro::Task<LegacyDayRateMap> load(std::shared_ptr<Preferences> prefs, std::int64_t workspaceId);
    // Writes the map in its order; an empty map removes the key.
    static QCoro::Task<> keepOnly(std::shared_ptr<Preferences> prefs, std::int64_t workspaceId, LegacyDayRateMap map);

    static QString key(std::int64_t workspaceId);
};

} // namespace corvane
