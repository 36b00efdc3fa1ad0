/*
 * Moves each stored legacy day rate onto its project as a daily rate through the owner's
 * callbacks, then rewrites the stored map with only the rates worth trying again.
 */
#include "state/legacy_day_rate_migration.h"

#include "api/api_exception.h"

#include <cmath>

namespace corvane {

bool LegacyDayRateMigration::applies(const Project &project, const LegacyDayRate &rate)
{
    // Example: a day rate of 400 over 8 hours is 50, which matches an hourly project at 50. At
    // 49.99 the difference is 0.01 or more, so the rate does not apply.
    return project.billingType == BillingType::hourly &&
           std::abs(rate.dayRate / rate.hoursPerDay - project.hourlyRate) < 0.01;
}

QCoro::Task<> LegacyDayRateMigration::run(std::shared_ptr<Preferences> prefs, std::int64_t workspaceId, Owner owner)
{
    auto loading = LegacyDayRates::load(prefs, workspaceId);
    const LegacyDayRateMap stored = co_await std::move(loading);
    // Nothing is rewritten when the owner is gone or nothing is stored.
    if (owner.gone() || stored.empty())
        co_return;
    if (!owner.serviceHasBillingTypes())
        co_return;

    LegacyDayRateMap left;
    for (const auto &item : stored) {
        const std::int64_t projectId = item.first;
        const LegacyDayRate rate = item.second;
        const std::optional<Project> project = owner.project(projectId);
        // A missing project or one that no longer matches is neither moved nor kept, so it drops
        // out of storage.
        if (!project || !applies(*project, rate))
            continue;
        bool keep = false;
        try {
            auto updating =
                owner.updateRate(projectId, *project,
                                 ProjectRate{BillingType::daily, rate.dayRate, rate.hoursPerDay, std::nullopt});
            co_await std::move(updating);
        } catch (const ApiException &e) {
            const auto status = e.statusCode();
            // 403, 404 and 422 are treated as final refusals and dropped. Any other status, or a
            // non-API failure, keeps the rate for the next run.
            keep = status != 403 && status != 404 && status != 422;
        } catch (...) {
            logIgnoredFailure("Moving a legacy day rate");
            keep = true;
        }
        // If the owner goes away mid-run, the stored map is left exactly as it was.
        if (owner.gone())
            co_return;
        if (keep)
            left.emplace_back(projectId, rate);
    }
    auto storing = LegacyDayRates::keepOnly(prefs, workspaceId, std::move(left));
    co_await std::move(storing);
}

} // namespace corvane
