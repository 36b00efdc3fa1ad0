#pragma once

// Two pages of a working copy overwritten: the change queue's own page with
// garbage, and its index's page with what that page held earlier, as a disk
// that lost the writes in between returns it. Counted through its index, the
// queue then holds none of the changes made since, while the file fails its
// check. Real bytes of a real file: SQLite meets the damage as it would.

#include "offline/connection.h"
#include "support/storage_faults.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::test {

class QueueDamage {
public:
    // Takes the index's page as it is now from `db`, an open connection to the
    // file, after folding its -wal into it.
    void remember(Connection &db, const QString &path)
    {
        db.scalarText("PRAGMA wal_checkpoint(TRUNCATE)");
        m_pageSize = db.scalar("PRAGMA page_size").value_or(0);
        m_queue = db.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'outbox'").value_or(0);
        m_index = db.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'outbox_by_uuid'").value_or(0);
        m_indexBefore = bytesAt(path, offset(m_index), m_pageSize);
    }

    // Overwrites the two pages of the file, closed by now (nothing left in a -wal).
    void apply(const QString &path) const
    {
        ASSERT_GT(m_queue, 1);
        ASSERT_GT(m_index, 1);
        ASSERT_EQ(m_indexBefore.size(), m_pageSize);
        writeGarbageOver(path, offset(m_queue), m_pageSize);
        writeBytesAt(path, offset(m_index), m_indexBefore);
        Connection check(path.toStdString());
        EXPECT_NE(check.scalarText("PRAGMA integrity_check"), std::optional<std::string>("ok"));
        EXPECT_EQ(check.scalar("SELECT count(*) FROM outbox"), std::optional<std::int64_t>(0));
    }

private:
    std::int64_t offset(std::int64_t page) const { return (page - 1) * m_pageSize; }

    std::int64_t m_pageSize = 0;
    std::int64_t m_queue = 0;
    std::int64_t m_index = 0;
    QByteArray m_indexBefore;
};

} // namespace corvane::test
