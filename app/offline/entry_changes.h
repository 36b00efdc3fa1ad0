#pragma once

// Which rows of the entry table changed since a reader last read one
// workspace's entry list, so the next read can hand over only those. Fed by
// the connection's row hook; worker thread only.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

class EntryChangeLog {
public:
    // What the latest read of one workspace's list handed out.
    struct Cursor {
        // The token that read gave; only that token reads changes.
        std::uint64_t token = 0;
        // Changes can't be told: the next read is a whole one.
        bool stale = true;
        // Entry rows written since, in the order written (repeats kept).
        std::vector<std::int64_t> dirty;
        // (rowid, shown id) of each listed entry, by rowid.
        std::vector<std::pair<std::int64_t, std::int64_t>> listed;
    };

    // Past this many written rows a reader is simply told the whole list again.
    static constexpr std::size_t kMaxDirtyRows = 512;

    // A row of `table` was inserted, updated or deleted.
    void rowChanged(std::string_view table, std::int64_t rowid);
    // Nothing read before is known any more (the connection was opened anew).
    void forgetReaders();

    Cursor &cursor(std::int64_t workspaceId) { return m_cursors[workspaceId]; }
    // A token no read has given before.
    std::uint64_t nextToken() { return ++m_lastToken; }

private:
    std::unordered_map<std::int64_t, Cursor> m_cursors;
    std::uint64_t m_lastToken = 0;
};

} // namespace corvane
