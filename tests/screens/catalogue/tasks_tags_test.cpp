/*
 * Tests the task and tag catalogue screens against a fake service, whose replies and faults are
 * set per route and whose recorded requests are read back. TasksTest and TagsTest extend the
 * list-screen fixture. Each test fills the model, opens an owner or member scope, shows the
 * screen, and then acts through buttons, keys, menus and dialogs. Before asserting, it waits on
 * the event loop for the screen to settle. The ticket texts are also checked directly as plain
 * functions. Routes are written as templates, so a reply set with respond and the requests read
 * with requestsOf name the same string.
 */
#include "projects_fixture.h"
#include "screens/catalogue/project_form_dialog.h"
#include "screens/catalogue/projects_screen.h"
#include "screens/catalogue/tags_screen.h"
#include "screens/catalogue/tasks_screen.h"
#include "screens/long_records.h"
#include "screens/screenshot_folder.h"
#include "support/focus_chain.h"
#include "widgets/swatch_row.h"

#include <QApplication>
#include <QComboBox>

using namespace corvane;
using namespace corvane::test;

namespace {

// Route the tasks screen uses to ask which ticket keys the project's entries carry. The member
// test expects it never to be requested in a member scope.
constexpr const char *kTicketKeys = "GET /workspaces/{w}/projects/{id}/ticket-keys";
// Route that turns the offered ticket keys into tasks and links their entries.
constexpr const char *kFromTickets = "POST /workspaces/{w}/projects/{id}/tasks/from-ticket-keys";

// Holds one TasksScreen for the website project, plus lookups by row name and row menu.
class TasksTest : public ListScreensTest {
protected:
    // Waits until loading ends, then gives the loop one more turn so widgets built after the load
    // exist before the test looks for them.
    TasksScreen *showTasks()
    {
        page = showPage(new TasksScreen(*scope, *scope->projectById(idOf(website))));
        waitUntil([&] { return !page->loading(); });
        QCoreApplication::processEvents();
        return page;
    }

    // Exact-name linear search that returns nullptr when the name is absent, so waits can poll for
    // a row to appear or vanish. Rows can be rebuilt after a change, so tests look a row up again
    // instead of keeping the pointer.
    TaskListRow *rowNamed(const QString &name)
    {
        for (TaskListRow *row : page->rows()) {
            if (row->task().name == name)
                return row;
        }
        return nullptr;
    }

    // Each call clicks the actions button again, so a test that needs the menu twice calls this
    // twice rather than reusing the first menu.
    QMenu *menuOf(TaskListRow *row)
    {
        row->actionsButton()->click();
        return row->findChild<QMenu *>(QStringLiteral("taskMenu"));
    }

