#pragma once

#include "models/billing_type.h"
#include "models/tag.h"
#include "utils/time_types.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

// A report date as the service wrote it: an ISO-8601 date ("2024-03-05", a
// wall-clock midnight), a date-time without a zone (wall-clock fields), or a
// date-time with "Z" or an offset (an instant; `wall` then holds its UTC fields).
struct ReportDate {
    WallClock wall;
    // Set when the text carried "Z" or an offset.
    std::optional<Instant> instant;

    // None when the text is not such a date or date-time.
    static std::optional<ReportDate> parse(std::string_view text);

    friend bool operator==(const ReportDate &, const ReportDate &) = default;
};

// A line inside a project row.
struct ReportTaskRow {
    // None for time logged without a task.
    std::optional<QString> taskName;
    std::int64_t totalSeconds = 0;

    // Also checks "task_id" (optional integer) and "total_cost" (required number), not kept.
    static ReportTaskRow fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const ReportTaskRow &, const ReportTaskRow &) = default;
};

struct ReportProjectRow {
    std::int64_t projectId = 0;
    QString projectName;
    QString projectColor;
    double totalHours = 0;
    double hourlyRate = 0;
    double totalCost = 0;
    std::optional<std::int64_t> totalSeconds;
    // None when absent or not a billing type (no fall-back).
    std::optional<BillingType> billingType;
    std::optional<double> fixedFee;
    std::optional<double> effectiveHourlyRate;
    std::vector<ReportTaskRow> tasks;

    static ReportProjectRow fromJson(const nlohmann::ordered_json &json);

    // totalHours × 3600, rounded half away from zero.
    std::int64_t approxSeconds() const;

    friend bool operator==(const ReportProjectRow &, const ReportProjectRow &) = default;
};

struct ReportEntryRow {
    std::int64_t id = 0;
    ReportDate date;
    std::int64_t projectId = 0;
    QString projectName;
    QString projectColor;
    QString userName;
    std::optional<QString> description;
    Instant startedAt;
    Instant endedAt;
    double hourlyRate = 0;
    double cost = 0;
    // None when absent or not a billing type.
    std::optional<BillingType> billingType;
    // "duration_seconds" as sent.
    std::optional<std::int64_t> reportedSeconds;
    std::optional<QString> taskName;
    std::vector<Tag> tags;

    // Also checks "hours" (required number) and "task_id" (optional integer), not kept.
    static ReportEntryRow fromJson(const nlohmann::ordered_json &json);

    // reportedSeconds when sent, else the whole seconds from start to end.
    std::int64_t durationSeconds() const;

    friend bool operator==(const ReportEntryRow &, const ReportEntryRow &) = default;
};

struct ReportTagRow {
    QString tagName;
    QString tagColor;
    std::int64_t totalSeconds = 0;

    // Also checks "tag_id" (required integer) and "total_cost" (required number), not kept.
    static ReportTagRow fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const ReportTagRow &, const ReportTagRow &) = default;
};

// The answer of the report endpoint.
struct Report {
    std::vector<ReportProjectRow> projectRows;
    std::vector<ReportEntryRow> entryRows;
    // The range the service used.
    ReportDate from;
    ReportDate to;
    // From "totals" (which may be absent or null).
    std::optional<double> billable;
    std::optional<double> fixedPrice;
    std::optional<double> fixedInProgress;
    std::vector<ReportTagRow> tagRows;

    static Report fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const Report &, const Report &) = default;
};

} // namespace corvane
