#include "screens/long_records.h"
#include "screens/tracker/time_entries_list.h"
#include "screens/tracker/timer_screen.h"
#include "screens/tracker_fixture.h"
#include "support/focus_chain.h"
#include "support/menus.h"
#include "support/storage_faults.h"
#include "widgets/project_label.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

class TimerScreenTest : public TrackerTest, public ::testing::WithParamInterface<Mode> {
protected:
    TimerScreen *openScreen()
    {
        auto screen = std::make_unique<TimerScreen>(*scope, clock());
        return show(std::move(screen), QSize(560, 820));
    }

    static void press(QWidget *screen, const char *name)
    {
        auto *button = find<QAbstractButton>(screen, QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
};

struct ManualCase {
    QTime start;
    QTime end;
    const char *shown;
    std::int64_t seconds;
};

// An end that is not after the start is on the next day: equal times make a
// whole day; an earlier end makes the rest of the day plus the next morning.
TEST_P(TimerScreenTest, ManualEndNotAfterStartEndsNextDay)
{
    loadScope(GetParam());
    const ManualCase cases[] = {
        {QTime(9, 0), QTime(9, 0), "24h 00m", 86'400},
        {QTime(9, 0), QTime(8, 30), "23h 30m", 84'600},
        {QTime(9, 0), QTime(10, 15), "1h 15m", 4'500},
    };
    TimerScreen *screen = openScreen();
    screen->setManual(true);
    int n = 0;
    for (const ManualCase &c : cases) {
        SCOPED_TRACE(c.shown);
        const QString description = QStringLiteral("Manual %1").arg(++n);
        screen->descriptionField()->setText(description);
        screen->setManualDate(QDate(2024, 3, 6));
        screen->setManualStart(c.start);
        screen->setManualEnd(c.end);
        EXPECT_EQ(textOf(screen, QStringLiteral("manualDuration")), QString::fromLatin1(c.shown));
        press(screen, "timerAction");
        ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && entryNamed(description); }));
        const TimeEntry saved = *entryNamed(description);
        EXPECT_EQ(saved.startedAt.ms, london(2024, 3, 6, c.start.hour(), c.start.minute()));
        ASSERT_TRUE(saved.endedAt);
        EXPECT_EQ(saved.startedAt.secsTo(*saved.endedAt), c.seconds);
        EXPECT_FALSE(screen->error()) << screen->error().value_or(QString()).toStdString();
        // The card is ready for the next one: cleared, times reset, still manual.
        EXPECT_TRUE(screen->descriptionField()->text().isEmpty());
        EXPECT_TRUE(screen->isManual());
    }
}

TEST_P(TimerScreenTest, RunningClockCountsFromTheEntryStart)
{
    model.addEntry(ws, user, website, now - 3725 * kSecond, std::nullopt, "Running");
    loadScope(GetParam());
    TimerScreen *screen = openScreen();
    EXPECT_EQ(textOf(screen, QStringLiteral("timerClock")), QStringLiteral("1:02:05"));
    EXPECT_EQ(screen->descriptionField()->text(), QStringLiteral("Running"));
    EXPECT_EQ(find<QAbstractButton>(screen, QStringLiteral("timerAction"))->toolTip(), QStringLiteral("Stop timer"));
    EXPECT_EQ(find<QAbstractButton>(screen, QStringLiteral("modeSwitch"))->toolTip(),
              QStringLiteral("Stop the timer to add time manually"));
    now += 2 * kSecond;
    EXPECT_TRUE(waitUntil([&] { return textOf(screen, QStringLiteral("timerClock")) == QStringLiteral("1:02:07"); }));
}

TEST_P(TimerScreenTest, StopWithinThePauseSendsNoDescription)
{
    model.addEntry(ws, user, website, now - 10 * kMinute, std::nullopt, "Before");
    loadScope(GetParam());
    TimerScreen *screen = openScreen();
    QTest::keyClicks(screen->descriptionField(), QStringLiteral(" and after"));
    ASSERT_TRUE(screen->descriptionPending());
    press(screen, "timerAction");
    // The wait is cancelled before the stop goes out, not after it returns.
    EXPECT_FALSE(screen->descriptionPending());
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_FALSE(scope->runningTimer());
    EXPECT_TRUE(requestsLike("PATCH /workspaces/{w}/timer").empty());
    const std::optional<TimeEntry> stopped = entryNamed(QStringLiteral("Before"));
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->endedAt);
    EXPECT_TRUE(screen->descriptionField()->text().isEmpty());
    EXPECT_EQ(screen->project()->id, projectId());
}

TEST_F(TimerScreenTest, ContinueSendsThePendingDescriptionFirst)
{
    model.addEntry(ws, user, website, now - 3 * kHour, now - 2 * kHour, "Earlier");
    model.addEntry(ws, user, website, now - 10 * kMinute, std::nullopt, "Draft");
    loadScope(Mode::online);
    TimerScreen *screen = openScreen();
    QTest::keyClicks(screen->descriptionField(), QStringLiteral(" final"));
    QWidget *row = nullptr;
    for (auto *r : screen->findChildren<QWidget *>(QStringLiteral("entryRow"))) {
        if (textOf(r, QStringLiteral("entryRange")).startsWith(QStringLiteral("09:00")))
            row = r;
    }
    ASSERT_TRUE(row);
    find<QToolButton>(row, QStringLiteral("continueButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_FALSE(screen->error()) << screen->error().value_or(QString()).toStdString();

    const auto log = service->requests();
    auto at = [&](const std::string &route) {
        return std::find_if(log.begin(), log.end(), [&](const auto &r) { return r.route == route; });
    };
    const auto patch = at("PATCH /workspaces/{w}/timer/{id}");
    const auto stop = at("POST /workspaces/{w}/timer/{id}/stop");
    ASSERT_NE(patch, log.end());
    ASSERT_NE(stop, log.end());
    EXPECT_LT(patch - log.begin(), stop - log.begin());
    EXPECT_EQ(Json::parse(patch->body)["description"], "Draft final");
    ASSERT_TRUE(scope->runningTimer());
    EXPECT_EQ(scope->runningTimer()->description, QStringLiteral("Earlier"));
}

TEST_F(TimerScreenTest, NoActiveProjectLeavesStartAndTaskInert)
{
    model.editRecord(website, Json{{"status", "completed"}});
    loadScope(Mode::online);
    TimerScreen *screen = openScreen();
    EXPECT_EQ(find<ProjectLabel>(screen, QStringLiteral("projectLabel"))->text(), QStringLiteral("No project yet"));
    EXPECT_FALSE(find<QAbstractButton>(screen, QStringLiteral("timerAction"))->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>(screen, QStringLiteral("taskChip"))->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>(screen, QStringLiteral("tagsChip"))->isEnabled());
}

TEST_F(TimerScreenTest, StartFailureShowsTheServiceMessage)
{
    loadScope(Mode::online);
    service->fault("POST /workspaces/{w}/timer/start", 1,
                   dev::Reply::json(422, R"({"message":"Project is archived.","code":"invalid"})"));
    TimerScreen *screen = openScreen();
    screen->descriptionField()->setText(QStringLiteral("Plan"));
    press(screen, "timerAction");
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(textOf(screen, QStringLiteral("timerError")), QStringLiteral("Project is archived."));
    EXPECT_TRUE(find<QWidget>(screen, QStringLiteral("timerErrorLine"))->isVisible());
    EXPECT_EQ(screen->descriptionField()->text(), QStringLiteral("Plan"));
    EXPECT_FALSE(scope->runningTimer());
}

// An answer that cannot be read is no refusal to show, but the action ends
// all the same: the card is usable again and nothing runs.
TEST_F(TimerScreenTest, AFailureOfAnyKindEndsTheBusyState)
{
    loadScope(Mode::online);
    service->fault("POST /workspaces/{w}/timer/start", 1, dev::Reply::json(200, R"({"id":"seven"})"));
    TimerScreen *screen = openScreen();
    press(screen, "timerAction");
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_TRUE(find<QAbstractButton>(screen, QStringLiteral("timerAction"))->isEnabled());
    EXPECT_FALSE(scope->runningTimer());
}

// A Stop or a Start that the disk has no room for is told, ends its busy
// state and changes nothing: the timer runs on after the failed Stop and none
// runs after the failed Start. With room again, both go through. The disk is
// a small tmpfs, filled; mounting it needs root (as CI has). Without root,
// the offline tests make the same failure with the connection's page limit,
// and the damaged working copy shows the screens' way with it.
TEST_F(TimerScreenTest, OnAFullDiskStopAndStartSayWhyAndChangeNothing)
{
    SmallDisk disk(dir.path(), 4 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    model.addEntry(ws, user, website, now - 10 * kMinute, std::nullopt, "Running");
    loadScope(Mode::offline);
    TimerScreen *screen = openScreen();
    const QString full = QStringLiteral("The disk is full, so Corvane couldn't save this on your computer. Free up "
                                        "some disk space and try again.");
    const auto failedWith = [&](const QString &text) {
        return waitUntil([&] { return !screen->isBusy() && screen->error() == text; });
    };

    disk.fill();
    press(screen, "timerAction");
    ASSERT_TRUE(failedWith(full)) << screen->error().value_or(QStringLiteral("no error")).toStdString();
    EXPECT_TRUE(find<QWidget>(screen, QStringLiteral("timerErrorLine"))->isVisible());
    ASSERT_TRUE(scope->runningTimer());
    EXPECT_EQ(find<QAbstractButton>(screen, QStringLiteral("timerAction"))->toolTip(), QStringLiteral("Stop timer"));
    for (const OutboxRow &row : outbox(*session))
        ADD_FAILURE() << "still queued: " << row.type << " " << row.action << " " << row.status << " " << row.payload
                      << " attempts " << row.attempts;
    for (const auto &r : service->requests())
        std::cerr << r.route << " " << r.body.substr(0, 300) << "\n";

    disk.free();
    press(screen, "timerAction");
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && !scope->runningTimer(); }));
    EXPECT_FALSE(screen->error());

    screen->descriptionField()->setText(QStringLiteral("Next"));
    disk.fill();
    press(screen, "timerAction");
    ASSERT_TRUE(failedWith(full));
    EXPECT_FALSE(scope->runningTimer());
    EXPECT_EQ(screen->descriptionField()->text(), QStringLiteral("Next"));
}

// A tag and a task made offline in the card's pickers stay chosen on the card
// and in the pickers once they sync and show the service's ids, and the timer
// starts with them.
TEST_F(TimerScreenTest, WhatAPickerMadeStaysChosenOnceItSyncs)
{
    model.addTag(ws, "Billable");
    model.addTag(ws, "urgent");
    model.addTask(website, "Zeta");
    loadScope(Mode::offline);
    TimerScreen *screen = openScreen();
    const auto openPicker = [&](const char *chip) {
        press(screen, chip);
        QPointer<ModalDialog> picker;
        EXPECT_TRUE(waitUntil([&] { return (picker = shownDialog(QStringLiteral("searchPicker"))) != nullptr; }));
        return picker;
    };
    const auto closed = [](const QPointer<ModalDialog> &picker) { return !picker || !picker->isShown(); };
    // The picker's item rows: each name, with * when chosen.
    const auto rows = [](QWidget *picker) {
        QStringList shown;
        for (QWidget *row : picker->findChildren<QWidget *>(QStringLiteral("pickerRow"))) {
            if (row->isVisible() && row->property("kind") == QStringLiteral("item"))
                shown << row->accessibleName() + (row->property("chosen").toBool() ? QStringLiteral("*") : QString());
        }
        return shown;
    };
    const auto create = [](QWidget *picker, const QString &name) {
        auto *search = find<QLineEdit>(picker, QStringLiteral("pickerSearch"));
        search->setText(name);
        QTest::keyClick(search, Qt::Key_Return);
    };
    const auto chips = [&] {
        QStringList names;
        for (QWidget *chip :
             find<QWidget>(screen, QStringLiteral("tagsChip"))->findChildren<QWidget *>(QStringLiteral("tagChip")))
            names << chip->accessibleName();
        return names;
    };

    QPointer<ModalDialog> tags = openPicker("tagsChip");
    ASSERT_TRUE(tags);
    create(tags, QStringLiteral("Travel"));
    ASSERT_TRUE(waitUntil([&] { return rows(tags).size() == 3; }));
    // In the list's order at once, and chosen.
    EXPECT_EQ(rows(tags), QStringList({"Billable", "Travel*", "urgent"}));
    find<QAbstractButton>(tags, QStringLiteral("pickerDone"))->click();
    ASSERT_TRUE(waitUntil([&] { return closed(tags) && screen->tagIds().size() == 1; }));
    EXPECT_EQ(chips(), QStringList{"Travel"});
    QPointer<ModalDialog> tasks = openPicker("taskChip");
    ASSERT_TRUE(tasks);
    create(tasks, QStringLiteral("Icons"));
    ASSERT_TRUE(waitUntil([&] { return closed(tasks) && screen->task(); }));
    ASSERT_EQ(screen->tagIds().size(), 1u);
    ASSERT_LT(screen->tagIds().front(), 0) << "made offline: a local id";
    ASSERT_LT(screen->task()->id, 0);

    await(session->engineFor(ws).syncNow());
    const auto synced = [&] {
        const auto tag = std::find_if(scope->tags()->begin(), scope->tags()->end(),
                                      [](const Tag &t) { return t.name == QStringLiteral("Travel"); });
        return tag != scope->tags()->end() && tag->id > 0 && screen->tagIds() == std::vector{tag->id} &&
               screen->task()->id > 0;
    };
    ASSERT_TRUE(waitUntil(synced)) << (screen->tagIds().empty() ? 0 : screen->tagIds().front());
    EXPECT_EQ(chips(), QStringList{"Travel"});
    EXPECT_EQ(textOf(find<QWidget>(screen, QStringLiteral("taskChip")), QStringLiteral("pickerChipText")),
              QStringLiteral("Icons"));
    tags = openPicker("tagsChip");
    ASSERT_TRUE(tags);
    EXPECT_EQ(rows(tags), QStringList({"Billable", "Travel*", "urgent"}));
    QTest::keyClick(find<QLineEdit>(tags, QStringLiteral("pickerSearch")), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return closed(tags); }));
    tasks = openPicker("taskChip");
    ASSERT_TRUE(tasks);
    EXPECT_EQ(rows(tasks), QStringList({"Icons*", "Zeta"}));
    QTest::keyClick(find<QLineEdit>(tasks, QStringLiteral("pickerSearch")), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return closed(tasks); }));

    press(screen, "timerAction");
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && scope->runningTimer(); }));
    const TimeEntry running = *scope->runningTimer();
    ASSERT_EQ(running.tags.size(), 1u);
    EXPECT_EQ(running.tags.front().name, QStringLiteral("Travel"));
    ASSERT_TRUE(running.task);
    EXPECT_EQ(running.task->name, QStringLiteral("Icons"));
}

