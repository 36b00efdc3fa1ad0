// What the signed-in root tells the user when the offline data cannot be
// used: a data folder that cannot be made or written, a database path taken
// by a folder, a damaged working copy. Each fault is made on disk for real.
#include "offline/connection.h"
#include "offline/sync_engine.h"
#include "screens/screens_fixture.h"
#include "screens/shell/workspace_home_screen.h"
#include "screens/sync/sync_panel.h"
#include "support/storage_faults.h"
#include "utils/async.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

std::vector<QString> *capturedLog = nullptr;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (capturedLog)
        capturedLog->push_back(text);
}

class OfflineDataTest : public ScreensTest {
public:
    QString offlineFolder() const { return dir.file(QStringLiteral("offline")); }
    QString databaseFile() const
    {
        return QDir(offlineFolder()).filePath(OfflineSession::fileNameFor(baseUrl(), user));
    }

protected:
    // Signed in from the stored token on the session cached at the last
    // sign-in, the service out of reach.
    void signedInOffline()
    {
        signedInAuth();
        const QString token = *auth->api().token();
        auth->dispose();
        auth = makeAuth();
        await(auth->tokenStore().write(token));
        service->stop();
        await(auth->restoreSession());
        ASSERT_TRUE(auth->offline());
        ASSERT_FALSE(auth->workspaces().empty());
    }

    // The signed-in root, once its home has loaded (or failed to).
    WorkspaceListScreen *shownRoot()
    {
        auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), QSize(560, 820));
        EXPECT_TRUE(
            waitUntil([&] { return list->home() && list->home()->scope() && !list->home()->scope()->loading(); }));
        return list;
    }

    // A downloaded workspace whose session closes with `count` new tags waiting
    // in the outbox, made while the service was out of reach.
    void tagsMadeOutOfReach(int count)
    {
        WorkspaceListScreen *list = shownRoot();
        ASSERT_TRUE(list->session());
        SyncEngine &engine = list->session()->engineFor(ws);
        ASSERT_TRUE(waitUntil([&] { return engine.ready() && !engine.isRunning(); }));
        ASSERT_FALSE(list->home()->scope()->error());
        service->stop();
        for (int i = 0; i < count; ++i)
            await(list->session()->store().createTag(ws, std::nullopt, QStringLiteral("Offline tag %1").arg(i)));
        windows.clear();
        await(SessionCloser::instance().allClosed());
        startService();
    }

    static QLabel *shownLabel(QWidget *root, const QString &name)
    {
        auto *label = find<QLabel>(root, name);
        return label && label->isVisibleTo(root) ? label : nullptr;
    }
};

struct FolderCase {
    const char *name;
    std::function<std::shared_ptr<void>(OfflineDataTest &)> make;
    // The user's text names this path.
    std::function<QString(OfflineDataTest &)> named;
    const char *says;
};

TEST_F(OfflineDataTest, AnUnusableDataFolderOrFileIsNamedNotTakenForANetworkProblem)
{
    const FolderCase cases[] = {
        {"the data folder replaced by a file",
         [](OfflineDataTest &t) -> std::shared_ptr<void> {
             QFile file(t.offlineFolder());
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return nullptr;
         },
         [](OfflineDataTest &t) { return t.offlineFolder(); }, "can't create its data folder"},
        {"a folder at the database's path",
         [](OfflineDataTest &t) -> std::shared_ptr<void> {
             EXPECT_TRUE(QDir().mkpath(t.databaseFile()));
             return nullptr;
         },
         [](OfflineDataTest &t) { return t.databaseFile(); }, "can't open its data file"},
        {"a data folder that cannot be written",
         [](OfflineDataTest &t) -> std::shared_ptr<void> {
             EXPECT_TRUE(QDir().mkpath(t.offlineFolder()));
             auto locked = std::make_shared<ReadOnlyFolder>(t.offlineFolder());
             EXPECT_TRUE(locked->made()) << locked->whyNot();
             return locked;
         },
         [](OfflineDataTest &t) { return t.offlineFolder(); }, "can't write to its data folder"},
        {"a working copy cut to 64 KiB",
         [](OfflineDataTest &t) -> std::shared_ptr<void> {
             EXPECT_TRUE(QDir().mkpath(t.offlineFolder()));
             {
                 LocalDatabase db(t.databaseFile().toStdString());
                 await(db.transaction([](Connection &c) {
                     for (int i = 0; i < 2000; ++i)
                         c.execute("INSERT INTO meta (key, value) VALUES (?, ?)", "k" + std::to_string(i),
                                   std::string(100, 'x'));
                 }));
             }
             truncateTo64KiB(t.databaseFile());
             return nullptr;
         },
         [](OfflineDataTest &t) { return t.databaseFile(); }, "is damaged and can't be read"},
    };
    signedInOffline();
    for (const FolderCase &each : cases) {
        SCOPED_TRACE(each.name);
        QDir(offlineFolder()).removeRecursively();
        QFile::remove(offlineFolder());
        const std::shared_ptr<void> fault = each.make(*this);
        std::vector<QString> log;
        capturedLog = &log;
        const auto previous = qInstallMessageHandler(captureLog);
        WorkspaceListScreen *list = shownRoot();
        qInstallMessageHandler(previous);
        capturedLog = nullptr;

        EXPECT_FALSE(list->session());
        // The home, online only and out of reach, first says why there is no
        // offline data, then that the service cannot be reached.
        QLabel *failed = shownLabel(list, QStringLiteral("loadFailedText"));
        ASSERT_TRUE(failed);
        const QString text = failed->text();
        const QString problem = text.section(QStringLiteral("\n\n"), 0, 0);
        EXPECT_TRUE(problem.contains(QString::fromUtf8(each.says))) << text.toStdString();
        EXPECT_TRUE(problem.contains(QDir::toNativeSeparators(each.named(*this)))) << text.toStdString();
        EXPECT_TRUE(problem.endsWith(QStringLiteral(" Until Corvane restarts, it works online only.")))
            << text.toStdString();
        EXPECT_EQ(text.section(QStringLiteral("\n\n"), 1),
                  QStringLiteral("Can't reach Corvane. Check your connection and try again."));
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("Offline data unavailable: "));
        })) << (log.empty() ? std::string("nothing logged") : log.front().toStdString());
        windows.clear();
    }
}

