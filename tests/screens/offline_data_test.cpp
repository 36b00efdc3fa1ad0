// What the signed-in root tells the user when the offline data cannot be
// used: a data folder that cannot be made or written, a database path taken
// by a folder, a damaged working copy. Each fault is made on disk for real.
#include "screens/workspace_home_screen.h"
#include "screens_fixture.h"
#include "support/storage_faults.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// The message handler is a plain function with no context, so it reaches the test's log through
// this pointer; while it is null, messages are dropped.
std::vector<QString> *capturedLog = nullptr;
// Keeps only the message text, whatever its type or source, so a check can look for a prefix in
// any captured line.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (capturedLog)
        capturedLog->push_back(text);
}

class OfflineDataTest : public ScreensTest {
public:
    // Every fault below is made at or inside this path under the fixture's folder.
    QString offlineFolder() const { return dir.file(QStringLiteral("offline")); }
    QString databaseFile() const
    {
        // Uses the same per-service, per-user file name the offline session would open, so each
        // fault lands on the file the root will actually try.
        return QDir(offlineFolder()).filePath(OfflineSession::fileNameFor(baseUrl(), user));
    }

protected:
    // Signed in from the stored token on the session cached at the last
    // sign-in, the service out of reach.
    void signedInOffline()
    {
        signedInAuth();
        // The token is read before dispose, since the old auth object cannot be used afterwards.
        const QString token = *auth->api().token();
        auth->dispose();
        auth = makeAuth();
        await(auth->tokenStore().write(token));
        // The service is stopped before restoring, so the restore cannot go online and must come
        // up offline from the cached session, as the next line asserts.
        service->stop();
        await(auth->restoreSession());
        ASSERT_TRUE(auth->offline());
        ASSERT_FALSE(auth->workspaces().empty());
    }

    // The signed-in root, once its home has loaded (or failed to).
    WorkspaceListScreen *shownRoot()
    {
        auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), QSize(560, 820));
        // Waits until the home exists, has a scope and that scope has stopped loading, which holds
        // whether the load succeeded or failed.
        EXPECT_TRUE(
            waitUntil([&] { return list->home() && list->home()->scope() && !list->home()->scope()->loading(); }));
        return list;
    }

    static QLabel *shownLabel(QWidget *root, const QString &name)
    {
        auto *label = find<QLabel>(root, name);
        // Null for a missing label and for one hidden under the root, so an ASSERT_TRUE on the
        // result catches both.
        return label && label->isVisibleTo(root) ? label : nullptr;
    }
};

struct FolderCase {
    const char *name;
    // Returns whatever must stay alive for the fault to last, such as the read-only folder guard;
    // it is held in fault until that case's iteration ends.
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
             // Opening for writing leaves an empty file where the folder should be, so the folder
             // cannot be made.
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return nullptr;
         },
         [](OfflineDataTest &t) { return t.offlineFolder(); }, "can't create its data folder"},
        {"a folder at the database's path",
         [](OfflineDataTest &t) -> std::shared_ptr<void> {
             // The folder takes the database's own name, so the folder holding it exists but the
             // file cannot be opened.
             EXPECT_TRUE(QDir().mkpath(t.databaseFile()));
             return nullptr;
         },
         [](OfflineDataTest &t) { return t.databaseFile(); }, "can't open its data file"},
        {"a data folder that cannot be written",
         [](OfflineDataTest &t) -> std::shared_ptr<void> {
             EXPECT_TRUE(QDir().mkpath(t.offlineFolder()));
             auto locked = std::make_shared<ReadOnlyFolder>(t.offlineFolder());
             EXPECT_TRUE(locked->made()) << locked->whyNot();
             // Returned so the guard outlives the root's load.
             return locked;
         },
         [](OfflineDataTest &t) { return t.offlineFolder(); }, "can't write to its data folder"},
        {"a working copy cut to 64 KiB",
         [](OfflineDataTest &t) -> std::shared_ptr<void> {
             EXPECT_TRUE(QDir().mkpath(t.offlineFolder()));
             {
                 // The inner block closes the database before truncation. 2000 rows of a 100-byte
                 // value hold well over 65,536 bytes, so cutting to 64 KiB removes real content.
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
        // Both removals are needed because the first case leaves a plain file at the folder path
        // and the others leave folders.
        QDir(offlineFolder()).removeRecursively();
        QFile::remove(offlineFolder());
        const std::shared_ptr<void> fault = each.make(*this);
        std::vector<QString> log;
        capturedLog = &log;
        // The handler is installed only while the root loads and the previous one is put back
        // right after, so only that load's messages are checked.
        const auto previous = qInstallMessageHandler(captureLog);
        WorkspaceListScreen *list = shownRoot();
        qInstallMessageHandler(previous);
        capturedLog = nullptr;

        // With no offline data, the root must not hold a session.
        EXPECT_FALSE(list->session());
        // The home, online only and out of reach, first says why there is no
        // offline data, then that the service cannot be reached.
        QLabel *failed = shownLabel(list, QStringLiteral("loadFailedText"));
        ASSERT_TRUE(failed);
        const QString text = failed->text();
        // The first paragraph, before the first blank line, carries the storage problem; section 1
        // onward is checked below as the network message.
        const QString problem = text.section(QStringLiteral("\n\n"), 0, 0);
        EXPECT_TRUE(problem.contains(QString::fromUtf8(each.says))) << text.toStdString();
        // The path appears with native separators, as the user sees it.
        EXPECT_TRUE(problem.contains(QDir::toNativeSeparators(each.named(*this)))) << text.toStdString();
        EXPECT_TRUE(problem.endsWith(QStringLiteral(" Until Corvane restarts, it works online only.")))
            << text.toStdString();
        EXPECT_EQ(text.section(QStringLiteral("\n\n"), 1),
                  QStringLiteral("Can't reach Corvane. Check your connection and try again."));
        // At least one log line must carry the prefix; on failure, the first logged line or
        // "nothing logged" is printed.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("Offline data unavailable: "));
        })) << (log.empty() ? std::string("nothing logged") : log.front().toStdString());
        // Closes this case's root, so the next case builds a fresh one against its own fault.
        windows.clear();
    }
}

} // namespace