// A click lands on what is drawn under the pointer even when it is handled
// right after a rebuild of the card, before anything else runs: a rebuilt part
// is laid out before it shows, with the part it replaces gone first.
TEST_F(TimerScreenTest, AClickRightAfterTheCardIsRebuiltLandsWhereTheButtonIsDrawn)
{
    const std::string other = model.addProject(ws, "Brand book");
    loadScope(Mode::offline);
    TimerScreen *screen = openScreen();
    QCoreApplication::processEvents();
    auto *start = find<QAbstractButton>(screen, QStringLiteral("timerAction"));
    ASSERT_TRUE(start);
    const QPoint drawn = start->mapTo(screen, start->rect().center());
    const std::optional<Project> brandBook = scope->projectById(model.record(other)["id"]);
    ASSERT_TRUE(brandBook);
    screen->chooseProject(*brandBook);
    // Nothing in between: no posted layout pass has run.
    QTest::mouseClick(screen->windowHandle(), Qt::LeftButton, {}, drawn);
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && scope->runningTimer(); }))
        << "the click met the card's background, not Start";
    EXPECT_EQ(scope->runningTimer()->projectId, brandBook->id);
}

// The real road of a quick stop: Start, the engine pushes the start (the
// service's clock moving), the reload gives the running entry the service's
// id while the pull is held, and Stop is pressed at that moment. The stop
// acts at once: the card, the scope, the working copy and, once synced, the
// service all hold the entry ended.
TEST_F(TimerScreenTest, AStopPressedWhileTheStartsSyncIsUnderWayActs)
{
    for (int i = 0; i < 30; ++i)
        model.addEntry(ws, user, website, now - (i + 2) * 3600 * kSecond, now - (i + 1) * 3600 * kSecond,
                       "Earlier " + std::to_string(i));
    timings.debounce = 10ms;
    loadScope(Mode::offline);
    std::atomic<bool> holdPulls{true};
    // The service's clock runs as a real one does.
    QElapsedTimer running;
    running.start();
    const std::int64_t serviceStart = model.now();
    service->setHandler("GET /workspaces/{w}/sync/changes", [&](const dev::LoggedRequest &request, const auto &) {
        model.setNow(serviceStart + running.elapsed());
        dev::Reply reply = dev::modelReply(model, request);
        if (holdPulls)
            reply.delayBeforeHead = 400ms;
        return reply;
    });
    service->setHandler(kPush, [&](const dev::LoggedRequest &request, const auto &) {
        model.setNow(serviceStart + running.elapsed());
        return dev::modelReply(model, request);
    });
    TimerScreen *screen = openScreen();
    QCoreApplication::processEvents();
    screen->descriptionField()->setText(QStringLiteral("Quick"));
    auto *action = find<QAbstractButton>(screen, QStringLiteral("timerAction"));
    const QPoint drawn = action->mapTo(screen, action->rect().center());
    QTest::mouseClick(screen->windowHandle(), Qt::LeftButton, {}, drawn);
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && scope->runningTimer(); }));
    ASSERT_LT(scope->runningTimer()->id, 0) << "started in the working copy";
    now += 5 * kSecond;

    // Stop is pressed as the reload after the start's push shows the service's id.
    bool pressed = false;
    bool syncingAtPress = false;
    QObject::connect(scope.get(), &WorkspaceScope::changed, screen, [&] {
        if (pressed || !scope->runningTimer() || scope->runningTimer()->id < 0)
            return;
        pressed = true;
        syncingAtPress = feed->engine()->isRunning();
        QTest::mouseClick(screen->windowHandle(), Qt::LeftButton, {}, drawn);
    });
    ASSERT_TRUE(waitUntil([&] { return pressed; })) << "the start was never pushed";
    EXPECT_TRUE(syncingAtPress) << "the sync run was under way at the press";
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && !scope->runningTimer(); }, 3s))
        << "the press did not stop the timer";
    EXPECT_EQ(find<QAbstractButton>(screen, QStringLiteral("timerAction"))->toolTip(), QStringLiteral("Start timer"));
    const auto stored = await(session->store().entries(ws, std::nullopt, std::nullopt));
    const auto quick = std::find_if(stored.begin(), stored.end(),
                                    [](const TimeEntry &e) { return e.description == QStringLiteral("Quick"); });
    ASSERT_NE(quick, stored.end()) << "the working copy holds the entry ended";
    EXPECT_FALSE(await(session->store().runningEntry(ws)));

    holdPulls = false;
    SyncEngine &engine = *feed->engine();
    ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }));
    await(engine.syncNow());
    ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }));
    EXPECT_TRUE(outbox(*session).empty());
    EXPECT_FALSE(await(api->getCurrentTimer(ws))) << "the service holds no running timer";
    const std::vector<TimeEntry> served = await(api->getTimeEntries(ws));
    const auto onService = std::find_if(served.begin(), served.end(),
                                        [](const TimeEntry &e) { return e.description == QStringLiteral("Quick"); });
    ASSERT_NE(onService, served.end());
    EXPECT_TRUE(onService->endedAt);
}

