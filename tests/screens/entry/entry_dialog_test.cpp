/*
 * Tests the time entry form dialog and the overlap-aware save path beneath it. EntryDialogTest
 * opens the form over a shown window through a coroutine that sets a closed flag when
 * showTimeEntryForm returns, so tests wait on that flag. Parameterised cases run in both online
 * and offline modes. The expectations assume the fixture clock reads 12:00 London time on 7 March
 * 2024, when London is on GMT. SaveRoadTest drives saveCheckingOverlaps directly, with a fake save
 * that records each OverlapCheck it is given and can throw OverlapException.
 */
#include "api/api_exception.h"
#include "screens/entry/overlap_prompt.h"
#include "screens/entry/time_entry_form_dialog.h"
#include "screens/long_records.h"
#include "screens/tracker_fixture.h"
#include "support/focus_chain.h"
#include "utils/async.h"
#include "widgets/picker_field.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// Also serves the TEST_F cases here, which never call GetParam and load a fixed mode.
class EntryDialogTest : public TrackerTest, public ::testing::WithParamInterface<Mode> {
protected:
    // Opens the dialog over a shown window and returns it.
    TimeEntryFormDialog *openDialog(TimeEntryFormDialog::Options options = {})
    {
        // The host window is made once per test and reused, so tests that open several dialogs
        // share it.
        if (!context) {
            auto w = std::make_unique<QWidget>();
            context = show(std::move(w), QSize(560, 820));
        }
        // Cleared before each open, so a wait on closed reflects only the dialog opened now.
        closed = false;
        // The form is already shown when spawn returns, which is why it can be looked up right
        // away.
        spawn(runDialog(context, scope.get(), clock(), std::move(options), &closed));
        auto *dialog = static_cast<TimeEntryFormDialog *>(shownDialog(QStringLiteral("timeEntryForm")));
        EXPECT_TRUE(dialog);
        return dialog;
    }

    // The flag is set after the form returns, whatever it returned, so tests can wait for the
    // dialog to end.
    static QCoro::Task<> runDialog(QWidget *context, WorkspaceScope *scope, Clock clock,
                                   TimeEntryFormDialog::Options options, bool *closed)
    {
        co_await showTimeEntryForm(context, *scope, std::move(clock), std::move(options));
        *closed = true;
    }

    void save(TimeEntryFormDialog *dialog) { find<QPushButton>(dialog, QStringLiteral("formSave"))->click(); }

    // Records a failure naming the description but returns a default entry, so the calling test
    // carries on and fails on the fields instead.
    TimeEntry loadedEntry(const QString &description)
    {
        const std::optional<TimeEntry> entry = entryNamed(description);
        EXPECT_TRUE(entry) << description.toStdString();
        return entry.value_or(TimeEntry{});
    }

    QWidget *context = nullptr;
    bool closed = false;
};

// With the default project marked completed, the form opens with no project. Save is refused
// locally, and nothing is posted.
TEST_F(EntryDialogTest, NoProjectIsRefusedBeforeSaving)
{
    model.editRecord(website, Json{{"status", "completed"}});
    loadScope(Mode::online);
    TimeEntryFormDialog *dialog = openDialog();
    EXPECT_FALSE(dialog->project());
    save(dialog);
    EXPECT_EQ(textOf(dialog, QStringLiteral("formError")), QStringLiteral("Choose a project."));
    EXPECT_TRUE(dialog->isShown());
    EXPECT_TRUE(requestsLike("POST /workspaces/{w}/time-entries").empty());
}

