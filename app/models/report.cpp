/*
 * Reads the report endpoint's JSON into project, entry and tag rows, the range the service used,
 * and optional totals. Each fromJson first requires an object. It then reads fields through the
 * shared required and optional readers, which throw FormatError on a wrong or missing value. Some
 * fields are read only to check their type and are then dropped. Lists go through readList with
 * their key. ReportDate::parse accepts a date, a zoneless date-time or a zoned instant, and keeps
 * an instant only for the last.
 */
#include "models/report.h"

#include "utils/json_read.h"

#include <cmath>
#include <string>

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

std::optional<BillingType> billingTypeOf(const Json &json)
{
    // An unknown billing type gives none, the same as an absent one; unlike Project, there is no
    // fall-back to hourly.
    const auto *value = findKey(json, "billing_type");
    return value ? BillingType::fromApi(*value) : std::nullopt;
}

ReportDate requiredReportDate(const Json &json, std::string_view key)
{
    const Json &value = requiredValue(json, key);
    // A non-string and an unreadable string both throw the same message naming the key.
    if (!value.is_string())
        throw FormatError("\"" + std::string(key) + "\": expected an ISO-8601 date");
    const auto parsed = ReportDate::parse(value.get_ref<const std::string &>());
    if (!parsed)
        throw FormatError("\"" + std::string(key) + "\": expected an ISO-8601 date");
    return *parsed;
}

std::vector<Tag> tagsOf(const Json &json)
{
    const auto *tags = findKey(json, "tags");
    return tags ? Tag::listFromJson(*tags) : std::vector<Tag>{};
}

} // namespace

std::optional<ReportDate> ReportDate::parse(std::string_view text)
{
    // Ten characters is the length of a bare "YYYY-MM-DD". Appending "T00:00Z" lets the instant
    // reader take it as midnight, whose fields become the wall clock with no instant kept.
    // Example: "2024-03-05" gives wall 2024-03-05 00:00.
    if (text.size() == 10) {
        // A date alone: read it as midnight of that date.
        const auto midnight = parseIsoInstant(std::string(text) + "T00:00Z");
        if (!midnight)
            return std::nullopt;
        return ReportDate{WallClock::fromFieldMs(midnight->ms), std::nullopt};
    }
    // A zoned instant is tried first. Zoneless text is then retried with "Z" added, so its fields
    // as written become the wall clock rather than a time shifted by an offset.
    if (const auto instant = parseIsoInstant(text))
        return ReportDate{WallClock::fromFieldMs(instant->ms), instant};
    // A date-time without a zone: its fields as written.
    if (const auto fields = parseIsoInstant(std::string(text) + "Z"))
        return ReportDate{WallClock::fromFieldMs(fields->ms), std::nullopt};
    return std::nullopt;
}

ReportTaskRow ReportTaskRow::fromJson(const Json &json)
{
    requireObject(json, "report task row");
    ReportTaskRow row;
    // Read only so that a present non-integer "task_id" still throws; the value is not kept.
    optionalInt(json, "task_id");
    row.taskName = optionalString(json, "task_name");
    row.totalSeconds = requiredInt(json, "total_seconds");
    requiredNumber(json, "total_cost");
    return row;
}

ReportProjectRow ReportProjectRow::fromJson(const Json &json)
{
    requireObject(json, "report project row");
    ReportProjectRow row;
    row.projectId = requiredInt(json, "project_id");
    row.projectName = requiredString(json, "project_name");
    row.projectColor = requiredString(json, "project_color");
    row.totalHours = requiredNumber(json, "total_hours");
    row.hourlyRate = requiredNumber(json, "hourly_rate");
    row.totalCost = requiredNumber(json, "total_cost");
    row.totalSeconds = optionalInt(json, "total_seconds");
    row.billingType = billingTypeOf(json);
    row.fixedFee = optionalNumber(json, "fixed_fee");
    row.effectiveHourlyRate = optionalNumber(json, "effective_hourly_rate");
    // An absent "tasks" leaves the list empty.
    if (const auto *tasks = optionalList(json, "tasks"))
        row.tasks = readList<ReportTaskRow>(*tasks, "tasks", ReportTaskRow::fromJson);
    return row;
}

std::int64_t ReportProjectRow::approxSeconds() const
{
    // Example: 1.25 hours gives 4500 seconds, and 0.0001 hours (0.36 s) gives 0.
    return std::llround(totalHours * 3600.0);
}

ReportEntryRow ReportEntryRow::fromJson(const Json &json)
{
    requireObject(json, "report entry row");
    ReportEntryRow row;
    row.id = requiredInt(json, "id");
    row.date = requiredReportDate(json, "date");
    row.projectId = requiredInt(json, "project_id");
    row.projectName = requiredString(json, "project_name");
    row.projectColor = requiredString(json, "project_color");
    row.userName = requiredString(json, "user_name");
    row.description = optionalString(json, "description");
    row.startedAt = requiredInstant(json, "started_at");
    row.endedAt = requiredInstant(json, "ended_at");
    // Checked but not kept; an entry's length comes from durationSeconds() instead.
    requiredNumber(json, "hours");
    row.hourlyRate = requiredNumber(json, "hourly_rate");
    row.cost = requiredNumber(json, "cost");
    row.billingType = billingTypeOf(json);
    row.reportedSeconds = optionalInt(json, "duration_seconds");
    optionalInt(json, "task_id");
    row.taskName = optionalString(json, "task_name");
    row.tags = tagsOf(json);
    return row;
}

std::int64_t ReportEntryRow::durationSeconds() const
{
    // Example: with no "duration_seconds", a start of 09:00:00 and an end of 10:30:00 give 5400.
    return reportedSeconds ? *reportedSeconds : startedAt.secsTo(endedAt);
}

ReportTagRow ReportTagRow::fromJson(const Json &json)
{
    requireObject(json, "report tag row");
    ReportTagRow row;
    requiredInt(json, "tag_id");
    row.tagName = requiredString(json, "tag_name");
    row.tagColor = requiredString(json, "tag_color");
    row.totalSeconds = requiredInt(json, "total_seconds");
    requiredNumber(json, "total_cost");
    return row;
}

Report Report::fromJson(const Json &json)
{
    requireObject(json, "report");
    Report report;
    report.projectRows =
        readList<ReportProjectRow>(requiredList(json, "projectRows"), "projectRows", ReportProjectRow::fromJson);
    report.entryRows = readList<ReportEntryRow>(requiredList(json, "entryRows"), "entryRows", ReportEntryRow::fromJson);
    report.from = requiredReportDate(json, "from");
    report.to = requiredReportDate(json, "to");
    // An absent "totals" leaves all three totals none, and each of its numbers may be missing on
    // its own.
    if (const auto *totals = optionalObject(json, "totals")) {
        readNested("totals", [&] {
            report.billable = optionalNumber(*totals, "billable");
            report.fixedPrice = optionalNumber(*totals, "fixed_price");
            report.fixedInProgress = optionalNumber(*totals, "fixed_in_progress");
        });
    }
    // An absent "tagRows" leaves the tag rows empty.
    if (const auto *tagRows = optionalList(json, "tagRows"))
        report.tagRows = readList<ReportTagRow>(*tagRows, "tagRows", ReportTagRow::fromJson);
    return report;
}

} // namespace corvane