// A tag made in the card's picker while the picker stays open long enough for
// the tag's push and pull to land: Done shows it chosen under the service's
// id, the picker opened again ticks it, and the timer starts with it.
TEST_F(TimerScreenTest, ATagMadeInThePickerStaysChosenWhenItSyncsWhileThePickerIsOpen)
{
    model.addTag(ws, "Billable");
    timings.debounce = 10ms;
    loadScope(Mode::offline);
    TimerScreen *screen = openScreen();
    press(screen, "tagsChip");
    QPointer<ModalDialog> picker;
    ASSERT_TRUE(waitUntil([&] { return (picker = shownDialog(QStringLiteral("searchPicker"))) != nullptr; }));
    auto *search = find<QLineEdit>(picker, QStringLiteral("pickerSearch"));
    search->setText(QStringLiteral("Travel"));
    QTest::keyClick(search, Qt::Key_Return);
    const auto travel = [&]() -> std::optional<Tag> {
        for (const Tag &t : *scope->tags()) {
            if (t.name == QStringLiteral("Travel"))
                return t;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return travel() && travel()->id > 0 && !feed->engine()->isRunning(); }))
        << "the tag synced while the picker was open";
    find<QAbstractButton>(picker, QStringLiteral("pickerDone"))->click();
    const auto chips = [&] {
        QStringList names;
        for (QWidget *chip :
             find<QWidget>(screen, QStringLiteral("tagsChip"))->findChildren<QWidget *>(QStringLiteral("tagChip")))
            names << chip->accessibleName();
        return names;
    };
    ASSERT_TRUE(waitUntil([&] { return screen->tagIds() == std::vector{travel()->id}; }))
        << (screen->tagIds().empty() ? 0 : screen->tagIds().front());
    EXPECT_EQ(chips(), QStringList{"Travel"});

    press(screen, "tagsChip");
    ASSERT_TRUE(waitUntil([&] { return (picker = shownDialog(QStringLiteral("searchPicker"))) != nullptr; }));
    QStringList ticked;
    for (QWidget *row : picker->findChildren<QWidget *>(QStringLiteral("pickerRow"))) {
        if (row->isVisible() && row->property("chosen").toBool())
            ticked << row->accessibleName();
    }
    EXPECT_EQ(ticked, QStringList{"Travel"});
    QTest::keyClick(find<QLineEdit>(picker, QStringLiteral("pickerSearch")), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !picker || !picker->isShown(); }));

    press(screen, "timerAction");
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && scope->runningTimer(); }));
    ASSERT_EQ(scope->runningTimer()->tags.size(), 1u);
    EXPECT_EQ(scope->runningTimer()->tags.front().name, QStringLiteral("Travel"));
}

