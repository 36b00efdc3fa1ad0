// A working copy that a failing disk filled with garbage, its -wal too, met
// at start with the service online: the run ends, the chip and the panel say
// the copy is damaged, Sync now tries again, and the list does not claim that
// there are no entries.
#include "offline/sync_engine.h"
#include "screens/screens_fixture.h"
#include "screens/screenshot_folder.h"
#include "screens/shell/workspace_home_screen.h"
#include "screens/shell/workspace_list_screen.h"
#include "screens/sync/sync_panel.h"
#include "screens/sync/sync_status_chip.h"
#include "state/workspace_scope.h"
#include "support/queue_damage.h"
#include "support/storage_faults.h"
#include "utils/async.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

using namespace corvane;
using namespace corvane::test;

namespace {

class DamagedCopyTest : public ScreensTest {
protected:
    static void SetUpTestSuite() { useAppTheme(CORVANE_TEST_ASSETS_DIR); }

    DamagedCopyTest()
    {
        // Runs happen at start and when the test asks for one.
        timings.periodic = 3600s;
        timings.debounce = 3600s;
        timings.retryBase = 3600s;
    }

    QString databaseFile() const
    {
        return QDir(dir.file(QStringLiteral("offline"))).filePath(OfflineSession::fileNameFor(baseUrl(), user));
    }

    WorkspaceListScreen *shownRoot()
    {
        auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), QSize(1280, 800));
        EXPECT_TRUE(
            waitUntil([&] { return list->home() && list->home()->scope() && !list->home()->scope()->loading(); }));
        return list;
    }

    // Three entries recorded on this computer while the service is out of reach.
    void recordOffline(WorkspaceListScreen &list)
    {
        for (int i = 0; i < 3; ++i)
            await(list.session()->store().createEntry(ws,
                                                      TimeEntryFields{}
                                                          .withDescription(QStringLiteral("Offline %1").arg(i))
                                                          .withStartedAt(Instant::fromMs(model.now() - (i + 2) * kHour))
                                                          .withEndedAt(Instant::fromMs(model.now() - (i + 1) * kHour))
                                                          .withProjectId(model.record(website)["id"])
                                                          .withOverlap(OverlapCheck::allow)));
    }

    // The same, but closed cleanly, and then two pages of the file
    // overwritten (QueueDamage): its queue of changes counts as empty.
    void entriesLeftBehindTwoOverwrittenPages()
    {
        WorkspaceListScreen *list = shownRoot();
        ASSERT_TRUE(list->session());
        SyncEngine &engine = list->session()->engineFor(ws);
        ASSERT_TRUE(waitUntil([&] { return engine.ready() && !engine.isRunning(); }));
        QueueDamage damage;
        const QString file = databaseFile();
        await(list->session()->database().run([&damage, file](Connection &c) { damage.remember(c, file); }));
        service->stop();
        recordOffline(*list);
        windows.clear();
        await(SessionCloser::instance().allClosed());
        damage.apply(databaseFile());
        startService();
    }

    // A downloaded workspace with three entries made while the service was
    // out of reach, left as a crash leaves it (the -wal beside the file);
    // then garbage over every page after the first, and over the -wal.
    void entriesLeftInADamagedCopy()
    {
        WorkspaceListScreen *list = shownRoot();
        ASSERT_TRUE(list->session());
        SyncEngine &engine = list->session()->engineFor(ws);
        ASSERT_TRUE(waitUntil([&] { return engine.ready() && !engine.isRunning(); }));
        service->stop();
        recordOffline(*list);
        const QString asLeft = dir.file(QStringLiteral("as-left"));
        const QString wal = QStringLiteral("-wal");
        ASSERT_TRUE(QFile::exists(databaseFile() + wal));
        ASSERT_TRUE(QFile::copy(databaseFile(), asLeft));
        ASSERT_TRUE(QFile::copy(databaseFile() + wal, asLeft + wal));
        windows.clear();
        await(SessionCloser::instance().allClosed());
        for (const QString &suffix : {QString(), wal}) {
            QFile::remove(databaseFile() + suffix);
            ASSERT_TRUE(QFile::copy(asLeft + suffix, databaseFile() + suffix));
        }
        // The first page (the header and the schema) survives, so the file opens.
        writeGarbageOver(databaseFile(), 4096);
        writeGarbageOver(databaseFile() + wal);
        startService();
    }
};