// The dialog under the keys: Close, the date and times, the description, the
// pickers' fields and the buttons, as they read; a field opens its picker on
// Enter as on Space, and shows the focus ring.
TEST_F(EntryDialogTest, TabWalksTheFormAsItReadsAndAFieldOpensOnEnter)
{
    loadScope(Mode::online);
    TimeEntryFormDialog *dialog = openDialog();
    QStringList round{"formClose", "dateField", "startField", "endField", "formDescription", "projectField"};
    // The task field is a Tab stop only while it is enabled, so it joins the expected round only
    // then.
    if (find<QWidget>(dialog, QStringLiteral("taskField"))->isEnabled())
        round << "taskField";
    round << "tagsField"
          << "formSave"
          << "formCancel";
    EXPECT_NO_FATAL_FAILURE(expectTabRound(dialog, round));

    auto *tags = find<QWidget>(dialog, QStringLiteral("tagsField"));
    expectFocusRing(tags);
    // Return on a picker field opens its search picker and leaves the form shown.
    QTest::keyClick(tags, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("searchPicker")) != nullptr; }));
    EXPECT_TRUE(dialog->isShown()) << "Enter on a field opens it, it does not save";
}

// A new entry opens one hour ago to now with the default project.
TEST_F(EntryDialogTest, NewEntryOpensOnTheLastHour)
{
    loadScope(Mode::online);
    TimeEntryFormDialog *dialog = openDialog();
    EXPECT_EQ(textOf(dialog, QStringLiteral("formTitle")), QStringLiteral("New time entry"));
    EXPECT_EQ(dialog->date(), QDate(2024, 3, 7));
    EXPECT_EQ(dialog->startTime(), QTime(11, 0));
    EXPECT_EQ(dialog->endTime(), QTime(12, 0));
    ASSERT_TRUE(dialog->project());
    EXPECT_EQ(dialog->project()->id, projectId());
    EXPECT_EQ(textOf(dialog, QStringLiteral("formDuration")), QStringLiteral("1h 00m"));
}

// 23:00 to 01:00 on 5 March puts the end before the start, so the end moves to 6 March 01:00 and
// the duration reads "2h 00m". The description is saved trimmed.
TEST_P(EntryDialogTest, TypedEndBeforeStartEndsNextDay)
{
    loadScope(GetParam());
    TimeEntryFormDialog *dialog = openDialog();
    dialog->setDate(QDate(2024, 3, 5));
    dialog->setStartTime(QTime(23, 0));
    dialog->setEndTime(QTime(1, 0));
    find<QPlainTextEdit>(dialog, QStringLiteral("formDescription"))->setPlainText(QStringLiteral("  Late shift "));
    EXPECT_EQ(textOf(dialog, QStringLiteral("formDuration")), QStringLiteral("2h 00m"));
    save(dialog);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    const TimeEntry saved = loadedEntry(QStringLiteral("Late shift"));
    EXPECT_EQ(saved.startedAt.ms, london(2024, 3, 5, 23, 0));
    EXPECT_EQ(saved.endedAt->ms, london(2024, 3, 6, 1, 0));
}

struct UntouchedCase {
    const char *name;
    std::int64_t start;
    std::int64_t end;
};