// A row's continue pressed while the card's own action is under way is not
// dropped: it acts once that action has ended.
TEST_F(TimerScreenTest, AContinuePressedWhileTheCardIsBusyActsOnceItIsDone)
{
    model.addEntry(ws, user, website, now - 2 * 3600 * kSecond, now - 3600 * kSecond, "Earlier");
    loadScope(Mode::online);
    TimerScreen *screen = openScreen();
    QCoreApplication::processEvents();
    service->setHandler("POST /workspaces/{w}/timer/start", [&](const dev::LoggedRequest &request, const auto &) {
        dev::Reply reply = dev::modelReply(model, request);
        reply.delayBeforeHead = 300ms;
        return reply;
    });
    press(screen, "timerAction");
    ASSERT_TRUE(screen->isBusy());
    auto *resume = find<QAbstractButton>(screen, QStringLiteral("continueButton"));
    ASSERT_TRUE(resume && resume->isEnabled());
    resume->click();
    ASSERT_TRUE(waitUntil([&] {
        return !screen->isBusy() && scope->runningTimer() &&
               scope->runningTimer()->description == QStringLiteral("Earlier");
    })) << "the continue was dropped";
    EXPECT_EQ(requestsLike("POST /workspaces/{w}/timer/start").size(), 2u);
}