    TasksScreen *page = nullptr;
};

// Covers the ticket card's question and the result line. The count is the sum of the keys'
// entries: 2 + 1 + 4 gives "7 entries". Only the first three keys are listed, with an ellipsis
// when there are more, and a total of 1 takes "entry has".
TEST(TicketTexts, TheQuestionAndTheResult)
{
    // Builds TicketKey values from literal key and count pairs to keep the table short.
    const auto keys = [](std::initializer_list<std::pair<const char *, int>> list) {
        std::vector<TicketKey> out;
        for (const auto &[key, count] : list)
            out.push_back({QString::fromLatin1(key), count});
        return out;
    };
    // Shared ending of every question; its leading ")" closes the list of keys.
    const QString tail = QStringLiteral(
        "). Create a task for each and link those entries? Descriptions that mix several things are left alone.");
    const std::pair<std::vector<TicketKey>, QString> questions[] = {
        {keys({{"WEB-1", 1}}), QStringLiteral("1 entry has a ticket number as the whole description (WEB-1") + tail},
        {keys({{"WEB-1", 1}, {"WEB-2", 1}}),
         QStringLiteral("2 entries have a ticket number as the whole description (WEB-1, WEB-2") + tail},
        {keys({{"A-1", 2}, {"A-2", 1}, {"A-3", 4}}),
         QStringLiteral("7 entries have a ticket number as the whole description (A-1, A-2, A-3") + tail},
        {keys({{"A-1", 1}, {"A-2", 1}, {"A-3", 1}, {"A-4", 1}}),
         QStringLiteral("4 entries have a ticket number as the whole description (A-1, A-2, A-3…") + tail},
    };
    for (const auto &[list, text] : questions)
        EXPECT_EQ(ticketCardText(list), text);

    // Each pair reads as entries linked, then tasks created, as {5, 2} shows. Only a count of 1 is
    // singular; zero reads as plural.
    const std::pair<TicketTaskResult, const char *> results[] = {
        {{1, 1}, "Created 1 task and linked 1 entry."},
        {{5, 2}, "Created 2 tasks and linked 5 entries."},
        {{0, 0}, "Created 0 tasks and linked 0 entries."},
    };
    for (const auto &[result, text] : results)
        EXPECT_EQ(ticketResultText(result), QString::fromUtf8(text));
}

// The reply gives 2 + 1 entries across two keys, so the card reads "3 entries have". After
// creating, the keys are cleared and the card goes, with exactly one POST sent.
TEST_F(TasksTest, AnOwnerCreatesTasksFromTicketNumbers)
{
    model.addTask(website, "Design");
    service->respond(kTicketKeys,
                     dev::Reply::json(200,
                                      R"([{"key": "WEB-12", "entry_count": 2}, {"key": "WEB-14", "entry_count": 1}])"));
    service->respond(kFromTickets, dev::Reply::json(200, R"({"tasks_created": 2, "entries_linked": 3})"));
    openScope();
    showTasks();
    // The count label is upper case and singular for one task.
    EXPECT_EQ(textOf(page, QStringLiteral("countText")), QStringLiteral("1 TASK"));
    ASSERT_EQ(page->ticketKeys().size(), 2u);
    EXPECT_TRUE(textOf(page, QStringLiteral("ticketText")).startsWith(QStringLiteral("3 entries have")));
    find<QPushButton>(page, QStringLiteral("createFromTicketsButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !page->creating(); }));
    EXPECT_EQ(messageShown(), QStringLiteral("Created 2 tasks and linked 3 entries."));
    EXPECT_TRUE(page->ticketKeys().empty());
    // The card is removed on a later turn of the loop than the one that cleared the keys, so this
    // waits instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return !find<QWidget>(page, QStringLiteral("ticketCard")); }));
    EXPECT_EQ(requestsOf(kFromTickets).size(), 1u);
}

// The tasks page under the keys: the bar's back button, the ticket card's
// button, the list's New task and each row's menu, as they read; the menu
// opens on Enter.
TEST_F(TasksTest, TabWalksTheBarTheTicketCardAndTheRowsMenu)
{
    model.addTask(website, "Design");
    // A single key is enough for the card, and its button, to join the Tab order.
    service->respond(kTicketKeys, dev::Reply::json(200, R"([{"key": "WEB-12", "entry_count": 2}])"));
    openScope();
    showTasks();
    ASSERT_EQ(page->ticketKeys().size(), 1u);
    // The list made after the load shows on a later turn of the loop.
    ASSERT_TRUE(waitUntil([&] {
        auto *button = find<QWidget>(page, QStringLiteral("actionsButton"));
        return button && button->isVisible();
    }));
    EXPECT_NO_FATAL_FAILURE(
        expectTabRound(page, {"backButton", "createFromTicketsButton", "newTaskButton", "actionsButton"}));
    // Tab focus reason gives the button the same focus a keyboard walk would.
    find<QWidget>(page, QStringLiteral("actionsButton"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The menu opens as a popup, so the wait watches the active popup. It is closed afterwards so
    // it does not outlive the test.
    ASSERT_TRUE(waitUntil([] {
        QWidget *menu = QApplication::activePopupWidget();
        return menu && menu->objectName() == QStringLiteral("taskMenu");
    }));
    QApplication::activePopupWidget()->close();
}

// No ticket-key reply is set; the test shows the member scope never asks. The menu has no Delete,
// and marking done flips the entry to "Mark as active" and adds the done pill.
TEST_F(TasksTest, AMemberNeverAsksForTicketKeysAndCannotDelete)
{
    model.addTask(website, "Design");
    openMemberScope();
    showTasks();
    EXPECT_TRUE(requestsOf(kTicketKeys).empty());
    TaskListRow *row = rowNamed(QStringLiteral("Design"));
    ASSERT_TRUE(row);
    EXPECT_EQ(menuTexts(menuOf(row)), (QStringList{"Rename", "Mark as done"}));
    menuEntry(menuOf(row), QStringLiteral("Mark as done"))->trigger();
    // The first rowNamed guards against a moment when the list is rebuilt and the row is missing.
    ASSERT_TRUE(waitUntil(
        [&] { return rowNamed(QStringLiteral("Design")) && rowNamed(QStringLiteral("Design"))->task().isDone; }));
    // Looked up again because the rebuilt list holds a new row for the same task.
    row = rowNamed(QStringLiteral("Design"));
    EXPECT_TRUE(row->findChild<QLabel *>(QStringLiteral("donePill")));
    EXPECT_EQ(menuTexts(menuOf(row)), (QStringList{"Rename", "Mark as active"}));
}

// Design holds one entry of 5,400,000 ms, that is 90 minutes, so it reads "1h 30m". Idle has none
// and gets only the plain question. The move target lists "No task" plus Build and Idle, which
// makes 3 items and leaves out the task being deleted. Choosing Build sends its id in the DELETE
// body.
TEST_F(TasksTest, DeletingATaskWithTimeOffersMarkDoneOrMove)
{
    const std::string design = model.addTask(website, "Design");
    const std::string build = model.addTask(website, "Build");
    model.addTask(website, "Idle");
    const std::int64_t start = model.now() - 5 * kHour;
    const std::string entry = model.addEntry(ws, user, website, start, start + 5'400'000, "Mockups");
    model.editRecord(entry, {{"task_uuid", design}});
    // An empty key list keeps the ticket card off this screen.
    service->respond(kTicketKeys, dev::Reply::json(200, "[]"));
    openScope();
    showTasks();
    TaskListRow *row = rowNamed(QStringLiteral("Design"));
    ASSERT_TRUE(row);
    EXPECT_EQ(textOf(row, QStringLiteral("taskEntries")), QStringLiteral("1 entry"));

    // Without entries: the plain question, never the move dialog.
    spawn(page->remove(rowNamed(QStringLiteral("Idle"))->task()));
    ModalDialog *plain = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(textOf(plain, QStringLiteral("confirmMessage")), QStringLiteral("\"Idle\" will be deleted."));
    EXPECT_FALSE(shownDialog(QStringLiteral("deleteTaskDialog")));
    // Dismissing ends the first removal without a request, so the next one starts with no dialog
    // up.
    plain->dismiss();

    spawn(page->remove(row->task()));
    auto *dialog = static_cast<DeleteTaskDialog *>(waitForDialog(QStringLiteral("deleteTaskDialog")));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(textOf(dialog, QStringLiteral("deleteTaskMessage")),
              QStringLiteral("\"Design\" has 1 time entry (1h 30m). Mark it as done to keep them, or move them before "
                             "deleting the task."));
    QComboBox *target = dialog->targetBox();
    ASSERT_EQ(target->count(), 3);
    EXPECT_EQ(target->itemText(0), QStringLiteral("No task"));
    EXPECT_EQ(dialog->selectedId(), -1);
    target->setCurrentIndex(target->findText(QStringLiteral("Build")));
    find<QPushButton>(dialog, QStringLiteral("moveAndDeleteButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return requestsOf("DELETE /workspaces/{w}/tasks/{id}").size() == 1; }));
    const Json body = Json::parse(requestsOf("DELETE /workspaces/{w}/tasks/{id}").front().body);
    EXPECT_EQ(body, Json({{"move_entries_to_task_id", idOf(build)}}));
    ASSERT_TRUE(waitUntil([&] { return !rowNamed(QStringLiteral("Design")); }));
}

// Two one-hour entries read as "2 time entries (2h 00m)". Marking done sends a PATCH with status
// "done". With no other task, the second dialog offers only "No task", and moving sends a null
// task id.
TEST_F(TasksTest, TheOnlyTaskMovesItsEntriesToNoTaskOrIsMarkedDone)
{
    const std::string design = model.addTask(website, "Design");
    const std::int64_t start = model.now() - 5 * kHour;
    model.editRecord(model.addEntry(ws, user, website, start, start + kHour, "Mockups"), {{"task_uuid", design}});
    model.editRecord(model.addEntry(ws, user, website, start + kHour, start + 2 * kHour, "More"),
                     {{"task_uuid", design}});
    service->respond(kTicketKeys, dev::Reply::json(200, "[]"));
    openScope();
    showTasks();
    // Copied by value so it stays valid when the rows are rebuilt after the PATCH.
    const Task task = rowNamed(QStringLiteral("Design"))->task();

    spawn(page->remove(task));
    ModalDialog *dialog = waitForDialog(QStringLiteral("deleteTaskDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(
        textOf(dialog, QStringLiteral("deleteTaskMessage")).contains(QStringLiteral("has 2 time entries (2h 00m)")));
    find<QPushButton>(dialog, QStringLiteral("markDoneButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return requestsOf("PATCH /workspaces/{w}/tasks/{id}").size() == 1; }));
    EXPECT_EQ(Json::parse(requestsOf("PATCH /workspaces/{w}/tasks/{id}").front().body)["status"], "done");

    // A task already marked done still opens the move dialog when removed.
    spawn(page->remove(task));
    auto *second = static_cast<DeleteTaskDialog *>(waitForDialog(QStringLiteral("deleteTaskDialog")));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->targetBox()->count(), 1);
    find<QPushButton>(second, QStringLiteral("moveAndDeleteButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return requestsOf("DELETE /workspaces/{w}/tasks/{id}").size() == 1; }));
    EXPECT_EQ(Json::parse(requestsOf("DELETE /workspaces/{w}/tasks/{id}").front().body),
              Json({{"move_entries_to_task_id", nullptr}}));
}

// "  Design " trims to the current name, so no PATCH is sent. Blank text keeps the dialog open.
// Enter in the field saves, and " Review " is posted as "Review".
TEST_F(TasksTest, TheNameDialogTrimsRefusesEmptyAndRenamingToTheSameNameSendsNothing)
{
    model.addTask(website, "Design");
    service->respond(kTicketKeys, dev::Reply::json(200, "[]"));
    openScope();
    showTasks();
    const Task task = rowNamed(QStringLiteral("Design"))->task();

    spawn(page->rename(task));
    auto *dialog = static_cast<NameDialog *>(waitForDialog(QStringLiteral("nameDialog")));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("Design"));
    dialog->field()->setText(QStringLiteral("  Design "));
    dialog->save();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(QStringLiteral("nameDialog")); }));
    // One more turn of the loop, so a request that was going to be sent would show before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requestsOf("PATCH /workspaces/{w}/tasks/{id}").empty());

    spawn(page->newTask());
    dialog = static_cast<NameDialog *>(waitForDialog(QStringLiteral("nameDialog")));
    ASSERT_TRUE(dialog);
    dialog->field()->setText(QStringLiteral("   "));
    dialog->save();
    EXPECT_TRUE(dialog->isShown());
    dialog->field()->setText(QStringLiteral(" Review "));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rowNamed(QStringLiteral("Review")) != nullptr; }));
    EXPECT_EQ(Json::parse(requestsOf("POST /workspaces/{w}/projects/{id}/tasks").front().body)["name"], "Review");
    EXPECT_EQ(textOf(page, QStringLiteral("countText")), QStringLiteral("2 TASKS"));
}

// ensureTasks caches Design before Review exists. The new screen shows the cached row at once
// without its loading indicator, then picks up Review when its own load ends.
TEST_F(TasksTest, TasksLoadedEarlierShowAtOnceAndRefreshWhenTheLoadEnds)
{
    model.addTask(website, "Design");
    service->respond(kTicketKeys, dev::Reply::json(200, "[]"));
    openScope();
    await(scope->ensureTasks(idOf(website)));
    model.addTask(website, "Review");
    page = showPage(new TasksScreen(*scope, *scope->projectById(idOf(website))));
    EXPECT_TRUE(page->loading());
    EXPECT_FALSE(find<QWidget>(page, QStringLiteral("tasksLoading")));
    ASSERT_TRUE(rowNamed(QStringLiteral("Design")));
    EXPECT_FALSE(rowNamed(QStringLiteral("Review")));
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && rowNamed(QStringLiteral("Review")); }));
    EXPECT_EQ(textOf(page, QStringLiteral("countText")), QStringLiteral("2 TASKS"));
}

TEST_F(TasksTest, AFailedLoadShowsItsMessageAboveTheCard)
{
    // The first tasks GET fails with a 500 and a message, so the screen shows that text and still
    // draws the empty state beneath it.
    service->fault("GET /workspaces/{w}/projects/{id}/tasks", 1,
                   dev::Reply::json(500, R"({"message": "Tasks are unavailable."})"));
    openScope();
    showTasks();
    EXPECT_EQ(textOf(page, QStringLiteral("tasksError")), QStringLiteral("Tasks are unavailable."));
    EXPECT_EQ(textOf(page, QStringLiteral("emptyStateTitle")), QStringLiteral("No tasks yet"));
}

// Unlike showTasks, this does not wait for a load; the tests read rows right away or wait for them
// themselves.
class TagsTest : public ListScreensTest {
protected:
    TagsScreen *showTags()
    {
        page = showPage(new TagsScreen(*scope));
        return page;
    }

