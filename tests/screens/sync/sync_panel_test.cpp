#include "offline/sync_engine.h"
#include "screens/screens_fixture.h"
#include "screens/shell/corvane_app.h"
#include "screens/shell/workspace_home_screen.h"
#include "screens/sync/sync_panel.h"
#include "state/workspace_scope.h"
#include "support/focus_chain.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"

#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <future>

using namespace corvane;
using namespace corvane::test;

namespace {

// The refused changes of one workspace in a real session, and the panel over them.
class SyncPanelTest : public ScreensTest {
protected:
    static void SetUpTestSuite() { useAppTheme(CORVANE_TEST_ASSETS_DIR); }

    SyncPanelTest()
    {
        // Runs happen only when a test asks for one.
        timings.periodic = 3600s;
        timings.debounce = 3600s;
        timings.retryBase = 3600s;
    }

    ~SyncPanelTest() override
    {
        if (ModalDialog *d = shownDialog(QStringLiteral("confirmDialog")))
            d->dismiss();
        if (ModalDialog *d = shownDialog(QStringLiteral("syncPanelDialog")))
            d->dismiss();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (scope)
            scope->dispose();
        scope.reset();
        feed.reset();
        context.reset();
    }

    SyncEngine &engine() { return session->engineFor(ws); }
    LocalStore &store() { return session->store(); }
    std::int64_t projectId() { return model.record(website)["id"]; }

    void sync() { await(engine().syncNow()); }

    // A downloaded workspace whose service holds "Busy" from 10 to 9 hours ago.
    void downloaded()
    {
        openSession();
        busyStart = model.now() - 10 * kHour;
        model.addEntry(ws, user, website, busyStart, busyStart + kHour, "Busy");
        await(engine().start(false));
        sync();
        ASSERT_TRUE(engine().ready());
    }

