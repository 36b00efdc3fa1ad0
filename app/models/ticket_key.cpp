/*
 * Reads a ticket key with its entry count, and the counts returned after tasks are made from keys.
 * Every field is required, so a missing or non-integer count throws instead of defaulting to zero.
 */
#include "models/ticket_key.h"

#include "utils/json_read.h"

namespace corvane {

TicketKey TicketKey::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "ticket key");
    TicketKey key;
    key.key = requiredString(json, "key");
    key.entryCount = requiredInt(json, "entry_count");
    return key;
}

TicketTaskResult TicketTaskResult::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "ticket task result");
    TicketTaskResult result;
    result.tasksCreated = requiredInt(json, "tasks_created");
    result.entriesLinked = requiredInt(json, "entries_linked");
    return result;
}

} // namespace corvane