TEST_F(DamagedCopyTest, TheRunEndsTheCopyIsNamedDamagedAndTheListSaysItCantReadIt)
{
    signedInAuth();
    entriesLeftInADamagedCopy();

    WorkspaceListScreen *list = shownRoot();
    ASSERT_TRUE(list->session());
    SyncEngine &engine = list->session()->engineFor(ws);
    const auto ended = [&](int attempts) {
        return waitUntil([&] {
            return engine.attempts() == attempts && !engine.isRunning() && engine.status().phase != SyncPhase::syncing;
        });
    };
    ASSERT_TRUE(ended(1)) << engine.status().label().toStdString();
    const QString damaged =
        QStringLiteral("Corvane's data on this computer is damaged and can't be read: ") +
        QDir::toNativeSeparators(databaseFile()) +
        QStringLiteral(". To download your workspaces again, quit Corvane and move that file aside. Changes that "
                       "haven't synced may be in that file; they won't sync once it's moved.");
    const QString label = QStringLiteral("Data on this computer is damaged");
    EXPECT_EQ(engine.status().phase, SyncPhase::error);

    auto *chip = find<SyncStatusChip>(list, QStringLiteral("syncStatusChip"));
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->shownText(), label);

    // The service lists none of the entries, which wait in the damaged file.
    QWidget *tracker = find<QWidget>(list, QStringLiteral("tabPage_timeTracker"));
    ASSERT_TRUE(tracker);
    ASSERT_TRUE(waitUntil([&] {
        auto *unreadable = find<QWidget>(tracker, QStringLiteral("entriesUnreadable"));
        return unreadable && unreadable->isVisibleTo(list);
    }));
    auto *unreadable = find<QWidget>(tracker, QStringLiteral("entriesUnreadable"));
    EXPECT_EQ(textOf(unreadable, QStringLiteral("emptyStateTitle")), QStringLiteral("Can't read your time entries"));
    EXPECT_EQ(textOf(unreadable, QStringLiteral("emptyStateMessage")), damaged);
    EXPECT_FALSE(find<QWidget>(tracker, QStringLiteral("entriesEmpty")));

    chip->click();
    ModalDialog *dialog = shownDialog(QStringLiteral("syncPanelDialog"));
    ASSERT_TRUE(dialog);
    auto *panel = find<SyncPanel>(dialog, QStringLiteral("syncPanel"));
    ASSERT_TRUE(waitUntil([&] { return !panel->loading(); }));
    auto *syncNow = find<QPushButton>(panel, QStringLiteral("syncNowButton"));
    // Sync now runs again, ends the same way, and can be pressed again.
    for (const char *when : {"after the first run", "after Sync now"}) {
        SCOPED_TRACE(when);
        EXPECT_EQ(textOf(panel, QStringLiteral("syncLabel")), label);
        EXPECT_EQ(textOf(panel, QStringLiteral("syncExplanation")), damaged);
        // The changes cannot be listed either; that is not told twice.
        EXPECT_FALSE(find<QLabel>(panel, QStringLiteral("syncLoadError"))->isVisibleTo(panel));
        EXPECT_TRUE(syncNow->isEnabled());
        if (engine.attempts() == 1) {
            syncNow->click();
            ASSERT_TRUE(ended(2)) << engine.status().label().toStdString();
        }
    }
    EXPECT_EQ(chip->shownText(), label);
    EXPECT_TRUE(find<QWidget>(tracker, QStringLiteral("entriesUnreadable")));
    dialog->dismiss();
}

