#pragma once

// The kinds of record the store keeps and the outbox queues. The stored and
// sent text ("time_entry", "project", "task", "tag") is converted here only.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class RecordKind { timeEntry, project, task, tag };

// The text the outbox row and the service use for the kind.
std::string recordKindText(RecordKind kind);
// None for a text that names no kind.
std::optional<RecordKind> recordKindOf(std::string_view text);

} // namespace corvane
