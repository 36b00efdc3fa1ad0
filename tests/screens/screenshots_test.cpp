// Renders the shell's screens at the window's two reference sizes to PNG
// files, to be looked at: into $CORVANE_SCREENSHOT_DIR when set (see
// scripts/screenshots), else into a temporary folder. Each picture must at
// least show the theme's colours and the screen's texts.
#include "offline/sync_engine.h"
#include "screens/login_screen.h"
#include "screens/sync_panel.h"
#include "screens/workspace_home_screen.h"
#include "screens_fixture.h"
#include "screenshot_folder.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class Screenshots : public ScreensTest {
protected:
    static void SetUpTestSuite() { ScreenshotFolder::applyTheme(QStringLiteral(CORVANE_TEST_ASSETS_DIR)); }

    Screenshots()
    {
        timings.periodic = 3600s;
        timings.debounce = 3600s;
    }

    void save(QWidget *widget, const QString &name, QColor expected) { folder.save(widget, name, expected); }

    static QList<QSize> sizes() { return {QSize(560, 820), QSize(1280, 800)}; }
    static QString suffix(QSize s) { return QStringLiteral("_%1x%2").arg(s.width()).arg(s.height()); }

    ScreenshotFolder folder;
};

const QColor ink(0x0F, 0x17, 0x2A);
const QColor accent(0xC2, 0x41, 0x0C);

TEST_F(Screenshots, SignInAndTheWorkspaceList)
{
    auth = makeAuth();
    for (QSize size : sizes()) {
        auto *login = show(std::make_unique<LoginScreen>(*auth), size);
        save(login, QStringLiteral("sign_in") + suffix(size), accent);
    }
    const std::int64_t lonely = model.addUser("Cy Lone", "cy@example.com", "pass-cy");
    (void)lonely;
    await(auth->login(QStringLiteral("cy@example.com"), QStringLiteral("pass-cy")));
    for (QSize size : sizes()) {
        auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), size);
        save(list, QStringLiteral("workspace_list") + suffix(size), ink);
    }
}

TEST_F(Screenshots, TheHomeAndTheSyncPanel)
{
    signedInAuth();
    const std::int64_t start = model.now() - 10 * kHour;
    model.addEntry(ws, user, website, start, start + kHour, "Busy");
    model.addEntry(ws, user, website, model.now() - 600'000, std::nullopt, "Design review");
    for (QSize size : sizes()) {
        auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), size);
        ASSERT_TRUE(waitUntil([&] {
            return list->home() && list->home()->scope() && !list->home()->scope()->loading() &&
                   !list->home()->scope()->error();
        }));
        WorkspaceHomeScreen *home = list->home();
        SyncEngine &engine = list->session()->engineFor(ws);
        ASSERT_TRUE(waitUntil([&] { return engine.ready() && !engine.isRunning(); }));
        home->selectTab(WorkspaceHomeScreen::reports);
        save(list, QStringLiteral("home") + suffix(size), ink);

        if (size.width() > 1000) {
            // A refused overlap and a notice for the panel.
            LocalStore &store = list->session()->store();
            await(store.createEntry(ws, TimeEntryFields{}
                                            .withDescription(QStringLiteral("Clash with the design review"))
                                            .withProjectId(model.record(website)["id"].get<std::int64_t>())
                                            .withStartedAt(Instant::fromMs(start + 600'000))
                                            .withEndedAt(Instant::fromMs(start + kHour - 600'000))
                                            .withOverlap(OverlapCheck::reject)));
            await(store.outbox().addNotice(ws, "Your edit of 'Planning' was replaced by a newer one from the web."));
            await(engine.syncNow());
        }
        spawn(showSyncPanel(home, home->scope()));
        ModalDialog *dialog = shownDialog(QStringLiteral("syncPanelDialog"));
        ASSERT_TRUE(dialog);
        auto *panel = find<SyncPanel>(dialog, QStringLiteral("syncPanel"));
        ASSERT_TRUE(waitUntil([&] { return !panel->loading(); }));
        save(list, QStringLiteral("sync_panel") + suffix(size), accent);
        dialog->dismiss();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // One session per database file at a time.
        windows.clear();
        await(SessionCloser::instance().allClosed());
    }
}

} // namespace
