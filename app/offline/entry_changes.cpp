/*
 * Records, for every workspace cursor, which entry rows were written, and marks cursors stale when
 * an incremental update can no longer be given.
 */
#include "offline/entry_changes.h"

#include "offline/tables.h"

namespace corvane {

void EntryChangeLog::rowChanged(std::string_view table, std::int64_t rowid)
{
    if (table == LocalEntriesTable::name) {
        for (auto &[workspace, cursor] : m_cursors) {
            if (cursor.stale)
                continue;
            // At 512 recorded rowids the cursor goes stale and its list is dropped; stale cursors
            // are skipped by later writes.
            if (cursor.dirty.size() >= kMaxDirtyRows) {
                cursor.stale = true;
                cursor.dirty = {};
            } else {
                cursor.dirty.push_back(rowid);
            }
        }
        return;
    }
    // An entry shows its project's, task's and tags' texts.
    if (table == LocalProjectsTable::name || table == LocalTasksTable::name || table == LocalTagsTable::name) {
        for (auto &[workspace, cursor] : m_cursors) {
            cursor.stale = true;
            cursor.dirty = {};
        }
    }
}

void EntryChangeLog::forgetReaders()
{
    m_cursors.clear();
}

} // namespace corvane
