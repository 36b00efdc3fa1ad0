#pragma once

#include "utils/time_types.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// Whether a time entry save may overlap other entries; sent as "overlap".
enum class OverlapCheck { reject, allow };
// "reject" or "allow".
const char *overlapCheckName(OverlapCheck check);

// What a time entry is saved with, by the api client, the offline store and
// the workspace state alike. Named fields, so two instants or two ids can
// never change places on the way down.
struct TimeEntryFields {
    std::optional<QString> description;
    Instant startedAt;
    // None for an entry that is still running.
    std::optional<Instant> endedAt;
    std::int64_t projectId = 0;
    std::optional<std::int64_t> taskId;
    std::vector<std::int64_t> tagIds;
    // None sends no "overlap" and applies the service's default.
    std::optional<OverlapCheck> overlap;

    // The same fields with one changed, for building a value in one expression:
    // TimeEntryFields{}.withProjectId(3).withStartedAt(a).withEndedAt(b).
    TimeEntryFields withDescription(std::optional<QString> value) const
    {
        return with(&TimeEntryFields::description, std::move(value));
    }
    TimeEntryFields withStartedAt(Instant value) const { return with(&TimeEntryFields::startedAt, value); }
    TimeEntryFields withEndedAt(std::optional<Instant> value) const { return with(&TimeEntryFields::endedAt, value); }
    TimeEntryFields withProjectId(std::int64_t value) const { return with(&TimeEntryFields::projectId, value); }
    TimeEntryFields withTaskId(std::optional<std::int64_t> value) const
    {
        return with(&TimeEntryFields::taskId, value);
    }
    TimeEntryFields withTagIds(std::vector<std::int64_t> value) const
    {
        return with(&TimeEntryFields::tagIds, std::move(value));
    }
    TimeEntryFields withOverlap(std::optional<OverlapCheck> value) const
    {
        return with(&TimeEntryFields::overlap, value);
    }

    friend bool operator==(const TimeEntryFields &, const TimeEntryFields &) = default;

private:
    template <typename T> TimeEntryFields with(T TimeEntryFields::*field, T value) const
    {
        TimeEntryFields copy = *this;
        copy.*field = std::move(value);
        return copy;
    }
};

} // namespace corvane
