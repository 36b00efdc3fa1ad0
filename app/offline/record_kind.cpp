/*
 * Maps each RecordKind to its stored text and back; recordKindOf tries every kind through
 * recordKindText, so one switch defines both directions.
 */
#include "offline/record_kind.h"

namespace corvane {

std::string recordKindText(RecordKind kind)
{
    switch (kind) {
    case RecordKind::timeEntry:
        return "time_entry";
    case RecordKind::project:
        return "project";
    case RecordKind::task:
        return "task";
    case RecordKind::tag:
        return "tag";
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

std::optional<RecordKind> recordKindOf(std::string_view text)
{
    for (const auto kind : {RecordKind::timeEntry, RecordKind::project, RecordKind::task, RecordKind::tag})
        if (text == recordKindText(kind))
            return kind;
    return std::nullopt;
}

} // namespace corvane
