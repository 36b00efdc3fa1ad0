/*
 * Turns a project's billing fields into one editable rate, converts that rate to an hourly figure,
 * writes it as JSON and labels it for display. of() picks the billing type and amount.
 * hourlyEquivalent() supplies the "hourly_rate" that toJson() rounds. label() formats the amount
 * with the currency the caller passes.
 */
#include "models/project_rate.h"

#include "utils/formats.h"

#include <cmath>

namespace corvane {

ProjectRate ProjectRate::of(const Project &project)
{
    // Daily and fixed need their amount to be present. A daily project with no dayRate, or a fixed
    // one with no fixedFee, falls through to hourly with hourlyRate: daily with dayRate none and
    // hourlyRate 40 gives hourly 40.
    if (project.billingType == BillingType::daily && project.dayRate)
        return {BillingType::daily, *project.dayRate, project.hoursPerDay, std::nullopt};
    if (project.billingType == BillingType::fixed && project.fixedFee)
        return {BillingType::fixed, *project.fixedFee, 7.5, project.estimatedHours};
    if (project.billingType == BillingType::nonBillable)
        return {BillingType::nonBillable, 0, 7.5, std::nullopt};
    return {BillingType::hourly, project.hourlyRate, 7.5, std::nullopt};
}

double ProjectRate::hourlyEquivalent() const
{
    switch (type) {
    case BillingType::hourly:
        return amount;
    case BillingType::daily:
        // Example: a day rate of 600 over 7.5 hours gives 80 an hour.
        return amount / hoursPerDay;
    case BillingType::fixed:
    case BillingType::nonBillable:
        return 0;
    }
    return 0;
}

nlohmann::ordered_json ProjectRate::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["billing_type"] = type.apiValue();
    // Half away from zero at the second decimal; + 0.0 turns -0.0 into 0.0.
    json["hourly_rate"] = std::round(hourlyEquivalent() * 100.0) / 100.0 + 0.0;
    if (type == BillingType::daily) {
        json["day_rate"] = amount;
        json["hours_per_day"] = hoursPerDay;
    } else if (type == BillingType::fixed) {
        json["fixed_fee"] = amount;
        // The key is written even without an estimate, holding null.
        json["estimated_hours"] = estimatedHours ? nlohmann::ordered_json(*estimatedHours)
                                                 : nlohmann::ordered_json(nullptr);
    }
    return json;
}

QString ProjectRate::label(const QString &currency) const
{
    switch (type) {
    case BillingType::hourly:
        return formatMoneyCompact(currency, amount) + QStringLiteral("/hr");
    case BillingType::daily:
        return formatMoneyCompact(currency, amount) + QStringLiteral("/day");
    case BillingType::fixed:
        return formatMoneyCompact(currency, amount) + QStringLiteral(" fixed");
    case BillingType::nonBillable:
        return QStringLiteral("Non-billable");
    }
    return {};
}

} // namespace corvane
