#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>

namespace corvane {

// A ticket key found in a project's entries, and how many entries carry it.
struct TicketKey {
    QString key;
    std::int64_t entryCount = 0;

    // {"key": text, "entry_count": integer}.
    static TicketKey fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const TicketKey &, const TicketKey &) = default;
};

// The outcome of creating tasks from ticket keys.
struct TicketTaskResult {
    std::int64_t entriesLinked = 0;
    std::int64_t tasksCreated = 0;

    // {"tasks_created": integer, "entries_linked": integer}.
    static TicketTaskResult fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const TicketTaskResult &, const TicketTaskResult &) = default;
};

} // namespace corvane
