/*
 * Reads a project from its API object, taking the required fields first and then the optional
 * ones.
 */
#include "models/project.h"

#include "utils/json_read.h"

namespace corvane {

Project Project::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "project");
    Project project;
    project.id = requiredInt(json, "id");
    project.name = requiredString(json, "name");
    project.client = optionalString(json, "client");
    project.color = requiredString(json, "color");
    project.hourlyRate = requiredNumber(json, "hourly_rate");

    const auto *billing = findKey(json, "billing_type");
    const auto known = billing ? BillingType::fromApi(*billing) : std::nullopt;
    // When the billing type is absent or unknown, the rate decides it: a rate of 50 gives hourly
    // and a rate of 0 gives nonBillable. hasBillingType records whether the text was recognised.
    project.billingType = known.value_or(project.hourlyRate > 0 ? BillingType::hourly : BillingType::nonBillable);
    project.hasBillingType = known.has_value();

    project.dayRate = optionalNumber(json, "day_rate");
    // When the field is absent, a day is taken as 7.5 hours.
    project.hoursPerDay = optionalNumber(json, "hours_per_day").value_or(7.5);
    project.fixedFee = optionalNumber(json, "fixed_fee");
    project.estimatedHours = optionalNumber(json, "estimated_hours");
    project.loggedSeconds = optionalInt(json, "logged_seconds");
    project.effectiveHourlyRate = optionalNumber(json, "effective_hourly_rate");
    project.hourlyRateSetting = optionalNumber(json, "hourly_rate_setting");
    const auto *status = findKey(json, "status");
    // Only a status of exactly "completed" marks the project as completed.
    project.isCompleted = status && *status == "completed";

    // These values are read only so that they must be present and valid; they are then thrown
    // away.
    requiredInt(json, "workspace_id");
    optionalInstant(json, "completed_at");
    return project;
}

} // namespace corvane