    // A local entry that overlaps "Busy", refused by the service.
    TimeEntry refusedClash(const QString &description = QStringLiteral("Clash"))
    {
        const TimeEntry made =
            await(store().createEntry(ws, TimeEntryFields{}
                                              .withDescription(description)
                                              .withProjectId(projectId())
                                              .withStartedAt(Instant::fromMs(busyStart + 600'000))
                                              .withEndedAt(Instant::fromMs(busyStart + kHour - 600'000))
                                              .withOverlap(OverlapCheck::reject)));
        sync();
        return made;
    }

    SyncPanel *openPanel()
    {
        if (!scope) {
            feed = std::make_unique<EngineFeed>(engine());
            Workspace w{ws, QStringLiteral("Studio"), QStringLiteral("GBP"), QStringLiteral("owner"), 1};
            scope = std::make_unique<WorkspaceScope>(&session->api(), feed.get(), w, prefs);
            context = std::make_unique<QWidget>();
            new ModalHost(context.get());
            context->resize(1280, 800);
            context->show();
        }
        spawn(showSyncPanel(context.get(), scope.get(), editor));
        ModalDialog *dialog = shownDialog(QStringLiteral("syncPanelDialog"));
        EXPECT_TRUE(dialog);
        auto *panel = find<SyncPanel>(dialog, QStringLiteral("syncPanel"));
        EXPECT_TRUE(waitUntil([&] { return !panel->loading(); }));
        return panel;
    }

    static QList<QFrame *> tiles(SyncPanel *panel)
    {
        // Widgets added to a shown panel show on the next turn of the loop.
        QCoreApplication::processEvents();
        return panel->findChildren<QFrame *>(QStringLiteral("attentionTile"));
    }

    // Presses a tile's button and waits until the panel has loaded again.
    static void pressAndReload(SyncPanel *panel, QFrame *tile, const char *button)
    {
        int loads = 0;
        QObject::connect(panel, &SyncPanel::loaded, panel, [&loads] { ++loads; });
        auto *b = find<QPushButton>(tile, QString::fromLatin1(button));
        ASSERT_TRUE(b) << button;
        b->click();
        ASSERT_TRUE(waitUntil([&] { return loads > 0; }));
        QObject::disconnect(panel, &SyncPanel::loaded, panel, nullptr);
    }

    Json lastPushedChange()
    {
        const auto pushes = requestsOf(kPush);
        EXPECT_FALSE(pushes.empty());
        const Json body = Json::parse(pushes.back().body);
        return body["changes"].back();
    }

    // What the panel's "Edit" opens; none unless a test sets one.
    TimeEntryEditor editor;
    std::int64_t busyStart = 0;
    std::unique_ptr<EngineFeed> feed;
    std::unique_ptr<WorkspaceScope> scope;
    std::unique_ptr<QWidget> context;
};

TEST_F(SyncPanelTest, ARefusedOverlapIsListedWithItsReasonAndRemedies)
{
    downloaded();
    const TimeEntry clash = refusedClash();
    ASSERT_EQ(engine().status().attention, 1);

    SyncPanel *panel = openPanel();
    const auto shown = tiles(panel);
    EXPECT_EQ(textOf(panel, QStringLiteral("syncLabel")), engine().status().label());
    // A refused change is not on the server.
    EXPECT_EQ(textOf(panel, QStringLiteral("syncExplanation")).section(QLatin1Char('.'), 0, 0) + QLatin1Char('.'),
              QStringLiteral("The changes below need you before they can be saved on the server."));
    EXPECT_TRUE(find<QLabel>(panel, QStringLiteral("attentionHeading"))->isVisibleTo(panel));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(textOf(shown[0], QStringLiteral("tileTitle")),
              QStringLiteral("Clash · ") + formatDayHeader(toUserTime(clash.startedAt)) + QStringLiteral(", ") +
                  formatTimeRange(clash.startedAt, clash.endedAt));
    const Instant busy = Instant::fromMs(busyStart);
    EXPECT_EQ(textOf(shown[0], QStringLiteral("tileReason")),
              QStringLiteral("This overlaps your ") + formatTimeRange(busy, busy.addMs(kHour)) +
                  QStringLiteral(" entry on ") + formatDatePattern(u"EEE d MMM", toUserTime(busy)) +
                  QStringLiteral(". Change the times, or save it anyway."));
    EXPECT_TRUE(find<QPushButton>(shown[0], QStringLiteral("saveAnywayButton")));
    EXPECT_TRUE(find<QPushButton>(shown[0], QStringLiteral("retryButton")));
    EXPECT_TRUE(find<QPushButton>(shown[0], QStringLiteral("discardButton")));
    // "Edit" needs the time entry dialog.
    EXPECT_FALSE(find<QPushButton>(shown[0], QStringLiteral("editButton")));
}

TEST_F(SyncPanelTest, RetrySendsTheChangeAgainAsItWas)
{
    downloaded();
    refusedClash();
    SyncPanel *panel = openPanel();
    pressAndReload(panel, tiles(panel)[0], "retryButton");

    auto rows = outbox(*session);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "pending");
    EXPECT_EQ(rows[0].attempts, 0);
    EXPECT_FALSE(rows[0].code.has_value());
    EXPECT_TRUE(tiles(panel).isEmpty());
    EXPECT_EQ(engine().status().attention, 0);
    EXPECT_EQ(engine().status().pending, 1);

    // Sent again without allowing the overlap, it is refused again.
    find<QPushButton>(panel, QStringLiteral("syncNowButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return tiles(panel).size() == 1; }));
    EXPECT_EQ(lastPushedChange()["data"]["overlap"], "reject");
}

TEST_F(SyncPanelTest, SaveAnywaySendsTheEntryAllowingTheOverlap)
{
    downloaded();
    const int before = model.entryCount(ws);
    refusedClash();
    SyncPanel *panel = openPanel();
    pressAndReload(panel, tiles(panel)[0], "saveAnywayButton");
    EXPECT_EQ(Json::parse(outbox(*session)[0].payload)["overlap"], "allow");

    sync();
    EXPECT_EQ(lastPushedChange()["data"]["overlap"], "allow");
    EXPECT_TRUE(outbox(*session).empty());
    EXPECT_EQ(model.entryCount(ws), before + 1);
    find<QPushButton>(panel, QStringLiteral("syncNowButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !engine().isRunning() && tiles(panel).isEmpty(); }));
}

TEST_F(SyncPanelTest, DiscardAsksThenRollsTheEntryBack)
{
    downloaded();
    const TimeEntry clash = refusedClash();
    SyncPanel *panel = openPanel();
    QFrame *tile = tiles(panel)[0];

    // Cancel keeps the change.
    find<QPushButton>(tile, QStringLiteral("discardButton"))->click();
    ModalDialog *ask = shownDialog(QStringLiteral("confirmDialog"));
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->accessibleName(), QStringLiteral("Discard this change?"));
    EXPECT_EQ(textOf(ask, QStringLiteral("confirmMessage")),
              formatDurationHm(*clash.durationSeconds) +
                  QStringLiteral(" will go back to how it is on the server, or be removed if it was never saved "
                                 "there. This can't be undone."));
    find<QPushButton>(ask, QStringLiteral("confirmCancel"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(outbox(*session).size(), 1u);

    find<QPushButton>(tile, QStringLiteral("discardButton"))->click();
    ask = shownDialog(QStringLiteral("confirmDialog"));
    ASSERT_TRUE(ask);
    int loads = 0;
    QObject::connect(panel, &SyncPanel::loaded, panel, [&loads] { ++loads; });
    find<QPushButton>(ask, QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return loads > 0; }));

    EXPECT_TRUE(outbox(*session).empty());
    EXPECT_TRUE(tiles(panel).isEmpty());
    // Never saved on the service: the entry is gone from this computer.
    const auto entries = await(store().entries(ws));
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(),
                             [](const TimeEntry &e) { return e.description == QStringLiteral("Clash"); }));
    EXPECT_EQ(engine().status().attention, 0);
}

TEST_F(SyncPanelTest, EditIsOfferedWithTheDialogAndReloadsWhenItCloses)
{
    downloaded();
    const TimeEntry clash = refusedClash();
    std::optional<TimeEntry> edited;
    editor = [&edited](QWidget *, WorkspaceScope *, TimeEntry entry) -> QCoro::Task<> {
        edited = entry;
        co_return;
    };
    SyncPanel *panel = openPanel();
    pressAndReload(panel, tiles(panel)[0], "editButton");
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->id, clash.id);
}

// The panel under the keys: Sync now, then each tile's buttons as they read,
// then Done, which the lists loaded after the dialog opened do not pass by;
// a tile's button acts on Enter.
TEST_F(SyncPanelTest, TabWalksSyncNowTheTilesButtonsThenDone)
{
    downloaded();
    refusedClash();
    int edits = 0;
    editor = [&edits](QWidget *, WorkspaceScope *, TimeEntry) -> QCoro::Task<> {
        ++edits;
        co_return;
    };
    SyncPanel *panel = openPanel();
    ASSERT_EQ(tiles(panel).size(), 1);
    ModalDialog *dialog = shownDialog(QStringLiteral("syncPanelDialog"));
    EXPECT_NO_FATAL_FAILURE(expectTabRound(dialog, {"syncNowButton", "editButton", "saveAnywayButton", "retryButton",
                                                    "discardButton", "doneButton"}));
    find<QWidget>(panel, QStringLiteral("editButton"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return edits == 1; }));
}

// The service lost the project of a timer it held running and of an entry
// made by hand out of reach (offline, the timer got a description and was
// stopped): the working copy still lists both, and the panel shows and edits
// them as they stand here.
TEST_F(SyncPanelTest, ChangesOnAProjectTheServiceLostShowTheLocalEntries)
{
    downloaded();
    const TimeEntry timer = await(store().startTimer(ws, std::nullopt, projectId(), {}, std::nullopt));
    sync();
    ASSERT_TRUE(outbox(*session).empty());
    await(store().updateRunning(ws, timer.id, QStringLiteral("Offline coding"), std::nullopt, std::nullopt));
    const TimeEntry stopped = await(store().stopTimer(ws, timer.id));
    const TimeEntry manual =
        await(store().createEntry(ws, TimeEntryFields{}
                                          .withDescription(QStringLiteral("Written up"))
                                          .withProjectId(projectId())
                                          .withStartedAt(Instant::fromMs(busyStart - 3 * kHour))
                                          .withEndedAt(Instant::fromMs(busyStart - 2 * kHour - 15 * kMinute))));
    // As a service restarted without it, with its other projects made anew.
    ASSERT_TRUE(model.loseProject(website));
    model.addProject(ws, "Internal");
    sync();
    ASSERT_EQ(engine().status().attention, 2);

    const auto projects = await(store().projects(ws));
    const auto listed = await(store().entries(ws));
    for (const TimeEntry &made : {stopped, manual}) {
        const auto found =
            std::find_if(listed.begin(), listed.end(), [&made](const TimeEntry &e) { return e.id == made.id; });
        ASSERT_NE(found, listed.end()) << made.description->toStdString();
        EXPECT_EQ(found->description, made.description);
        EXPECT_EQ(found->endedAt, made.endedAt);
        // Its project is not among those loaded.
        EXPECT_TRUE(std::none_of(projects.begin(), projects.end(),
                                 [&found](const Project &p) { return p.id == found->projectId; }));
    }

    std::optional<TimeEntry> edited;
    editor = [&edited](QWidget *, WorkspaceScope *, TimeEntry entry) -> QCoro::Task<> {
        edited = entry;
        co_return;
    };
    SyncPanel *panel = openPanel();
    EXPECT_NE(textOf(panel, QStringLiteral("syncExplanation")).left(28),
              QStringLiteral("Everything is on the server."));
    ASSERT_EQ(tiles(panel).size(), 2);
    const TimeEntry *inOrder[] = {&stopped, &manual};
    for (int i = 0; i < 2; ++i) {
        const TimeEntry &made = *inOrder[i];
        // Each edit reloads the panel, which makes its tiles anew.
        QFrame *tile = tiles(panel)[i];
        EXPECT_EQ(textOf(tile, QStringLiteral("tileTitle")),
                  *made.description + QStringLiteral(" · ") + formatDayHeader(toUserTime(made.startedAt)) +
                      QStringLiteral(", ") + formatTimeRange(made.startedAt, made.endedAt));
        EXPECT_EQ(textOf(tile, QStringLiteral("tileReason")),
                  QStringLiteral("That project no longer exists. Edit the entry to choose another."));
        edited.reset();
        pressAndReload(panel, tile, "editButton");
        ASSERT_TRUE(edited);
        EXPECT_EQ(edited->id, made.id);
        EXPECT_EQ(edited->description, made.description);
        EXPECT_EQ(edited->endedAt, made.endedAt);
    }

    find<QPushButton>(tiles(panel)[1], QStringLiteral("discardButton"))->click();
    ModalDialog *ask = shownDialog(QStringLiteral("confirmDialog"));
    ASSERT_TRUE(ask);
    EXPECT_TRUE(textOf(ask, QStringLiteral("confirmMessage"))
                    .startsWith(formatDurationHm(45 * 60) + QStringLiteral(" will go back")))
        << textOf(ask, QStringLiteral("confirmMessage")).toStdString();
    find<QPushButton>(ask, QStringLiteral("confirmCancel"))->click();
}

// One unreadable entry among an item's overlapping entries is left out of
// that item alone; the panel still lists everything.
TEST_F(SyncPanelTest, AnUnreadableOverlappingEntryIsSkippedAndThePanelStillLoads)
{
    downloaded();
    refusedClash(QStringLiteral("First clash"));
    refusedClash(QStringLiteral("Second clash"));
    auto rows = outbox(*session);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(rows[0].detail.has_value());
    Json detail = Json::parse(*rows[0].detail);
    ASSERT_EQ(detail["overlapping_entries"].size(), 1u);
    detail["overlapping_entries"].push_back(Json{{"id", "not a number"}, {"started_at", 12}});
    detail["overlapping_entries"].push_back(detail["overlapping_entries"][0]);
    await(store().outbox().markAttention(rows[0].seq, "overlap", "This overlaps another entry.", detail));

    const auto items = await(store().outbox().attentionItems(ws));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].overlapping.size(), 2u);
    EXPECT_EQ(items[1].overlapping.size(), 1u);