// Saving without typing a date or time sends the entry's own instants: the
// seconds stay, a span across midnight stays, and so does an entry across the
// hour that the autumn change shows twice (01:50 BST to 01:20 GMT).
TEST_P(EntryDialogTest, UntouchedSaveKeepsTheEntryInstants)
{
    // Each case's start and end are exact millisecond instants, and the save must return them
    // unchanged.
    const UntouchedCase cases[] = {
        {"seconds", london(2024, 3, 6, 10, 0, 17, 250), london(2024, 3, 6, 10, 45, 42, 500)},
        {"same minute", london(2024, 3, 6, 14, 5, 10), london(2024, 3, 6, 14, 5, 50)},
        {"across midnight", london(2024, 3, 4, 22, 30), london(2024, 3, 5, 2, 15)},
        {"fall-back hour", 1729990200000 /* 00:50Z */, 1729992000000 /* 01:20Z */},
    };
    // Added before loadScope so the scope loads all four entries.
    for (const UntouchedCase &c : cases)
        model.addEntry(ws, user, website, c.start, c.end, c.name);
    loadScope(GetParam());
    for (const UntouchedCase &c : cases) {
        SCOPED_TRACE(c.name);
        TimeEntryFormDialog::Options options;
        options.entry = loadedEntry(QString::fromLatin1(c.name));
        TimeEntryFormDialog *dialog = openDialog(options);
        EXPECT_EQ(textOf(dialog, QStringLiteral("formTitle")), QStringLiteral("Time entry"));
        find<QPlainTextEdit>(dialog, QStringLiteral("formDescription"))
            ->setPlainText(QString::fromLatin1(c.name) + QStringLiteral(" edited"));
        save(dialog);
        ASSERT_TRUE(waitUntil([&] { return closed; }));
        const TimeEntry saved = loadedEntry(QString::fromLatin1(c.name) + QStringLiteral(" edited"));
        EXPECT_EQ(saved.startedAt.ms, c.start);
        ASSERT_TRUE(saved.endedAt);
        EXPECT_EQ(saved.endedAt->ms, c.end);
    }
    // PUTs come back in case order. In March London is on GMT, so 10:00:17.250 local is sent as
    // "10:00:17.250Z" with its milliseconds kept.
    if (GetParam() == Mode::online) {
        const auto puts = requestsOf("PUT /workspaces/{w}/time-entries/{id}");
        ASSERT_EQ(puts.size(), std::size(cases));
        EXPECT_EQ(Json::parse(puts[0].body)["started_at"], "2024-03-06T10:00:17.250Z");
        EXPECT_EQ(Json::parse(puts[0].body)["ended_at"], "2024-03-06T10:45:42.500Z");
        EXPECT_EQ(Json::parse(puts[3].body)["started_at"], "2024-10-27T00:50:00.000Z");
        EXPECT_EQ(Json::parse(puts[3].body)["ended_at"], "2024-10-27T01:20:00.000Z");
    }
}

// Typing one time rebuilds only that one; the other keeps its instant.
TEST_F(EntryDialogTest, TypedStartKeepsTheUntouchedEnd)
{
    // Typing 9:30 rebuilds only the start; the end keeps its seconds. A start of 11:00 lands after
    // that kept end, so it is refused, and no PUT is sent.
    const std::int64_t end = london(2024, 3, 6, 10, 45, 42);
    model.addEntry(ws, user, website, london(2024, 3, 6, 10, 0, 17), end, "Meeting");
    loadScope(Mode::online);
    TimeEntryFormDialog::Options options;
    options.entry = loadedEntry(QStringLiteral("Meeting"));
    TimeEntryFormDialog *dialog = openDialog(options);
    dialog->setStartTime(QTime(9, 30));
    EXPECT_EQ(dialog->startedAt().ms, london(2024, 3, 6, 9, 30));
    EXPECT_EQ(dialog->endedAt().ms, end);
    // A typed start after the kept end is refused, not rolled over.
    dialog->setStartTime(QTime(11, 0));
    save(dialog);
    EXPECT_EQ(textOf(dialog, QStringLiteral("formError")), QStringLiteral("End time must be after start time."));
    EXPECT_TRUE(requestsLike("PUT ").empty());
}

