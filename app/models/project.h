#pragma once

#include "models/billing_type.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace corvane {

struct Project {
    std::int64_t id = 0;
    QString name;
    std::optional<QString> client;
    QString color;
    double hourlyRate = 0;
    // From "billing_type"; when that names no billing type: hourly when
    // hourlyRate > 0, else nonBillable.
    BillingType billingType = BillingType::nonBillable;
    std::optional<double> dayRate;
    double hoursPerDay = 7.5;
    std::optional<double> fixedFee;
    std::optional<double> estimatedHours;
    std::optional<std::int64_t> loggedSeconds;
    std::optional<double> effectiveHourlyRate;
    std::optional<double> hourlyRateSetting;
    // "status" equal to "completed".
    bool isCompleted = false;
    // "billing_type" named a known billing type (the service reports billing types).
    bool hasBillingType = false;

    // Also checks "workspace_id" (required integer) and "completed_at"
    // (optional instant), which are not kept.
    static Project fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const Project &, const Project &) = default;
};

} // namespace corvane