// Tab walks the card as it reads (description, project, task, tags, the
// manual times, mode, action), then the list's rows, and Shift+Tab back.
TEST_P(TimerScreenTest, TabWalksTheCardThenTheRowsInReadingOrder)
{
    model.addEntry(ws, user, website, now - 2 * 3600 * kSecond, now - 3600 * kSecond, "Earlier");
    loadScope(GetParam());
    TimerScreen *screen = openScreen();
    const QStringList card{"timerDescription", "projectButton", "taskChip", "tagsChip"};
    const QStringList rows{"entryRow", "continueButton", "entryMore"};
    EXPECT_NO_FATAL_FAILURE(expectTabRound(screen, card + QStringList{"modeSwitch", "timerAction"} + rows));
    screen->setManual(true);
    EXPECT_NO_FATAL_FAILURE(
        expectTabRound(screen,
                       card + QStringList{"dateChip", "startChip", "endChip", "modeSwitch", "timerAction"} + rows));

    // Enter on the row opens the entry's form, as a click does.
    find<QWidget>(screen, QStringLiteral("entryRow"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("timeEntryForm")) != nullptr; }));
}

// Enter starts the timer and Space stops it from the action button, which
// keeps the keys through both rebuilds of the card; a picker opened from a
// chip gives them back to it.
TEST_P(TimerScreenTest, KeysStartStopAndPickFromTheCard)
{
    loadScope(GetParam());
    TimerScreen *screen = openScreen();
    const auto focusedName = [] { return focusName(QApplication::focusWidget()); };
    EXPECT_NO_FATAL_FAILURE(expectTabRound(screen, {"timerDescription", "projectButton", "taskChip", "tagsChip",
                                                    "modeSwitch", "timerAction"}));
    find<QWidget>(screen, QStringLiteral("timerDescription"))->setFocus(Qt::TabFocusReason);
    focusWalk(5);
    ASSERT_EQ(focusedName(), QStringLiteral("timerAction"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && scope->runningTimer(); }));
    EXPECT_EQ(focusedName(), QStringLiteral("timerAction"));
    EXPECT_EQ(find<QAbstractButton>(screen, QStringLiteral("timerAction"))->toolTip(), QStringLiteral("Stop timer"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && !scope->runningTimer(); }));
    EXPECT_EQ(focusedName(), QStringLiteral("timerAction")) << "the keys stay on the card after Stop";

    focusWalk(2, true);
    ASSERT_EQ(focusedName(), QStringLiteral("tagsChip"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("searchPicker")) != nullptr; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("searchPicker")) == nullptr; }));
    EXPECT_EQ(focusedName(), QStringLiteral("tagsChip"));

    // The project label opens its menu on Space.
    focusWalk(2, true);
    ASSERT_EQ(focusedName(), QStringLiteral("projectButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->objectName() == QStringLiteral("projectMenu");
    }));
    QApplication::activePopupWidget()->close();
}