    TagsScreen *page = nullptr;
};

// A blank name is refused with "Name is required" and the dialog stays open. Enter saves the
// trimmed name with the first swatch's colour, and the count moves from "0 TAGS" to "1 TAG".
TEST_F(TagsTest, ANewTagNeedsANameAndStartsOnTheFirstColour)
{
    openScope();
    showTags();
    EXPECT_EQ(textOf(page, QStringLiteral("countText")), QStringLiteral("0 TAGS"));
    EXPECT_EQ(textOf(page, QStringLiteral("emptyStateMessage")),
              QStringLiteral("Tags describe kinds of work, like \"External call\". Add them here or from the timer."));
    find<QPushButton>(page, QStringLiteral("newTagButton"))->click();
    auto *dialog = static_cast<TagDialog *>(waitForDialog(QStringLiteral("tagDialog")));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->accessibleName(), QStringLiteral("New tag"));
    EXPECT_EQ(dialog->color(), QStringLiteral("#03A9F4"));
    EXPECT_TRUE(dialog->swatches()->swatch(0)->isSelected());
    dialog->nameField()->setText(QStringLiteral("  "));
    find<QPushButton>(dialog, QStringLiteral("saveButton"))->click();
    EXPECT_EQ(dialog->shownError(), QStringLiteral("Name is required"));
    EXPECT_TRUE(dialog->isShown());
    dialog->nameField()->setText(QStringLiteral(" External call "));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 1; }));
    const Json body = Json::parse(requestsOf("POST /workspaces/{w}/tags").front().body);
    EXPECT_EQ(body["name"], "External call");
    EXPECT_EQ(body["color"], "#03A9F4");
    EXPECT_EQ(textOf(page, QStringLiteral("countText")), QStringLiteral("1 TAG"));
}