TEST_F(EntryDialogTest, RefusedOverlapAsksThenSavesWithAllow)
{
    // The loaded scope does not know these entries, so no prompt comes first. The POST goes with
    // "reject", the service refuses it naming both entries, and confirming resends with "allow".
    loadScope(Mode::online);
    // Made after the load, so only the service knows them.
    model.addEntry(ws, user, website, london(2024, 3, 6, 9, 0), london(2024, 3, 6, 10, 0), "First");
    model.addEntry(ws, user, website, london(2024, 3, 6, 10, 30), london(2024, 3, 6, 11, 30), "Second");
    TimeEntryFormDialog *dialog = openDialog();
    dialog->setDate(QDate(2024, 3, 6));
    dialog->setStartTime(QTime(9, 30));
    dialog->setEndTime(QTime(11, 0));
    save(dialog);
    ModalDialog *prompt = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (prompt = shownDialog(QStringLiteral("overlapDialog"))); }));
    EXPECT_EQ(textOf(prompt, QStringLiteral("overlapTitle")), QStringLiteral("This overlaps 2 entries"));
    EXPECT_EQ(prompt->findChildren<QLabel *>(QStringLiteral("overlapTimes")).size(), 2);
    find<QPushButton>(prompt, QStringLiteral("overlapConfirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    const auto posts = requestsOf("POST /workspaces/{w}/time-entries");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Json::parse(posts[0].body)["overlap"], "reject");
    EXPECT_EQ(Json::parse(posts[1].body)["overlap"], "allow");
    EXPECT_EQ(Json::parse(posts[1].body)["started_at"], "2024-03-06T09:30:00.000Z");
}

// The running entry also listed among the entries is one overlap, not two;
// declining keeps the dialog open and saves nothing.
TEST_P(EntryDialogTest, KnownOverlapWithTheRunningEntryCountsOnce)
{
    // The running entry started 30 minutes ago, so the default 11:00–12:00 entry overlaps it. The
    // prompt comes from known entries before any POST, so cancelling leaves no request at all.
    model.addEntry(ws, user, website, now - 30 * kMinute, std::nullopt, "Running");
    loadScope(GetParam());
    ASSERT_TRUE(scope->runningTimer());
    TimeEntryFormDialog *dialog = openDialog();
    save(dialog);
    ModalDialog *prompt = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (prompt = shownDialog(QStringLiteral("overlapDialog"))); }));
    EXPECT_EQ(textOf(prompt, QStringLiteral("overlapTitle")), QStringLiteral("This overlaps another entry"));
    find<QPushButton>(prompt, QStringLiteral("overlapCancel"))->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    EXPECT_TRUE(dialog->isShown());
    EXPECT_FALSE(closed);
    EXPECT_TRUE(requestsLike("POST /workspaces/{w}/time-entries").empty());
}

// Giving the running entry an end in the dialog finishes it: the scope no
// longer holds a running timer.
TEST_P(EntryDialogTest, EditingTheRunningEntryToEndStopsTheTimer)
{
    // The running entry's end defaults to now, 12:00. Setting it to 11:30 and saving ends the
    // entry and clears the scope's running timer.
    model.addEntry(ws, user, website, now - 2 * kHour, std::nullopt, "Running");
    loadScope(GetParam());
    ASSERT_TRUE(scope->runningTimer());
    TimeEntryFormDialog::Options options;
    options.entry = *scope->runningTimer();
    TimeEntryFormDialog *dialog = openDialog(options);
    EXPECT_EQ(dialog->endTime(), QTime(12, 0));
    dialog->setEndTime(QTime(11, 30));
    save(dialog);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    ASSERT_TRUE(waitUntil([&] { return !scope->runningTimer(); }));
    const TimeEntry ended = loadedEntry(QStringLiteral("Running"));
    ASSERT_TRUE(ended.endedAt);
    EXPECT_EQ(ended.endedAt->ms, london(2024, 3, 7, 11, 30));
}

TEST_F(EntryDialogTest, SaveFailureKeepsTheDialogWithTheMessage)
{
    loadScope(Mode::online);
    // The first POST fails with a 500 and a message. The form shows that message and stays open.
    service->fault("POST /workspaces/{w}/time-entries", 1,
                   dev::Reply::json(500, R"({"message":"Database unavailable","code":"server"})"));
    TimeEntryFormDialog *dialog = openDialog();
    save(dialog);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy() && dialog->error(); }));
    EXPECT_EQ(textOf(dialog, QStringLiteral("formError")), QStringLiteral("Database unavailable"));
    EXPECT_TRUE(dialog->isShown());
}

// The home can replace its scope while a dialog is open (a sign-in asked for
// mid-session): the dialog goes with the scope instead of staying up over
// nothing, where its pickers and Save had no workspace left.
TEST_F(EntryDialogTest, TheDialogClosesWithItsWorkspace)
{
    model.addEntry(ws, user, website, now - 2 * kHour, now - kHour, "Earlier");
    loadScope(Mode::offline);
    TimeEntryFormDialog::Options options;
    options.entry = loadedEntry(QStringLiteral("Earlier"));
    // QPointer, because the dialog may be deleted once the scope it belongs to is disposed.
    QPointer<TimeEntryFormDialog> dialog = openDialog(std::move(options));
    ASSERT_TRUE(dialog);
    scope->dispose();
    scope.reset();
    EXPECT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(!dialog || !dialog->isShown());
}

