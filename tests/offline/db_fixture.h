#pragma once

// Shared helpers of the offline tests: a database in a temporary folder, a
// statement hook that fails one chosen statement, and a text dump of every
// table to compare files before and after.

#include "offline/connection.h"
#include "offline/local_database.h"
#include "support/coro.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

// Counts the statements it sees and fails the one numbered `failAt` (1-based; 0: none).
struct StatementCounter {
    int seen = 0;
    int failAt = 0;
    std::vector<std::string> texts;

    Connection::StatementHook hook()
    {
        return [this](std::string_view sql) {
            ++seen;
            texts.emplace_back(sql);
            if (seen == failAt)
                throw DatabaseError("injected failure at statement " + std::to_string(seen));
        };
    }
    void reset(int fail = 0)
    {
        seen = 0;
        failAt = fail;
        texts.clear();
    }
};

// Every row of every table (and the sqlite_sequence counters) as text.
inline std::string dumpAll(Connection &c)
{
    std::string out;
    for (const char *sql :
         {"SELECT quote(uuid)||','||workspace_id||','||quote(server_id)||','||local_id||','||quote(json) FROM "
          "local_projects ORDER BY uuid",
          "SELECT quote(uuid)||','||workspace_id||','||quote(server_id)||','||local_id||','||quote(project_uuid)||','||"
          "quote(json) FROM local_tasks ORDER BY uuid",
          "SELECT quote(uuid)||','||workspace_id||','||quote(server_id)||','||local_id||','||quote(json) FROM "
          "local_tags ORDER BY uuid",
          "SELECT quote(uuid)||','||workspace_id||','||user_id||','||quote(server_id)||','||local_id||','||"
          "quote(project_uuid)||','||quote(task_uuid)||','||quote(tag_uuids)||','||quote(description)||','||"
          "started_at||','||quote(ended_at)||','||edited_at||','||deleted||','||quote(server_json) FROM local_entries "
          "ORDER BY uuid",
          "SELECT seq||','||workspace_id||','||type||','||action||','||uuid||','||quote(payload)||','||edited_at||','||"
          "created_at||','||status||','||quote(code)||','||quote(message)||','||quote(detail)||','||attempts FROM "
          "outbox ORDER BY seq",
          "SELECT quote(key)||','||quote(value) FROM meta ORDER BY key",
          "SELECT id||','||workspace_id||','||created_at||','||quote(message) FROM notices ORDER BY id",
          "SELECT name||','||seq FROM sqlite_sequence ORDER BY name"}) {
        Query q(c, sql);
        out += std::string(sql).substr(std::string(sql).rfind("FROM ")) + ":\n";
        while (q.next())
            out += "  " + q.text(0) + "\n";
    }
    return out;
}

} // namespace corvane::test