// Whatever the damage, the texts say that changes made here may be in the
// file, though a count read from it finds none; and the list says when what
// it shows is the service's copy, without the entries recorded here.
enum class Damage { twoPages, everyPageButTheFirst };

struct DamageCase {
    const char *name;
    Damage damage;
    // The rows then listed, and whether they are the service's copy.
    int rows;
    bool serviceCopy;
};

class DamageKinds : public DamagedCopyTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageKinds, TheTextsSayChangesMayBeInTheFileAndTheListWhoseCopyItShows)
{
    const DamageCase &c = GetParam();
    model.addEntry(ws, user, website, model.now() - 30 * kHour, model.now() - 29 * kHour, "On the server");
    signedInAuth();
    if (c.damage == Damage::twoPages)
        entriesLeftBehindTwoOverwrittenPages();
    else
        entriesLeftInADamagedCopy();

    WorkspaceListScreen *list = shownRoot();
    ASSERT_TRUE(list->session());
    SyncEngine &engine = list->session()->engineFor(ws);
    ASSERT_TRUE(waitUntil([&] { return engine.attempts() == 1 && !engine.isRunning(); }));
    const QString damaged =
        QStringLiteral("Corvane's data on this computer is damaged and can't be read: ") +
        QDir::toNativeSeparators(databaseFile()) +
        QStringLiteral(". To download your workspaces again, quit Corvane and move that file aside. Changes that "
                       "haven't synced may be in that file; they won't sync once it's moved.");
    EXPECT_EQ(engine.status().label(), QStringLiteral("Data on this computer is damaged"));
    EXPECT_EQ(engine.status().damage, damaged);

    QWidget *tracker = find<QWidget>(list, QStringLiteral("tabPage_timeTracker"));
    ASSERT_TRUE(tracker);
    const auto rows = [&] { return int(tracker->findChildren<QWidget *>(QStringLiteral("entryRow")).size()); };
    ASSERT_TRUE(waitUntil([&] { return rows() == c.rows; })) << rows();
    QCoreApplication::processEvents();
    auto *note = find<QWidget>(tracker, QStringLiteral("entriesServiceCopy"));
    EXPECT_EQ(note && note->isVisibleTo(list), c.serviceCopy);
    if (c.serviceCopy && note) {
        EXPECT_EQ(textOf(note, QStringLiteral("serviceCopyTitle")),
                  QStringLiteral("Showing the server's copy of your entries"));
        EXPECT_EQ(textOf(note, QStringLiteral("serviceCopyMessage")),
                  QStringLiteral("Changes made on this computer that haven't synced may be missing from it. ") +
                      damaged);
    }
    EXPECT_FALSE(find<QWidget>(tracker, QStringLiteral("entriesUnreadable")));

    // At the wide and the narrow size the note wraps its whole text above the rows.
    ScreenshotFolder shots;
    for (const QSize size : {QSize(1280, 800), QSize(560, 820)}) {
        list->resize(size);
        QCoreApplication::processEvents();
        shots.save(list,
                   QStringLiteral("tracker_damaged_%1_%2x%3")
                       .arg(QString::fromLatin1(c.name))
                       .arg(size.width())
                       .arg(size.height()),
                   QColor(0x0F, 0x17, 0x2A));
        if (!note)
            continue;
        auto *message = find<QLabel>(note, QStringLiteral("serviceCopyMessage"));
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        EXPECT_LT(note->mapTo(tracker, QPoint(0, note->height())).y(),
                  tracker->findChild<QWidget *>(QStringLiteral("entryRow"))->mapTo(tracker, QPoint(0, 0)).y());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamageKinds,
                         ::testing::Values(DamageCase{"two_pages_of_the_queue", Damage::twoPages, 4, false},
                                           DamageCase{"every_page_but_the_first", Damage::everyPageButTheFirst, 1,
                                                      true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