// An entry made here whose form stays open while it syncs: the list then
// holds it by the service's id, and each way of leaving the form acts on
// that entry, which overlaps nothing but itself.
TEST_F(EntryDialogTest, AFormOpenWhileItsEntrySyncsActsOnTheSyncedEntry)
{
    // Each case creates an entry offline with a negative id and opens its form, then syncs so the
    // scope lists the entry under a positive service id. Retiming by five minutes overlaps only
    // the entry's own old times, so no overlap prompt is expected.
    enum class Action { describe, retime, remove };
    struct Case {
        const char *name;
        Action action;
        int hour;
    };
    loadScope(Mode::offline);
    SyncEngine &engine = *feed->engine();
    for (const Case c : {Case{"new description", Action::describe, 8}, Case{"new times", Action::retime, 9},
                         Case{"delete", Action::remove, 10}}) {
        SCOPED_TRACE(c.name);
        const QString typed = QStringLiteral("Typed ") + QString::fromLatin1(c.name);
        const TimeEntryFields fields = TimeEntryFields{}
                                           .withDescription(typed)
                                           .withStartedAt(Instant::fromMs(london(2024, 3, 7, c.hour, 0)))
                                           .withEndedAt(Instant::fromMs(london(2024, 3, 7, c.hour, 10)))
                                           .withProjectId(projectId());
        const TimeEntry local = await(scope->createTimeEntry(fields));
        ASSERT_LT(local.id, 0);
        TimeEntryFormDialog::Options options;
        options.entry = local;
        TimeEntryFormDialog *dialog = openDialog(options);

        // The sync runs while the form is open. The scope then reloads, and the form's entry has a
        // new id in the list.
        await(engine.syncNow());
        ASSERT_EQ(engine.status().label(), QStringLiteral("All synced"));
        ASSERT_TRUE(waitUntil([&] { return !scope->reloading(); }));
        const TimeEntry synced = loadedEntry(typed);
        ASSERT_GT(synced.id, 0);

        if (c.action == Action::remove) {
            find<QPushButton>(dialog, QStringLiteral("formDelete"))->click();
            ModalDialog *confirm = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog(QStringLiteral("confirmDialog"))); }));
            find<QPushButton>(confirm, QStringLiteral("confirmButton"))->click();
        } else {
            find<QPlainTextEdit>(dialog, QStringLiteral("formDescription"))->setPlainText(typed + QStringLiteral(" 2"));
            // Five minutes later: over the entry's own old times.
            if (c.action == Action::retime) {
                dialog->setStartTime(QTime(c.hour, 5));
                dialog->setEndTime(QTime(c.hour, 15));
            }
            save(dialog);
        }
        ASSERT_TRUE(waitUntil([&] { return closed || shownDialog(QStringLiteral("overlapDialog")); }));
        ModalDialog *prompt = shownDialog(QStringLiteral("overlapDialog"));
        EXPECT_FALSE(prompt) << "the entry overlaps itself";
        // Dismissed only so that a failing case still ends and the loop goes on.
        if (prompt)
            prompt->dismiss();
        ASSERT_TRUE(waitUntil([&] { return closed; }));
        // The second sync pushes the form's change or delete to the model, so the model's records
        // can be checked.
        await(engine.syncNow());
        const Json held = model.workspaceRecords(ws)["time_entries"];
        if (c.action == Action::remove) {
            EXPECT_FALSE(entryNamed(typed));
            EXPECT_FALSE(std::any_of(held.begin(), held.end(), [&](const Json &e) { return e["id"] == synced.id; }));
            continue;
        }
        const std::optional<TimeEntry> saved = entryNamed(typed + QStringLiteral(" 2"));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->id, synced.id);
        // Only the retime case moves the start, to minute 5; the others keep minute 0.
        EXPECT_EQ(saved->startedAt.ms, london(2024, 3, 7, c.hour, c.action == Action::retime ? 5 : 0));
        EXPECT_FALSE(entryNamed(typed)) << "one entry, edited";
    }
}

