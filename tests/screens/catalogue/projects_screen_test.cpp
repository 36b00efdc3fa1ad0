/*
 * Tests the projects tab of a loaded workspace. ProjectsScreen is shown as a navigator root over
 * the fixture's scope, so openScope must come before showScreen. rowOf finds a row by comparing
 * each row's project id with the dev model's id for a uuid. It keeps that id after the first
 * lookup, so a row can still be looked for after its record is gone. Tests cover the keyboard
 * order, the completed group, the per-role menu, the row layout, the fixed-price progress text,
 * delete confirmation, refused actions, the tasks page, the empty state, and the list staying
 * visible while it is rebuilt.
 */
#include "projects_fixture.h"
#include "screens/catalogue/projects_screen.h"
#include "screens/catalogue/tasks_screen.h"
#include "screens/screenshot_folder.h"
#include "support/focus_chain.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "widgets/elided_label.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <map>

using namespace corvane;
using namespace corvane::test;

namespace {

class ProjectsScreenTest : public ListScreensTest {
protected:
    // Stores the screen for rowOf. It dereferences the scope, so it needs openScope first.
    ProjectsScreen *showScreen()
    {
        screen = showPage(new ProjectsScreen(*scope));
        return screen;
    }

    // Returns null when no row carries the project's id, which is how tests detect a deleted or
    // not-yet-built row.
    ProjectListRow *rowOf(const std::string &uuid)
    {
        // Ids are kept, so a deleted project's row can be looked for.
        auto [it, added] = ids.try_emplace(uuid, 0);
        // try_emplace inserts 0 only on the first lookup of a uuid, so the model is read once per
        // uuid.
        if (added)
            it->second = idOf(uuid);
        // The rows include those inside the collapsed completed group, so a hidden row is still
        // found.
        for (ProjectListRow *row : screen->rows()) {
            if (row->project().id == it->second)
                return row;
        }
        return nullptr;
    }

    ProjectsScreen *screen = nullptr;
    std::map<std::string, std::int64_t> ids;
};

// The projects tab under the keys: Tab walks the header's button, each row's
// buttons and the completed group's title as they read; the title shows the
// focus ring (no tinted box) and opens on Enter.
TEST_F(ProjectsScreenTest, TabWalksTheRowsAndTheCompletedGroupOpensOnEnter)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    // The completed project makes the completed group and its header exist for the tab round.
    const std::string old = model.addProject(ws, "Old site", 30);
    model.editRecord(old, {{"status", "completed"}});
    openScope();
    showScreen();
    // The expected round is the new-project button, then the row itself, then the row's focusable
    // children in order, then the group header.
    QStringList round{"newProjectButton", focusName(rowOf(website))};
    for (QWidget *w : focusOrderOf(rowOf(website)))
        round << focusName(w);
    round << "completedHeader";
    EXPECT_GE(round.size(), 3);
    EXPECT_NO_FATAL_FAILURE(expectTabRound(screen, round));

    auto *header = find<QPushButton>(screen, QStringLiteral("completedHeader"));
    expectFocusRing(header);
    // Return on the focused header expands the group, just as a click does.
    QTest::keyClick(header, Qt::Key_Return);
    EXPECT_TRUE(screen->completedGroup()->isExpanded());

    // A row opens its form on Enter, as a click does.
    rowOf(website)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rowOf(website), Qt::Key_Return);
    EXPECT_TRUE(waitForDialog(QStringLiteral("projectFormDialog")));
}

TEST_F(ProjectsScreenTest, TheHeaderCountsCompletedProjectsWhichStartCollapsed)
{
    const std::string app = model.addProject(ws, "Mobile app", 60);
    const std::string old = model.addProject(ws, "Old site", 30);
    model.editRecord(old, {{"status", "completed"}});
    openScope();
    showScreen();
    // Website plus the two added projects gives three, so the count includes the completed
    // project.
    EXPECT_EQ(textOf(screen, QStringLiteral("countText")), QStringLiteral("3 PROJECTS"));
    CompletedGroup *group = screen->completedGroup();
    ASSERT_TRUE(group);
    // The group title counts only completed projects.
    EXPECT_EQ(group->title(), QStringLiteral("Completed (1)"));
    EXPECT_FALSE(group->isExpanded());
    // The completed row exists while the group is collapsed; it is only hidden.
    ASSERT_TRUE(rowOf(old));
    EXPECT_FALSE(rowOf(old)->isVisible());
    EXPECT_TRUE(rowOf(app)->isVisible());
    find<QPushButton>(group, QStringLiteral("completedHeader"))->click();
    EXPECT_TRUE(rowOf(old)->isVisible());

    // The group stays open across a rebuild of the tab.
    await(scope->setDefaultProject(idOf(old)));
    // Setting the default rebuilds the rows, so rowOf is re-run inside the wait until the rebuilt
    // row shows its default pill.
    ASSERT_TRUE(
        waitUntil([&] { return rowOf(old) && rowOf(old)->findChild<QLabel *>(QStringLiteral("defaultPill")); }));
    EXPECT_TRUE(screen->completedGroup()->isExpanded());
    // The star's "filled" property and tooltip mark the project as the current default.
    EXPECT_TRUE(rowOf(old)->starButton()->property("filled").toBool());
    EXPECT_EQ(rowOf(old)->starButton()->toolTip(), QStringLiteral("Unset default project"));
}