// The tag dialog under the keys: Tab walks the name, the ten swatches and the
// buttons as they read; Space on a swatch chooses it and Enter there saves.
TEST_F(TagsTest, TheDialogIsWalkedChosenAndSavedWithTheKeys)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    openScope();
    showTags();
    find<QPushButton>(page, QStringLiteral("newTagButton"))->click();
    auto *dialog = static_cast<TagDialog *>(waitForDialog(QStringLiteral("tagDialog")));
    ASSERT_TRUE(dialog);
    // Expected order: the name, swatch_0 to swatch_9, then Cancel and Save, for 13 stops.
    QStringList round{"nameField"};
    for (int i = 0; i < 10; ++i)
        round << QStringLiteral("swatch_%1").arg(i);
    round << "cancelButton"
          << "saveButton";
    EXPECT_NO_FATAL_FAILURE(expectTabRound(dialog, round));

    dialog->nameField()->setText(QStringLiteral("Review"));
    dialog->nameField()->setFocus(Qt::TabFocusReason);
    // Five Tab presses from the name pass swatch_0 to swatch_3 and land on swatch_4.
    focusWalk(5);
    ASSERT_EQ(focusName(QApplication::focusWidget()), QStringLiteral("swatch_4"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(dialog->swatches()->swatch(4)->isSelected());
    EXPECT_TRUE(dialog->isShown()) << "Space only chooses";
    // Return on the chosen swatch saves, and the POST carries swatch 4's colour.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 1; }));
    const Json body = Json::parse(requestsOf("POST /workspaces/{w}/tags").front().body);
    EXPECT_EQ(body["name"], "Review");
    EXPECT_EQ(body["color"], "#F44336");
}

// Saving an unchanged tag still sends a PUT. The stored lower-case colour selects swatch 3 and
// goes back upper case.
TEST_F(TagsTest, EditingSendsAnUpdateEvenUnchangedAndOwnersDelete)
{
    model.addTag(ws, "Call", "#e91e63");
    openScope();
    showTags();
    ASSERT_EQ(page->rows().size(), 1u);
    TagListRow *row = page->rows().front();
    ASSERT_TRUE(row->deleteButton());
    row->editButton()->click();
    auto *dialog = static_cast<TagDialog *>(waitForDialog(QStringLiteral("tagDialog")));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->accessibleName(), QStringLiteral("Edit tag"));
    EXPECT_TRUE(dialog->swatches()->swatch(3)->isSelected());
    dialog->save();
    ASSERT_TRUE(waitUntil([&] { return requestsOf("PUT /workspaces/{w}/tags/{id}").size() == 1; }));
    const Json body = Json::parse(requestsOf("PUT /workspaces/{w}/tags/{id}").front().body);
    EXPECT_EQ(body["name"], "Call");
    EXPECT_EQ(body["color"], "#E91E63");

    // The list is rebuilt after the update, so the old row pointer is not used for the delete
    // click.
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 1 && page->rows().front() != row; }));
    page->rows().front()->deleteButton()->click();
    ModalDialog *ask = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_TRUE(ask);
    EXPECT_EQ(textOf(ask, QStringLiteral("confirmMessage")),
              QStringLiteral("\"Call\" will be removed from every entry that has it. The entries stay."));
    find<QPushButton>(ask, QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return page->rows().empty(); }));
}