    SyncPanel *panel = openPanel();
    const auto shown = tiles(panel);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(textOf(shown[0], QStringLiteral("tileReason")).contains(QStringLiteral(" and 1 more.")));
}

// The service applies a change but its answer's results cannot be read: the
// panel holds no tile for it and says the sync failed; once the answers can
// be read, Sync now sends it again and both sides agree.
TEST_F(SyncPanelTest, AnUnreadablePushAnswerIsNoRefusalAndSyncNowSettlesIt)
{
    // Shared with the service's thread, which may outlive this body.
    const auto spoiling = std::make_shared<std::atomic<bool>>(true);
    service->setHandler(kPush, [this, spoiling](const dev::LoggedRequest &logged, const std::vector<std::string> &) {
        dev::ModelRequest request{logged.method, logged.path.substr(std::string("/api").size()), logged.query,
                                  logged.headers, logged.body};
        const dev::ModelResponse response = model.handle(request);
        Json answer = Json::parse(response.body);
        if (*spoiling) {
            for (Json &result : answer["results"])
                result["status"] = 5;
        }
        return dev::Reply::json(response.status, answer.dump());
    });
    downloaded();
    await(store().createEntry(ws, TimeEntryFields{}
                                      .withDescription(QStringLiteral("Copy review"))
                                      .withProjectId(projectId())
                                      .withStartedAt(Instant::fromMs(busyStart - 2 * kHour))
                                      .withEndedAt(Instant::fromMs(busyStart - kHour))
                                      .withOverlap(OverlapCheck::reject)));
    const std::string uuid = outbox(*session)[0].uuid;
    sync();
    ASSERT_EQ(model.record(uuid)["description"], "Copy review");

    SyncPanel *panel = openPanel();
    EXPECT_TRUE(tiles(panel).empty());
    EXPECT_EQ(textOf(panel, QStringLiteral("syncLabel")), QStringLiteral("Couldn't sync \u00B7 1 change waiting"));
    EXPECT_TRUE(textOf(panel, QStringLiteral("syncExplanation"))
                    .startsWith(QStringLiteral("Corvane had a problem. It'll try again shortly.")));

    *spoiling = false;
    int loads = 0;
    QObject::connect(panel, &SyncPanel::loaded, panel, [&loads] { ++loads; });
    auto *syncNow = find<QPushButton>(panel, QStringLiteral("syncNowButton"));
    ASSERT_TRUE(syncNow->isEnabled());
    syncNow->click();
    ASSERT_TRUE(waitUntil([&] { return loads > 0 && !engine().isRunning(); }));
    EXPECT_TRUE(tiles(panel).empty());
    EXPECT_EQ(textOf(panel, QStringLiteral("syncLabel")), QStringLiteral("All synced"));
    EXPECT_TRUE(outbox(*session).empty());
    EXPECT_EQ(model.entryCount(ws), 2);
    const auto entries = await(store().entries(ws));
    const auto kept = std::find_if(entries.begin(), entries.end(),
                                   [](const TimeEntry &e) { return e.description == QStringLiteral("Copy review"); });
    ASSERT_NE(kept, entries.end());
    EXPECT_EQ(kept->id, model.record(uuid)["id"].get<std::int64_t>());
}

TEST_F(SyncPanelTest, SyncNowFollowsThePhaseLive)
{
    downloaded();
    SyncPanel *panel = openPanel();
    auto *button = find<QPushButton>(panel, QStringLiteral("syncNowButton"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(textOf(panel, QStringLiteral("syncExplanation")).left(28),
              QStringLiteral("Everything is on the server."));
    bool sawDisabled = false;
    QObject::connect(&engine(), &SyncEngine::statusChanged, panel, [&] {
        if (engine().status().phase == SyncPhase::syncing)
            sawDisabled = !button->isEnabled();
    });
    sync();
    EXPECT_TRUE(sawDisabled);
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(SyncPanelTest, TheSignOutCheckCountsWaitingChangesInEveryWorkspace)
{
    EXPECT_TRUE(await(confirmSignOut(nullptr, nullptr)));

    openSession();
    auto context = std::make_unique<QWidget>();
    new ModalHost(context.get());
    context->resize(800, 600);
    context->show();
    EXPECT_TRUE(await(confirmSignOut(context.get(), session.get())));
    EXPECT_FALSE(shownDialog(QStringLiteral("confirmDialog")));

    const std::int64_t other = model.addWorkspace("Agency", user);
    await(engine().start(false));
    sync();
    await(store().createEntry(ws, TimeEntryFields{}
                                      .withDescription(QStringLiteral("One"))
                                      .withProjectId(projectId())
                                      .withStartedAt(Instant::fromMs(model.now() - 2 * kHour))
                                      .withEndedAt(Instant::fromMs(model.now() - kHour))
                                      .withOverlap(OverlapCheck::allow)));
    struct Case {
        const char *title;
        bool press;
        bool answer;
    };
    const Case cases[] = {
        {"1 change hasn't synced", true, true},
        {"2 changes haven't synced", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        if (QString::fromUtf8(c.title).startsWith(QLatin1Char('2'))) {
            await(store().createTag(other, std::nullopt, QStringLiteral("Elsewhere")));
        }
        std::optional<bool> answer;
        spawn([](QWidget *w, OfflineSession *s, std::optional<bool> *out) -> QCoro::Task<> {
            auto asking = confirmSignOut(w, s);
            *out = co_await asking;
        }(context.get(), session.get(), &answer));
        ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("confirmDialog")) != nullptr; }));
        ModalDialog *ask = shownDialog(QStringLiteral("confirmDialog"));
        EXPECT_EQ(ask->accessibleName(), QString::fromUtf8(c.title));
        EXPECT_EQ(textOf(ask, QStringLiteral("confirmMessage")),
                  QStringLiteral("They stay on this computer and sync the next time Ann Smith signs in here. Sign "
                                 "out anyway?"));
        EXPECT_EQ(find<QPushButton>(ask, QStringLiteral("confirmButton"))->text(), QStringLiteral("Sign out"));
        find<QPushButton>(ask, c.press ? QStringLiteral("confirmButton") : QStringLiteral("confirmCancel"))->click();
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.answer);
    }
}