TEST_F(ProjectsScreenTest, TheMenuOffersOwnersEverythingAndMembersOnlyTasks)
{
    const std::string old = model.addProject(ws, "Old site", 30);
    model.editRecord(old, {{"status", "completed"}});
    // Bob is added once, before the loop, because the dev model keeps him across cases.
    const std::int64_t bob = model.addUser("Bob Lee", "bob@example.com", "pass-bob");
    model.addMember(ws, bob);
    struct Case {
        bool owner;
        bool completed;
        QStringList entries;
    } cases[] = {
        {true, false, {"Tasks", "Edit project", "Mark as completed", "Delete project"}},
        {true, true, {"Tasks", "Edit project", "Reopen", "Delete project"}},
        {false, false, {"Tasks"}},
        {false, true, {"Tasks"}},
    };
    // The previous case's window, and the screen holding a reference to the old scope, are removed
    // before openScope replaces that scope.
    for (const Case &c : cases) {
        windows.clear();
        openScope(c.owner ? user : bob, c.owner ? QStringLiteral("owner") : QStringLiteral("member"));
        showScreen();
        ProjectListRow *row = rowOf(c.completed ? old : website);
        ASSERT_TRUE(row);
        row->actionsButton()->click();
        QMenu *menu = row->findChild<QMenu *>(QStringLiteral("projectMenu"));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menuTexts(menu), c.entries) << c.owner << c.completed;
        menu->close();
    }
    // A member still sets the default and is not sent to the form by a tap on the row.
    ProjectListRow *row = rowOf(website);
    // Clicks the row body at x 40, at half the row's height.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
    // Lets any open the click might have started run before checking that no form appeared.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownDialog(QStringLiteral("projectFormDialog")));
    row->starButton()->click();
    // The default is set through the scope, so the test waits for the scope's default id to
    // change.
    ASSERT_TRUE(waitUntil([&] { return scope->defaultProjectId() == idOf(website); }));
}

TEST_F(ProjectsScreenTest, ARowsNameStandsCentredWithItsFigures)
{
    // The fixture's Website has no client; Mobile app has one.
    const std::string app = model.addProject(ws, "Mobile app", 60);
    model.editRecord(app, {{"client", "Acme"}});
    openScope();
    showScreen();
    QCoreApplication::processEvents();
    for (const std::string &uuid : {website, app}) {
        ProjectListRow *row = rowOf(uuid);
        ASSERT_TRUE(row);
        SCOPED_TRACE(row->project().name.toStdString());
        const auto *name = row->findChild<QWidget *>(QStringLiteral("projectName"));
        const auto *client = row->findChild<QWidget *>(QStringLiteral("projectClient"));
        const auto *rate = row->findChild<QWidget *>(QStringLiteral("rateText"));
        const auto *week = row->findChild<QWidget *>(QStringLiteral("weekText"));
        const int namesTop = name->geometry().top();
        // Without a client line, the name block ends at the name itself.
        const int namesBottom = (client ? client : name)->geometry().bottom();
        const int figuresTop = rate->geometry().top();
        const int figuresBottom = week->geometry().bottom();
        // Comparing top plus bottom compares twice each block's centre, so a tolerance of 2 allows
        // one pixel. For example, 10+30 against 12+30 differs by 2 and passes.
        EXPECT_LE(std::abs((namesTop + namesBottom) - (figuresTop + figuresBottom)), 2);
    }
}