// A tag's row is a Tab stop before its buttons: it shows the ring and opens
// the tag's dialog on Enter and on Space, as a click does.
TEST_F(TagsTest, ARowIsWalkedBeforeItsButtonsAndOpensOnTheKeys)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    model.addTag(ws, "Call");
    openScope();
    showTags();
    ASSERT_EQ(page->rows().size(), 1u);
    TagListRow *row = page->rows().front();
    // The row's own object name sits between New tag and its edit and delete buttons in the Tab
    // order.
    EXPECT_NO_FATAL_FAILURE(
        expectTabRound(page, {"newTagButton", row->objectName(), "editTagButton", "deleteTagButton"}));

    expectFocusRing(row);

    // Both keys must open the edit dialog. Each pass cancels it and waits for it to close, so the
    // next pass's wait cannot find the previous dialog.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, key);
        ModalDialog *dialog = waitForDialog(QStringLiteral("tagDialog"));
        ASSERT_TRUE(dialog) << key;
        EXPECT_EQ(dialog->accessibleName(), QStringLiteral("Edit tag"));
        find<QPushButton>(dialog, QStringLiteral("cancelButton"))->click();
        ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("tagDialog")) == nullptr; }));
    }
}

// A member scope builds no delete button, so deleteButton returns null, while the edit button
// stays.
TEST_F(TagsTest, AMemberEditsButHasNoDeleteButton)
{
    model.addTag(ws, "Call");
    openMemberScope();
    showTags();
    ASSERT_EQ(page->rows().size(), 1u);
    EXPECT_FALSE(page->rows().front()->deleteButton());
    EXPECT_TRUE(page->rows().front()->editButton());
}