// A row's more menu opens on Enter, moves with the arrows (showing where it
// is) and chooses on Enter: Edit opens the entry's form.
TEST_P(TimerScreenTest, ARowsMoreMenuWorksFromTheKeys)
{
    model.addEntry(ws, user, website, now - 2 * 3600 * kSecond, now - 3600 * kSecond, "Earlier");
    loadScope(GetParam());
    TimerScreen *screen = openScreen();
    EXPECT_NO_FATAL_FAILURE(
        expectTabRound(screen, {"entryMore", "timerDescription", "projectButton", "taskChip", "tagsChip", "modeSwitch",
                                "timerAction", "entryRow", "continueButton"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }));
    QWidget *menu = QApplication::activePopupWidget();
    EXPECT_EQ(menu->objectName(), QStringLiteral("entryMenu"));
    QTest::keyClick(menu, Qt::Key_Down);
    QWidget *entry = QApplication::focusWidget();
    ASSERT_TRUE(entry && menu->isAncestorOf(entry)) << focusName(entry).toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(entry->grab().toImage().pixelColor(2, entry->height() / 2), colour(colours::lightAccent))
        << "the entry with the keys shows as chosen";
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("timeEntryForm")) != nullptr; }));
}

// Rows come a batch at a time: as many as fill the window however tall it
// is, more each time the list is scrolled to its end, until every entry shows.
TEST_F(TimerScreenTest, RowsFillTheWindowAndMoreComeAsTheListScrollsToItsEnd)
{
    constexpr int kDays = 60;
    for (int day = 1; day <= kDays; ++day) {
        const std::int64_t start = now - day * 24 * kHour;
        model.addEntry(ws, user, website, start, start + kHour, "Day " + std::to_string(day));
    }
    loadScope(Mode::online);
    const auto shownRows = [](TimerScreen *screen) { return screen->entriesList()->shownRows(); };
    const auto scrollBar = [](TimerScreen *screen) { return screen->findChild<QScrollArea *>()->verticalScrollBar(); };

    TimerScreen *screen = openScreen();
    QTest::qWait(0);
    const int first = shownRows(screen);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, kDays) << "every row built up front";
    for (int turn = 0; turn < kDays && shownRows(screen) < kDays; ++turn) {
        const int before = shownRows(screen);
        scrollBar(screen)->setValue(scrollBar(screen)->maximum());
        ASSERT_TRUE(waitUntil([&] { return shownRows(screen) > before; })) << "stuck at " << before << " rows";
    }
    EXPECT_EQ(shownRows(screen), kDays);

    auto tallScreen = std::make_unique<TimerScreen>(*scope, clock());
    TimerScreen *tall = show(std::move(tallScreen), QSize(560, 3200));
    EXPECT_TRUE(waitUntil([&] { return scrollBar(tall)->maximum() > 0; }))
        << "a tall window stops at " << shownRows(tall) << " rows, short of its own height";
    EXPECT_GT(shownRows(tall), first);
}