TEST_F(SyncPanelTest, TheHomesSignOutAsksFirstAndNoKeepsTheUserSignedIn)
{
    signedInAuth();
    auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()));
    ASSERT_TRUE(waitUntil([&] { return list->home() && list->session(); }));
    OfflineSession *s = list->session();
    // The home started the engine, whose first run downloads the workspace.
    ASSERT_TRUE(waitUntil([&] { return s->engineFor(ws).ready() && !s->engineFor(ws).isRunning(); }));
    await(s->store().createEntry(ws, TimeEntryFields{}
                                         .withDescription(QStringLiteral("Waiting"))
                                         .withProjectId(projectId())
                                         .withStartedAt(Instant::fromMs(model.now() - 2 * kHour))
                                         .withEndedAt(Instant::fromMs(model.now() - kHour))
                                         .withOverlap(OverlapCheck::allow)));
    QMenu *menu = list->home()->overflowMenu();
    const auto signOut = [&] {
        for (QAction *a : menu->actions()) {
            if (a->objectName() == QStringLiteral("menu_logout"))
                a->trigger();
        }
    };
    signOut();
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("confirmDialog")) != nullptr; }));
    find<QPushButton>(shownDialog(QStringLiteral("confirmDialog")), QStringLiteral("confirmCancel"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(auth->status(), AuthStatus::signedIn);

    signOut();
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("confirmDialog")) != nullptr; }));
    find<QPushButton>(shownDialog(QStringLiteral("confirmDialog")), QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return auth->status() == AuthStatus::signedOut; }));
}

