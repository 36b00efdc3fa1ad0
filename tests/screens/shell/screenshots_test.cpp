// Renders the shell's screens at the window's two reference sizes to PNG
// files, to be looked at: into $CORVANE_SCREENSHOT_DIR when set (see
// scripts/screenshots), else into a temporary folder. Each picture must at
// least show the theme's colours and the screen's texts.
#include "offline/sync_engine.h"
#include "screens/screens_fixture.h"
#include "screens/screenshot_folder.h"
#include "screens/shell/corvane_app.h"
#include "screens/shell/idle_prompt.h"
#include "screens/shell/login_screen.h"
#include "screens/shell/workspace_home_screen.h"
#include "screens/sync/sync_panel.h"
#include "state/app_messages.h"
#include "state/workspace_scope.h"
#include "support/storage_faults.h"
#include "theme/theme.h"
#include "utils/async.h"

#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

class Screenshots : public ScreensTest {
protected:
    static void SetUpTestSuite() { useAppTheme(CORVANE_TEST_ASSETS_DIR); }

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

// The widget is shown whole: no part cut off by a parent, and a wrapping
// label as tall as its lines.
void expectWhole(QWidget *root, const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    auto *widget = find<QWidget>(root, name);
    ASSERT_TRUE(widget && widget->isVisible());
    EXPECT_EQ(widget->visibleRegion().boundingRect(), widget->rect());
    if (auto *label = qobject_cast<QLabel *>(widget); label && label->wordWrap()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
}
const QColor accent(0xC2, 0x41, 0x0C);

// The idle prompt with the keys on its first choice: the focus ring round it.
TEST_F(Screenshots, TheIdlePromptsChoiceWithTheKeys)
{
    auto *window = show(std::make_unique<QWidget>(), QSize(560, 820));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    spawn([](QWidget *context) -> QCoro::Task<> {
        const IdleEvent away{Instant::fromMs(1709805600000), Instant::fromMs(1709807400000)};
        auto asking = showIdleDialog(context, away);
        co_await asking;
    }(window));
    ModalDialog *prompt = shownDialog(QStringLiteral("idlePromptDialog"));
    ASSERT_TRUE(prompt);
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    find<QWidget>(prompt, QStringLiteral("idleKeepButton"))->setFocus(Qt::TabFocusReason);
    save(window, QStringLiteral("keys_idle_prompt_560x820"), colour(colours::focus));
    prompt->dismiss();
}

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

        if (size == sizes().front()) {
            // A refused overlap and a notice for the panel, kept in the working copy for both sizes.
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
        EXPECT_EQ(panel->findChildren<QFrame *>(QStringLiteral("attentionTile")).size(), 1);
        // The status may change as the last reads arrive; the layout follows it within a few turns.
        auto *explanation = find<QLabel>(panel, QStringLiteral("syncExplanation"));
        const auto laidOut = [&] { return explanation->height() >= explanation->heightForWidth(explanation->width()); };
        waitUntil(laidOut);
        save(list, QStringLiteral("sync_panel") + suffix(size), accent);
        waitUntil(laidOut);
        expectWhole(panel, QStringLiteral("syncExplanation"));
        dialog->dismiss();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // One session per database file at a time.
        windows.clear();
        await(SessionCloser::instance().allClosed());
    }
}

// The texts of failures and of the sync status at the narrow size, where
// they must wrap, not be cut (each is checked whole, not only pictured): the home over an unusable data folder and over
// a damaged working copy, the sync panel down for maintenance with changes
// waiting, and the offline page of a user with no workspaces.
TEST_F(Screenshots, FailureAndStatusTextsWrapAtTheNarrowSize)
{
    const QSize narrow(560, 820);
    signedInAuth();
    const QString token = *auth->api().token();
    const QString offline = dir.file(QStringLiteral("offline"));
    const QString file = QDir(offline).filePath(OfflineSession::fileNameFor(baseUrl(), user));

    // Enough entries that the working copy is well past its first 64 KiB.
    const std::int64_t first = model.now() - 300 * kHour;
    for (int i = 0; i < 300; ++i)
        model.addEntry(ws, user, website, first + i * kHour, first + i * kHour + 30 * kMinute,
                       "Landing page review, round " + std::to_string(i));
    {
        auto *root = show(std::make_unique<AppRoot>(*auth, opener()), narrow);
        WorkspaceListScreen *list = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            list = find<WorkspaceListScreen>(root, QStringLiteral("workspaceList"));
            return list && list->session() && list->session()->engineFor(ws).ready() &&
                   !list->session()->engineFor(ws).isRunning();
        }));
        // Two changes wait while the service is down for maintenance.
        LocalStore &store = list->session()->store();
        for (int i = 0; i < 2; ++i)
            await(store.createTag(ws, std::nullopt, QStringLiteral("Waiting %1").arg(i)));
        service->respond(kPush, dev::Reply::json(503, R"({"message":"Down for maintenance."})"));
        await(list->session()->engineFor(ws).syncNow());
        WorkspaceHomeScreen *home = list->home();
        spawn(showSyncPanel(home, home->scope()));
        ModalDialog *dialog = shownDialog(QStringLiteral("syncPanelDialog"));
        ASSERT_TRUE(dialog);
        auto *panel = find<SyncPanel>(dialog, QStringLiteral("syncPanel"));
        ASSERT_TRUE(waitUntil([&] { return !panel->loading(); }));
        EXPECT_TRUE(textOf(panel, QStringLiteral("syncExplanation")).contains(QStringLiteral("maintenance")));
        save(root, QStringLiteral("sync_panel_maintenance_560x820"), ink);
        for (const char *name : {"syncLabel", "syncExplanation", "syncNowButton"})
            expectWhole(panel, QString::fromLatin1(name));
        dialog->dismiss();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        windows.clear();
        await(SessionCloser::instance().allClosed());
    }
    dev::serveModel(*service, model);

    // The working copy loses every page after its first 64 KiB.
    zeroAfter64KiB(file);
    {
        auto *root = show(std::make_unique<AppRoot>(*auth, opener()), narrow);
        ASSERT_TRUE(waitUntil([&] {
            auto *failed = find<QLabel>(root, QStringLiteral("loadFailedText"));
            return failed && failed->isVisibleTo(root);
        }));
        save(root, QStringLiteral("home_damaged_working_copy_560x820"), ink);
        expectWhole(root, QStringLiteral("loadFailedText"));
        windows.clear();
        await(SessionCloser::instance().allClosed());
    }

    // Out of reach on the cached session, with a file where the data folder should be.
    QDir(offline).removeRecursively();
    QFile blocker(offline);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    service->stop();
    {
        // The whole window, for its message bar.
        CorvaneApp::Options options;
        options.makeAuth = [this, token] {
            auto made = makeAuth();
            spawn(made->tokenStore().write(token));
            return made;
        };
        options.opener = opener();
        auto *app = show(std::make_unique<CorvaneApp>(nullptr, nullptr, options), narrow);
        ASSERT_TRUE(waitUntil([&] {
            auto *failed = find<QLabel>(app, QStringLiteral("loadFailedText"));
            return failed && failed->isVisibleTo(app) && appMessengerKey().current();
        }));
        ASSERT_TRUE(app->auth().offline());
        save(app, QStringLiteral("home_data_folder_unusable_560x820"), ink);
        expectWhole(app, QStringLiteral("loadFailedText"));
        expectWhole(app, QStringLiteral("messageBarText"));
        windows.clear();
        await(SessionCloser::instance().allClosed());
    }

    // Out of reach with nothing cached: the offline page of the workspace list.
    auth->dispose();
    prefs = std::make_shared<MemoryPreferences>();
    auth = makeAuth();
    await(auth->tokenStore().write(token));
    await(auth->restoreSession());
    ASSERT_TRUE(auth->offline());
    auto *root = show(std::make_unique<AppRoot>(*auth, opener()), narrow);
    ASSERT_TRUE(find<QWidget>(root, QStringLiteral("noWorkspacesPage")));
    save(root, QStringLiteral("workspace_list_offline_560x820"), ink);
    expectWhole(root, QStringLiteral("noWorkspacesText"));
}

} // namespace