// A tag and a task made here, on an entry whose form stays open while they
// sync: the form goes on naming them once the scope lists them by the
// service's ids.
TEST_F(EntryDialogTest, AFormFollowsItsTagAndTaskOnceTheySync)
{
    // The tag, task and entry are all made offline with negative ids. After the sync the tag's old
    // id no longer resolves, yet after an edit the form is expected to keep naming both and to
    // hold their positive ids when it saves.
    loadScope(Mode::offline);
    SyncEngine &engine = *feed->engine();
    const Tag tag = await(scope->createTag(QStringLiteral("Client call")));
    const Task task = await(scope->createTask(projectId(), QStringLiteral("Planning")));
    ASSERT_LT(tag.id, 0);
    ASSERT_LT(task.id, 0);
    const TimeEntry local = await(scope->createTimeEntry(TimeEntryFields{}
                                                             .withDescription(QStringLiteral("Call"))
                                                             .withStartedAt(Instant::fromMs(london(2024, 3, 7, 9, 0)))
                                                             .withEndedAt(Instant::fromMs(london(2024, 3, 7, 9, 30)))
                                                             .withProjectId(projectId())
                                                             .withTaskId(task.id)
                                                             .withTagIds({tag.id})));
    // As the task picker leaves it: the project's tasks loaded.
    await(scope->ensureTasks(projectId()));
    TimeEntryFormDialog::Options options;
    options.entry = local;
    TimeEntryFormDialog *dialog = openDialog(options);
    const auto shown = [&](const char *field) {
        return find<PickerField>(dialog, QString::fromLatin1(field))->shownText();
    };
    EXPECT_EQ(shown("tagsField"), QStringLiteral("Client call"));
    EXPECT_EQ(shown("taskField"), QStringLiteral("Planning"));

    await(engine.syncNow());
    ASSERT_TRUE(waitUntil([&] { return !scope->reloading(); }));
    ASSERT_FALSE(scope->tagById(tag.id));
    dialog->setStartTime(QTime(9, 5));
    EXPECT_TRUE(waitUntil([&] { return shown("tagsField") == QStringLiteral("Client call"); }))
        << shown("tagsField").toStdString();
    EXPECT_EQ(shown("taskField"), QStringLiteral("Planning"));
    ASSERT_TRUE(dialog->task());
    EXPECT_GT(dialog->task()->id, 0);
    ASSERT_EQ(dialog->tagIds().size(), 1u);
    EXPECT_GT(dialog->tagIds().front(), 0);
    save(dialog);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    const TimeEntry saved = loadedEntry(QStringLiteral("Call"));
    ASSERT_EQ(saved.tags.size(), 1u);
    EXPECT_GT(saved.tags.front().id, 0);
    ASSERT_TRUE(saved.task);
    EXPECT_GT(saved.task->id, 0);
}

// The lambda gives the two modes readable names in the parameterised test names.
INSTANTIATE_TEST_SUITE_P(Modes, EntryDialogTest, ::testing::Values(Mode::online, Mode::offline),
                         [](const auto &info) { return info.param == Mode::online ? "online" : "offline"; });

// The save road on its own: what it asks and how often it saves.
class SaveRoadTest : public TrackerTest {
protected:
    SaveRoadTest() { context = show(std::make_unique<QWidget>(), QSize(560, 820)); }

    // One-hour entry carrying only an id, a start and a project name, which is enough for the
    // prompt's list.
    static TimeEntry entryAt(std::int64_t id, std::int64_t start)
    {
        TimeEntry e;
        e.id = id;
        e.startedAt = Instant::fromMs(start);
        e.endedAt = Instant::fromMs(start + kHour);
        e.project.edit().name = QStringLiteral("Website");
        return e;
    }