TEST_F(OfflineDataTest, ADamagedWorkingCopyIsSaidSoNotShownEmpty)
{
    signedInAuth();
    // Enough entries that the file is well past its first 64 KiB.
    const std::int64_t first = model.now() - 300 * kHour;
    for (int i = 0; i < 300; ++i)
        model.addEntry(ws, user, website, first + i * kHour, first + i * kHour + 30 * kMinute,
                       "Landing page review, round " + std::to_string(i));
    tagsMadeOutOfReach(150);
    ASSERT_GT(QFileInfo(databaseFile()).size(), 4 * 65536);
    zeroAfter64KiB(databaseFile());

    WorkspaceListScreen *list = shownRoot();
    const QString damaged =
        QStringLiteral("Corvane's data on this computer is damaged and can't be read: ") +
        QDir::toNativeSeparators(databaseFile()) +
        QStringLiteral(". To download your workspaces again, quit Corvane and move that file aside. Changes that "
                       "haven't synced may be in that file; they won't sync once it's moved.");
    QLabel *failed = shownLabel(list, QStringLiteral("loadFailedText"));
    ASSERT_TRUE(failed) << "no failure shown";
    EXPECT_EQ(failed->text(), damaged);
    // No entry list claims there is nothing.
    EXPECT_FALSE(list->findChild<QWidget *>(QStringLiteral("tabPage_timeTracker")));

    // The waiting changes cannot be counted either; the panel cannot list
    // them, and says why once: the failed run names the damage.
    spawn(showSyncPanel(list->home(), list->home()->scope()));
    ModalDialog *dialog = shownDialog(QStringLiteral("syncPanelDialog"));
    ASSERT_TRUE(dialog);
    auto *panel = find<SyncPanel>(dialog, QStringLiteral("syncPanel"));
    SyncEngine &engine = list->session()->engineFor(ws);
    ASSERT_TRUE(waitUntil([&] { return !panel->loading() && engine.status().phase == SyncPhase::error; }));
    EXPECT_EQ(textOf(panel, QStringLiteral("syncExplanation")), damaged);
    EXPECT_FALSE(shownLabel(panel, QStringLiteral("syncLoadError")));
    EXPECT_FALSE(find<QProgressBar>(panel, QStringLiteral("syncLoading"))->isVisibleTo(panel));
    dialog->dismiss();
}

// Damage that leaves the queue readable: the message counts the changes
// that moving the file aside would lose, as many as it can still read.
TEST_F(OfflineDataTest, ADamagedWorkingCopyCountsTheChangesItStillHolds)
{
    signedInAuth();
    model.addEntry(ws, user, website, model.now() - 2 * kHour, model.now() - kHour, "Synced");
    tagsMadeOutOfReach(2);
    // The entries' table loses its first page.
    std::int64_t page = 0, pageSize = 0;
    {
        Connection c(databaseFile().toStdString());
        page = c.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'local_entries'").value_or(0);
        pageSize = c.scalar("PRAGMA page_size").value_or(0);
    }
    ASSERT_GT(page, 0);
    {
        QFile file(databaseFile());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek((page - 1) * pageSize));
        ASSERT_EQ(file.write(QByteArray(int(pageSize), '\0')), pageSize);
    }

    WorkspaceListScreen *list = shownRoot();
    QLabel *failed = shownLabel(list, QStringLiteral("loadFailedText"));
    ASSERT_TRUE(failed) << "no failure shown";
    EXPECT_EQ(failed->text(),
              QStringLiteral("Corvane's data on this computer is damaged and can't be read: ") +
                  QDir::toNativeSeparators(databaseFile()) +
                  QStringLiteral(". To download your workspaces again, quit Corvane and move that file aside. At "
                                 "least 2 changes that haven't synced are in that file and won't sync once it's "
                                 "moved."));
}

} // namespace