// A busy day: 500 entries of a minute each today, every 80 seconds from
// midnight, and one entry the day before.
class BusyDayTest : public TimerScreenTest {
protected:
    static constexpr int kToday = 500;

    BusyDayTest()
    {
        model.seedEntries(ws, user, website, kToday, london(2024, 3, 7, 0, 0), 60 * kSecond, 80 * kSecond);
        model.addEntry(ws, user, website, london(2024, 3, 6, 9, 0), london(2024, 3, 6, 10, 0), "Yesterday");
    }

    static int shownRows(TimerScreen *screen) { return screen->entriesList()->shownRows(); }
    static QScrollBar *scrollBar(TimerScreen *screen)
    {
        return screen->findChild<QScrollArea *>()->verticalScrollBar();
    }
    // The rows on the screen; a dropped row loses its name.
    static QList<QWidget *> rowWidgets(TimerScreen *screen)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->entriesList()->findChildren<QWidget *>(QStringLiteral("entryRow"));
    }
    // The range today's entry `i` (0 the first of the day) shows.
    static QString rangeOf(int i)
    {
        const QTime start = QTime(0, 0).addSecs(80 * i);
        return start.toString(QStringLiteral("HH:mm")) + QStringLiteral(" – ") +
               start.addSecs(60).toString(QStringLiteral("HH:mm"));
    }
};

// The day's rows come a batch at a time as the list scrolls, newest first,
// until every one shows and the day before follows; the day's header counts
// all its entries from the first batch on.
TEST_F(BusyDayTest, ADaysRowsComeAsTheListScrollsAndItsTotalCountsThemAll)
{
    loadScope(Mode::online);
    TimerScreen *screen = openScreen();
    QTest::qWait(0);
    const int first = shownRows(screen);
    EXPECT_GT(first, 0);
    EXPECT_LE(first, 40) << "a window of rows is about a batch";
    EXPECT_EQ(rowWidgets(screen).size(), first);
    EXPECT_EQ(labels(screen, QStringLiteral("dayTotal")), QStringList{QStringLiteral("8h 20m")});
    for (int turn = 0; turn < kToday && shownRows(screen) <= kToday; ++turn) {
        const int before = shownRows(screen);
        scrollBar(screen)->setValue(scrollBar(screen)->maximum());
        ASSERT_TRUE(waitUntil([&] { return shownRows(screen) > before; })) << "stuck at " << before << " rows";
        ASSERT_LE(shownRows(screen) - before, 40) << "more than a batch at once";
    }
    EXPECT_EQ(shownRows(screen), kToday + 1);
    EXPECT_EQ(labels(screen, QStringLiteral("dayTotal")),
              (QStringList{QStringLiteral("8h 20m"), QStringLiteral("1h 00m")}));
    QStringList ranges;
    for (int i = kToday - 1; i >= 0; --i)
        ranges << rangeOf(i);
    ranges << QStringLiteral("09:00 – 10:00");
    EXPECT_EQ(labels(screen, QStringLiteral("entryRange")), ranges);
}

// Tab walks from row to row past the first batch: the rows it reaches are
// scrolled into view, which builds the next ones in time.
TEST_F(BusyDayTest, TabReachesRowsAsTheyAreBuilt)
{
    loadScope(Mode::online);
    TimerScreen *screen = openScreen();
    QTest::qWait(0);
    const int first = shownRows(screen);
    find<QWidget>(screen, QStringLiteral("entryRow"))->setFocus(Qt::TabFocusReason);
    const int rows = 2 * first + 5;
    const QStringList walked = focusWalk(3 * (rows - 1));
    QStringList expected;
    for (int i = 1; i < rows; ++i)
        expected << QStringLiteral("continueButton") << QStringLiteral("entryMore") << QStringLiteral("entryRow");
    EXPECT_EQ(walked, expected);
    QWidget *row = QApplication::focusWidget();
    ASSERT_TRUE(row);
    EXPECT_EQ(textOf(row, QStringLiteral("entryRange")), rangeOf(kToday - rows));
    EXPECT_GT(shownRows(screen), first);
}