    QWidget *context;
    std::vector<OverlapCheck> calls;
    std::optional<bool> result;
};

// The fake save records every check it is given. It throws the refusal only on a "reject" check
// with a non-empty refusal list. The road's final answer is stored so the test can wait on it.
QCoro::Task<> runRoad(QWidget *context, std::vector<TimeEntry> overlaps, std::vector<OverlapCheck> *calls,
                      std::vector<TimeEntry> refusal, std::optional<bool> *result)
{
    std::function<QCoro::Task<>(OverlapCheck)> save = [calls, refusal](OverlapCheck check) -> QCoro::Task<> {
        calls->push_back(check);
        if (check == OverlapCheck::reject && !refusal.empty())
            throw OverlapException(QStringLiteral("Overlap"), refusal);
        co_return;
    };
    const bool saved = co_await saveCheckingOverlaps(context, std::move(overlaps), std::move(save));
    *result = saved;
}

// Seven known overlaps: the prompt lists five and adds "and 2 more". The first entry starts at now
// minus 2 hours, which is 10:00 today. Cancelling returns false before any save call.
TEST_F(SaveRoadTest, SevenKnownOverlapsListFiveAndCancelSavesNothing)
{
    std::vector<TimeEntry> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(entryAt(i + 1, now - (i + 2) * kHour));
    spawn(runRoad(context, seven, &calls, {}, &result));
    ModalDialog *prompt = shownDialog(QStringLiteral("overlapDialog"));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(textOf(prompt, QStringLiteral("overlapTitle")), QStringLiteral("This overlaps 7 entries"));
    EXPECT_EQ(prompt->findChildren<QLabel *>(QStringLiteral("overlapTimes")).size(), 5);
    EXPECT_EQ(textOf(prompt, QStringLiteral("overlapMore")), QStringLiteral("and 2 more"));
    EXPECT_EQ(prompt->findChildren<QLabel *>(QStringLiteral("overlapTimes")).front()->text(),
              QStringLiteral("Today, 10:00 – 11:00"));
    find<QPushButton>(prompt, QStringLiteral("overlapCancel"))->click();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_TRUE(calls.empty());
}

// The hidden context makes the road save once with "reject". When that save is refused, no prompt
// appears and the result is false.
TEST_F(SaveRoadTest, RefusalAfterTheViewClosedAsksNothing)
{
    context->hide();
    spawn(runRoad(context, {}, &calls, {entryAt(1, now - kHour)}, &result));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(calls, std::vector<OverlapCheck>{OverlapCheck::reject});
    EXPECT_FALSE(shownDialog(QStringLiteral("overlapDialog")));
}

// With no known overlaps and no refusal, the road saves once with "reject" and returns true.
TEST_F(SaveRoadTest, AcceptedFirstSaveAsksNothing)
{
    spawn(runRoad(context, {}, &calls, {}, &result));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_EQ(calls, std::vector<OverlapCheck>{OverlapCheck::reject});
}

// The form of an entry described in 200,000 characters, with names of 10,000:
// its field edits the whole description; nothing else lays out more of a
// text than it shows.
TEST_F(EntryDialogTest, LongTextsAreMeasuredNoFurtherThanTheyShow)
{
    // The 200,000-character description must reach the field whole, while every other label is
    // expected to lay out only what it shows.
    const LongRecords records(model, ws);
    records.addEntry(model, ws, user, now - 2 * kHour, now - kHour);
    loadScope(Mode::offline);
    TimeEntryFormDialog::Options options;
    options.entry = loadedEntry(LongRecords::description);
    TimeEntryFormDialog *dialog = openDialog(std::move(options));
    ASSERT_TRUE(dialog);
    expectShownTextsBounded(dialog);
    EXPECT_TRUE(find<QPlainTextEdit>(dialog, QStringLiteral("formDescription"))->toPlainText() ==
                LongRecords::description);
    dialog->dismiss();
}

} // namespace
