// A working copy that a failing disk filled with garbage, its -wal too: every
// run fails on this computer's side, ends, says why and is tried again.
#include "sync_fixture.h"

#include "support/queue_damage.h"
#include "support/storage_faults.h"
#include "utils/qstring_print.h"

#include <QDir>
#include <QFile>

namespace corvane::test {
namespace {

class DamagedCopy : public SyncTest {
protected:
    QString file() const { return QString::fromStdString(database->path()); }

    // Closes the store as a crash would leave it (the -wal still beside the
    // database), writes garbage over both and opens them again.
    void restartDamaged()
    {
        const QString side = dir.file(QStringLiteral("as-left"));
        ASSERT_TRUE(QFile::exists(file() + QStringLiteral("-wal")));
        ASSERT_TRUE(QFile::copy(file(), side));
        ASSERT_TRUE(QFile::copy(file() + QStringLiteral("-wal"), side + QStringLiteral("-wal")));
        const std::string path = database->path();
        engine.reset();
        store.reset();
        database.reset();
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            QFile::remove(file(path) + suffix);
            ASSERT_TRUE(QFile::copy(side + suffix, file(path) + suffix));
        }
        // The first page (the header and the schema) survives, so the file
        // still opens; every page after it is garbage.
        writeGarbageOver(file(path), 4096);
        writeGarbageOver(file(path) + QStringLiteral("-wal"));
        database = std::make_unique<LocalDatabase>(path);
        store = std::make_unique<LocalStore>(*database, user, [this] { return nowMs; });
        makeEngine();
    }

    static QString file(const std::string &path) { return QString::fromStdString(path); }
};

TEST_F(DamagedCopy, EachRunEndsSayingTheCopyIsDamagedAndIsTriedAgain)
{
    for (int i = 0; i < 40; ++i)
        model.addEntry(ws, user, website, kT0 - (50 - i) * kHour, kT0 - (50 - i) * kHour + kHour / 2,
                       "Review " + std::to_string(i));
    download();
    await(store->createTag(ws, std::nullopt, QStringLiteral("Waiting")));
    restartDamaged();

    const QString damaged = QStringLiteral("Corvane's data on this computer is damaged and can't be read: ") +
                            QDir::toNativeSeparators(file()) +
                            QStringLiteral(". To download your workspaces again, quit Corvane and move that file "
                                           "aside.");
    await(engine->start(false));
    // The first run, then a Sync now: each ends, and says why.
    for (const char *run : {"first", "again"}) {
        SCOPED_TRACE(run);
        const int pushes = requestsTo(kPush) + requestsTo(kChanges);
        EXPECT_NO_THROW(sync());
        EXPECT_FALSE(engine->isRunning());
        const SyncStatus &status = engine->status();
        EXPECT_EQ(status.phase, SyncPhase::error);
        EXPECT_EQ(status.label(), QStringLiteral("Data on this computer is damaged"));
        EXPECT_TRUE(status.damage.startsWith(damaged)) << status.damage.toStdString();
        EXPECT_FALSE(status.downloading);
        EXPECT_TRUE(engine->pendingRetry().has_value());
        // Nothing read from the garbage went to the service.
        EXPECT_EQ(requestsTo(kPush) + requestsTo(kChanges), pushes);
    }
    EXPECT_EQ(engine->attempts(), 2);
}

// Two pages of the file overwritten (QueueDamage) after an entry was
// recorded: the file fails its check, and a count of the queue finds nothing
// waiting. The message must not take that for the truth.
TEST_F(DamagedCopy, ACountReadFromTheDamagedFileIsNotTakenAsTrue)
{
    for (int i = 0; i < 3; ++i)
        model.addEntry(ws, user, website, kT0 - (5 - i) * kHour, kT0 - (5 - i) * kHour + kHour / 2,
                       "Review " + std::to_string(i));
    download();
    const std::string path = database->path();
    QueueDamage damage;
    db([&damage, this](LocalStore &, Connection &c) {
        damage.remember(c, file());
        return 0;
    });

    await(store->createEntry(ws, TimeEntryFields{}
                                     .withDescription(QStringLiteral("Recorded offline"))
                                     .withStartedAt(Instant::fromMs(kT0 - kHour))
                                     .withEndedAt(Instant::fromMs(kT0 - kHour / 2))
                                     .withProjectId(model.record(website)["id"])
                                     .withOverlap(OverlapCheck::allow)));
    ASSERT_EQ(outbox().size(), 1u);
    engine.reset();
    store.reset();
    database.reset();
    damage.apply(file(path));
    database = std::make_unique<LocalDatabase>(path);
    store = std::make_unique<LocalStore>(*database, user, [this] { return nowMs; });
    makeEngine();

    await(engine->start(false));
    const int sent = requestsTo(kPush);
    sync();
    const SyncStatus &status = engine->status();
    EXPECT_EQ(status.label(), QStringLiteral("Data on this computer is damaged"));
    EXPECT_EQ(status.damage, QStringLiteral("Corvane's data on this computer is damaged and can't be read: ") +
                                 QDir::toNativeSeparators(file(path)) +
                                 QStringLiteral(". To download your workspaces again, quit Corvane and move that "
                                                "file aside. Changes that haven't synced may be in that file; they "
                                                "won't sync once it's moved."));
    EXPECT_EQ(requestsTo(kPush), sent);
}

} // namespace
} // namespace corvane::test