// Each Start and Stop on a busy day makes the new entry's row and drops the
// row at the foot of the batch: the others stay as built, the list holds no
// more widgets than before, and Tab meets the new rows where they show.
TEST_F(BusyDayTest, StartAndStopLeaveTheOtherRowsAsBuilt)
{
    loadScope(Mode::online);
    TimerScreen *screen = openScreen();
    QTest::qWait(0);
    const QList<QWidget *> built = rowWidgets(screen);
    QList<QPointer<QWidget>> held(built.begin(), built.end());
    const auto widgets = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->entriesList()->findChildren<QWidget *>().size();
    };
    const qsizetype before = widgets();
    for (int pair = 0; pair < 3; ++pair) {
        press(screen, "timerAction");
        ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && scope->runningTimer(); }));
        press(screen, "timerAction");
        ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && !scope->runningTimer(); }));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(widgets(), before) << "rows built for entries that do not show";
    EXPECT_EQ(rowWidgets(screen).size(), built.size());
    // Each new entry pushes the last row out: those go, the rest stay.
    const auto kept =
        std::count_if(held.begin(), held.end(), [](const QPointer<QWidget> &row) { return !row.isNull(); });
    EXPECT_EQ(kept, built.size() - 3);
    EXPECT_EQ(labels(screen, QStringLiteral("dayTotal")).value(0), QStringLiteral("8h 20m"));
    find<QWidget>(screen, QStringLiteral("timerAction"))->setFocus(Qt::TabFocusReason);
    QStringList met;
    for (int row = 0; row < 5; ++row) {
        focusWalk(1);
        met << textOf(QApplication::focusWidget(), QStringLiteral("entryRange"));
        focusWalk(2);
    }
    EXPECT_EQ(met, labels(screen, QStringLiteral("entryRange")).mid(0, 5));
}

INSTANTIATE_TEST_SUITE_P(Modes, TimerScreenTest, ::testing::Values(Mode::online, Mode::offline),
                         [](const auto &info) { return info.param == Mode::online ? "online" : "offline"; });

// Texts of any length: the list's row and the card show an entry described
// in 200,000 characters, with names of 10,000, laying out no more than their
// lines show at any width; the card's field edits the whole description.
TEST_F(TimerScreenTest, LongTextsAreMeasuredNoFurtherThanTheyShow)
{
    const LongRecords records(model, ws);
    records.addEntry(model, ws, user, now - 2 * kHour, now - kHour);
    records.addEntry(model, ws, user, now - 30 * kMinute, std::nullopt);
    loadScope(Mode::offline);
    for (const int width : {320, 560, 1400}) {
        SCOPED_TRACE(width);
        TimerScreen *screen = show(std::make_unique<TimerScreen>(*scope, clock()), QSize(width, 820));
        ASSERT_TRUE(waitUntil([&] { return screen->entriesList()->shownRows() > 0; }));
        expectShownTextsBounded(screen);
        EXPECT_TRUE(find<QLineEdit>(screen, QStringLiteral("timerDescription"))->text() == LongRecords::description)
            << "the card's field edits the whole description";
        EXPECT_TRUE(
            find<QWidget>(screen, QStringLiteral("entryTitle"))->accessibleName().endsWith(LongRecords::description))
            << "the row's accessible name holds the whole text";
    }
}

// With 500 projects the card's project menu stays on the screen in one column
// and scrolls: the keys and the wheel reach the last project, which is then
// picked; names show in it as typed, "&" too.
TEST_F(TimerScreenTest, TheProjectMenuOfAWholeCatalogueScrollsOnTheScreenAndShowsNamesAsTyped)
{
    const QStringList typed{QStringLiteral("<b>html</b> & \"quotes\""), QStringLiteral("R&D"), QStringLiteral("&&Co"),
                            QStringLiteral("Tom & Jerry & Co")};
    for (const QString &name : typed)
        model.addProject(ws, name.toStdString());
    for (int i = 1; i <= 495; ++i)
        model.addProject(ws, "Project " + std::to_string(1000 + i));
    loadScope(Mode::online);
    TimerScreen *screen = openScreen();
    const auto openMenu = [&] {
        press(screen, "projectButton");
        QMenu *menu = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        }));
        return menu;
    };
    const auto chosenName = [&] { return find<ProjectLabel>(screen, QStringLiteral("projectLabel"))->text(); };

    QMenu *menu = openMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 500);
    expectNamesShownAsTyped(menu, typed);
    expectMenuOnScreen(menu);
    expectKeysReachEveryEntry(menu);
    // The default project's entry carries a star after the name.
    const auto pickedAt = [&](QAction *action) { return shownMenuText(action->text()).startsWith(chosenName()); };
    QAction *last = menu->actions().back();
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
    EXPECT_TRUE(pickedAt(last)) << "picked with the keys: " << chosenName().toStdString();

    menu = openMenu();
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Home);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible() && !pickedAt(last); }));

    menu = openMenu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(wheelToLastEntry(menu));
    expectMenuOnScreen(menu);
    last = menu->actions().back();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(last).center());
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
    EXPECT_TRUE(pickedAt(last)) << "picked after the wheel: " << chosenName().toStdString();
}

} // namespace