// A session that ends by a sign-out while the panel reads its lists goes
// with its store in that turn; the panel, still waiting for deletion under
// its closed dialog, drops the answer instead of reading on.
TEST_F(SyncPanelTest, AReadUnderWayWhenTheSessionEndsIsDropped)
{
    signedInAuth();
    auto *window = show(std::make_unique<QWidget>());
    auto *root = new AppRoot(*auth, opener(), window);
    (new QVBoxLayout(window))->addWidget(root);
    auto *list = qobject_cast<WorkspaceListScreen *>(root->page());
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->home() && list->session(); }));
    OfflineSession *s = list->session();
    ASSERT_TRUE(waitUntil([&] { return s->engineFor(ws).ready() && !s->engineFor(ws).isRunning(); }));
    spawn(showSyncPanel(list->home(), list->home()->scope()));
    ModalDialog *dialog = shownDialog(QStringLiteral("syncPanelDialog"));
    ASSERT_TRUE(dialog);
    QPointer<SyncPanel> panel = find<SyncPanel>(dialog, QStringLiteral("syncPanel"));
    ASSERT_TRUE(waitUntil([&] { return !panel->loading(); }));

    int loads = 0;
    QObject::connect(panel, &SyncPanel::loaded, panel, [&loads] { ++loads; });
    spawn(panel->load());
    // The read has run once a job queued after it runs: its answer waits in the event queue.
    std::promise<void> behind;
    spawn(s->database().run([&behind](Connection &) { behind.set_value(); }));
    behind.get_future().wait();
    spawn(auth->sessionEnded(0));
    ASSERT_EQ(auth->status(), AuthStatus::signedOut);
    ASSERT_EQ(SessionCloser::instance().closing(), 0);

    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(panel);
    EXPECT_EQ(loads, 0);
    EXPECT_FALSE(shownDialog(QStringLiteral("syncPanelDialog")));
}

} // namespace
