/*
 * Builds InvalidDataError's message from the table name and the missing required fields, and keeps
 * the field list.
 */
#include "offline/typed_table.h"

namespace corvane {

namespace {

// {"uuid","json"} on local_tasks gives "invalid data for local_tasks: uuid is required; json is
// required;".
std::string describe(const std::string &table, const std::vector<std::string> &fields)
{
    std::string text = "invalid data for " + table + ":";
    for (const auto &field : fields)
        text += " " + field + " is required;";
    return text;
}

} // namespace

InvalidDataError::InvalidDataError(const std::string &table, std::vector<std::string> fields)
    : std::runtime_error(describe(table, fields)), m_fields(std::move(fields))
{
}

} // namespace corvane