// Builds the progress widget straight from a Project. 45,000 s is 12h 30m, over a 10h estimate, so
// it is over and shows the rate 84.6 as £85/hr. 36,000 s is exactly 10h, which is not over. With
// no estimate the "of" part is left out and the row is never over. With nothing logged the text
// reads 0m, and an estimate of 2.5 hours reads 2h 30m.
TEST_F(ProjectsScreenTest, FixedPriceProgressAgainstTheEstimate)
{
    struct Case {
        std::optional<std::int64_t> logged;
        std::optional<double> estimate;
        std::optional<double> effective;
        QString text;
        bool over;
    } cases[] = {
        {45'000, 10.0, 84.6, QStringLiteral("12h 30m of 10h · £85/hr"), true},
        {36'000, 10.0, std::nullopt, QStringLiteral("10h 00m of 10h"), false},
        {45'000, std::nullopt, 84.6, QStringLiteral("12h 30m · £85/hr"), false},
        {std::nullopt, 2.5, std::nullopt, QStringLiteral("0m of 2h 30m"), false},
    };
    for (const Case &c : cases) {
        Project project;
        project.billingType = BillingType::fixed;
        project.fixedFee = 900;
        project.estimatedHours = c.estimate;
        project.loggedSeconds = c.logged;
        project.effectiveHourlyRate = c.effective;
        FixedPriceProgress progress(project, ProjectRate::of(project), QStringLiteral("GBP"));
        EXPECT_EQ(progress.text(), c.text);
        EXPECT_EQ(progress.isOver(), c.over) << c.text.toStdString();
        EXPECT_EQ(progress.toolTip(), c.over ? QStringLiteral("Over the estimate") : QString());
        if (c.over) {
            // When over, the first run of the text is drawn in the accent colour.
            EXPECT_EQ(progress.runs().front().colour, colour(colours::accent));
        }
    }
}

TEST_F(ProjectsScreenTest, AFixedProjectOverItsEstimateShowsItOnItsRow)
{
    openScope();
    // A fixed fee of 900 with a 1-hour estimate, so the entry added below puts the project over
    // its estimate.
    await(scope->updateProject(idOf(website), std::nullopt, std::nullopt, QStringLiteral("Website"),
                               ProjectRate{BillingType::fixed, 900, 7.5, 1.0}));
    const std::int64_t start = model.now() - 5 * kHour;
    model.addEntry(ws, user, website, start, start + 2 * kHour, "Build");
    // The scope reloads projects so the logged time includes the new two-hour entry.
    await(scope->refreshProjects());
    showScreen();
    ProjectListRow *row = rowOf(website);
    ASSERT_TRUE(row);
    EXPECT_EQ(textOf(row, QStringLiteral("rateText")), QStringLiteral("£900 fixed"));
    auto *progress = row->findChild<FixedPriceProgress *>();
    ASSERT_TRUE(progress);
    // startsWith is used because the effective rate may follow the hours.
    EXPECT_TRUE(progress->text().startsWith(QStringLiteral("2h 00m of 1h"))) << progress->text().toStdString();
    EXPECT_EQ(progress->toolTip(), QStringLiteral("Over the estimate"));
    // A fixed-price row shows the progress in place of the week text.
    EXPECT_FALSE(row->findChild<QLabel *>(QStringLiteral("weekText")));
}

TEST_F(ProjectsScreenTest, DeletingQuotesTheLoadedEntriesThenDeletes)
{
    const std::int64_t start = model.now() - 6 * kHour;
    model.addEntry(ws, user, website, start, start + kHour, "Build");
    // 1,800,000 here is 30 minutes, so the two entries total 1h 30m, as the message below quotes.
    model.addEntry(ws, user, website, start + 2 * kHour, start + 2 * kHour + 1'800'000, "Review");
    const std::string empty = model.addProject(ws, "Empty", 0);
    openScope();
    // A project with no entries gets the short message, with no count or duration.
    EXPECT_EQ(deleteProjectMessage(QStringLiteral("Empty"), scope->entryTotalsFor(idOf(empty))),
              QStringLiteral("\"Empty\" will be deleted. You can't undo this."));
    // One entry of 60 seconds reads "1 time entry (1m)", with the singular noun.
    EXPECT_EQ(deleteProjectMessage(QStringLiteral("One"), ProjectTotals{1, 60}),
              QStringLiteral("\"One\" has 1 time entry (1m). Deleting the project can't be undone."));
    showScreen();
    ProjectListRow *row = rowOf(website);
    ASSERT_TRUE(row);
    // The action waits for the confirm dialog, so it is spawned and the dialog is handled while it
    // runs.
    spawn(row->runAction(ProjectAction::remove));
    ModalDialog *ask = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_TRUE(ask);
    EXPECT_EQ(textOf(ask, QStringLiteral("confirmMessage")),
              QStringLiteral("\"Website\" has 2 time entries (1h 30m). Deleting the project can't be undone."));
    EXPECT_EQ(find<QPushButton>(ask, QStringLiteral("confirmButton"))->text(), QStringLiteral("Delete project"));
    find<QPushButton>(ask, QStringLiteral("confirmButton"))->click();
    // rowOf keeps the id it looked up before the delete, so this finds no row once the list drops
    // it.
    ASSERT_TRUE(waitUntil([&] { return !rowOf(website); }));
    EXPECT_EQ(requestsOf("DELETE /workspaces/{w}/projects/{id}").size(), 1u);
    // A count of one uses the singular "PROJECT".
    EXPECT_EQ(textOf(screen, QStringLiteral("countText")), QStringLiteral("1 PROJECT"));
}

TEST_F(ProjectsScreenTest, ARefusedActionShowsTheServiceMessage)
{
    openScope();
    // Only the first complete request is refused with 403, so the second try succeeds.
    service->fault("POST /workspaces/{w}/projects/{id}/complete", 1,
                   dev::Reply::json(403, R"({"message": "Only owners can complete projects."})"));
    showScreen();
    spawn(rowOf(website)->runAction(ProjectAction::complete));
    ASSERT_TRUE(waitUntil([&] { return !messageShown().isEmpty(); }));
    EXPECT_EQ(messageShown(), QStringLiteral("Only owners can complete projects."));
    // The refusal leaves the project open in the scope; Website is the only project, so it is
    // front().
    EXPECT_FALSE(scope->projects()->front().isCompleted);

    // The next try completes it: the row moves into the completed group.
    spawn(rowOf(website)->runAction(ProjectAction::complete));
    // The completed group exists only once a project is completed, so its appearance signals
    // success.
    ASSERT_TRUE(waitUntil([&] { return screen->completedGroup() != nullptr; }));
    EXPECT_EQ(screen->completedGroup()->title(), QStringLiteral("Completed (1)"));
}

TEST_F(ProjectsScreenTest, TasksOpenAsAPageAboveTheTab)
{
    openScope();
    showScreen();
    spawn(rowOf(website)->runAction(ProjectAction::tasks));
    // Checked straight after spawn with no wait: the tasks page is already pushed by then.
    ASSERT_EQ(navigator->depth(), 2);
    auto *page = qobject_cast<TasksScreen *>(navigator->top());
    ASSERT_TRUE(page);
    EXPECT_EQ(find<ElidedLabel>(page, QStringLiteral("pageTitle"))->text(), QStringLiteral("Tasks · Website"));
    find<QToolButton>(page, QStringLiteral("backButton"))->click();
    // Back pops the tasks page and returns to the tab at depth 1.
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(ProjectsScreenTest, AnEmptyWorkspaceShowsTheHeaderAndTheEmptyState)
{
    // Website is the fixture's only project, so deleting it leaves the workspace empty.
    model.deleteRecord(website);
    openScope();
    showScreen();
    EXPECT_EQ(textOf(screen, QStringLiteral("countText")), QStringLiteral("0 PROJECTS"));
    EXPECT_EQ(textOf(screen, QStringLiteral("emptyStateTitle")), QStringLiteral("No projects yet"));
    EXPECT_FALSE(screen->completedGroup());
    find<QPushButton>(screen, QStringLiteral("newProjectButton"))->click();
    ModalDialog *form = waitForDialog(QStringLiteral("projectFormDialog"));
    ASSERT_TRUE(form);
    // The form's accessible name shows it opened as a new project rather than an edit.
    EXPECT_EQ(form->accessibleName(), QStringLiteral("New project"));
}

// A new project rebuilds the list: at every turn of the event loop the card
// shows a list (the old one until the new one is built), never an empty card.
TEST_F(ProjectsScreenTest, TheListStaysShownWhileItIsRebuilt)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    openScope();
    showScreen();
    QCoreApplication::processEvents();
    QWidget *card = find<QWidget>(screen, QStringLiteral("projectsCard"));
    // Counts visible rows across every list in the card, whether old or new.
    const auto shownRows = [&] {
        int n = 0;
        for (QWidget *row : card->findChildren<ProjectListRow *>())
            n += row->isVisible();
        return n;
    };
    // Collects the visible count labels; exactly one must be visible at every turn of the event
    // loop.
    const auto shownCounts = [&] {
        QStringList texts;
        for (QLabel *count : card->findChildren<QLabel *>(QStringLiteral("countText"))) {
            if (count->isVisible())
                texts << count->text();
        }
        return texts;
    };
    ASSERT_EQ(shownRows(), 1);
    // The scope is passed in as an argument so the coroutine keeps its own pointer after this
    // statement ends.
    spawn([](WorkspaceScope *s) -> QCoro::Task<> {
        auto creating = s->createProject(std::nullopt, std::nullopt, QStringLiteral("Brand book"), ProjectRate{});
        co_await creating;
    }(scope.get()));
    QElapsedTimer waited;
    waited.start();
    int turns = 0;
    // Loops until both rows and a single "2 PROJECTS" count show, or until 5 seconds pass,
    // checking the card after each turn.
    while (waited.elapsed() < 5000 && !(shownRows() == 2 && shownCounts() == QStringList{"2 PROJECTS"})) {
        QCoreApplication::processEvents();
        ++turns;
        ASSERT_GE(shownRows(), 1) << "an empty card at turn " << turns;
        ASSERT_EQ(shownCounts().size(), 1) << "at turn " << turns;
    }
    EXPECT_EQ(shownRows(), 2);
    EXPECT_EQ(shownCounts(), QStringList{"2 PROJECTS"});
}

} // namespace
