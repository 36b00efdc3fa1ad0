#pragma once

#include "models/billing_type.h"
#include "models/project.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvane {

// The billing terms of a project as edited and sent.
struct ProjectRate {
    BillingType type = BillingType::hourly;
    // Hourly rate, day rate or fixed fee by type; 0 for nonBillable.
    double amount = 0;
    // Hours in a billed day (callers keep it above 0 for a daily rate).
    double hoursPerDay = 7.5;
    // Estimate of a fixed-price project.
    std::optional<double> estimatedHours;

    // The rate a project shows in the project form.
    static ProjectRate of(const Project &project);

    // hourly: amount; daily: amount / hoursPerDay; fixed and nonBillable: 0.
    double hourlyEquivalent() const;

    // "billing_type", "hourly_rate" (hourlyEquivalent to 2 decimals), then for
    // daily "day_rate", "hours_per_day", for fixed "fixed_fee", "estimated_hours"
    // (null when none).
    nlohmann::ordered_json toJson() const;

    // "£45/hr", "£500/day", "£900 fixed", "Non-billable".
    QString label(const QString &currency) const;

    friend bool operator==(const ProjectRate &, const ProjectRate &) = default;
};

} // namespace corvane