// A project, its client, a task and a tag named in 10,000 characters: the
// projects, tasks and tags screens and the questions before a deletion lay
// out no more of a name than they show.
TEST_F(TasksTest, LongNamesAreMeasuredNoFurtherThanTheyShow)
{
    // The long records belong to this workspace, and the entry gives the task time, so removing it
    // opens the move dialog rather than the plain question.
    const LongRecords records(model, ws);
    records.addEntry(model, ws, user, model.now() - 2 * kHour, model.now() - kHour);
    openScope();
    expectShownTextsBounded(showPage(new ProjectsScreen(*scope)));

    page = showPage(new TasksScreen(*scope, *scope->projectById(idOf(records.project))));
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && !page->rows().empty(); }));
    expectShownTextsBounded(page);
    spawn(page->remove(page->rows().front()->task()));
    ModalDialog *dialog = waitForDialog(QStringLiteral("deleteTaskDialog"));
    ASSERT_TRUE(dialog);
    expectShownTextsBounded(dialog);
    dialog->dismiss();

    auto *tags = showPage(new TagsScreen(*scope));
    expectShownTextsBounded(tags);
    // The owner scope gives the tags screen a delete button, which opens the confirm question for
    // the long tag name.
    find<QAbstractButton>(tags, QStringLiteral("deleteTagButton"))->click();
    ModalDialog *question = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_TRUE(question);
    expectShownTextsBounded(question);
    question->dismiss();
}

} // namespace
