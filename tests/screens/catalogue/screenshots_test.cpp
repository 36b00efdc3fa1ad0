// Renders the projects tab, the project form, the tasks page and the tags
// page at 560 x 820 to PNG files, to be looked at: into
// $CORVANE_SCREENSHOT_DIR when set, else into a temporary folder. Each
// picture must at least show the theme's colours.
#include "offline/sync_engine.h"
#include "projects_fixture.h"
#include "screens/catalogue/project_form_dialog.h"
#include "screens/catalogue/projects_screen.h"
#include "screens/catalogue/tags_screen.h"
#include "screens/catalogue/tasks_screen.h"
#include "screens/screenshot_folder.h"
#include "screens/shell/workspace_home_screen.h"

#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// The window size, matching the "_560x820" suffix on every file name.
const QSize kSize(560, 820);

class ProjectScreenshots : public ListScreensTest {
protected:
    // The theme is set once for the whole suite, before any window is shown.
    static void SetUpTestSuite() { useAppTheme(CORVANE_TEST_ASSETS_DIR); }

    ProjectScreenshots()
    {
        // Both timings are an hour, far longer than the test runs.
        timings.periodic = 3600s;
        timings.debounce = 3600s;
    }

    // The whole window, dialogs included.
    void save(QWidget *widget, const QString &name, QColor expected)
    {
        // Lets pending layout and paint events run before the capture.
        QCoreApplication::processEvents();
        // Captures the whole window so open dialogs are included, and checks the picture for the
        // expected colour.
        folder.save(widget->window(), name + QStringLiteral("_560x820"), expected);
    }

    // A workspace with every kind of project, tasks, entries and tags.
    void seed()
    {
        // A separate signed-in client, so seeding goes through the service's update endpoint
        // before the screens load.
        ApiClient online(baseUrl(), 5s, 5s);
        online.setToken(QString::fromStdString(model.issueToken(user)));
        const auto set = [&](const std::string &uuid, std::optional<QString> client, const char *name, ProjectRate rate,
                             const char *color) {
            await(online.updateProject(ws, idOf(uuid), std::move(client), QString::fromLatin1(color),
                                       QString::fromUtf8(name), rate));
        };
        set(website, QStringLiteral("Acme Ltd"), "Website", ProjectRate{BillingType::hourly, 45, 7.5, std::nullopt},
            "#03A9F4");
        // Long project, task and tag names give the pictures text that must fit within the
        // 560-wide window.
        const std::string app = model.addProject(ws, "Mobile app for the regional transport authority", 0);
        set(app, QStringLiteral("Transit Co"), "Mobile app for the regional transport authority",
            ProjectRate{BillingType::daily, 500, 7.5, std::nullopt}, "#9C27B0");
        brand = model.addProject(ws, "Brand refresh", 0);
        set(brand, std::nullopt, "Brand refresh", ProjectRate{BillingType::fixed, 900, 7.5, 10.0}, "#FF9800");
        const std::string internal = model.addProject(ws, "Internal", 0);
        set(internal, std::nullopt, "Internal", ProjectRate{BillingType::nonBillable, 0, 7.5, std::nullopt}, "#795548");
        // A completed project gives the tab a completed group.
        const std::string old = model.addProject(ws, "Old site", 30);
        model.editRecord(old, {{"status", "completed"}});

        design = model.addTask(website, "Design");
        const std::string build = model.addTask(website, "Build the checkout pages and the order history");
        const std::string done = model.addTask(website, "Kick-off");
        // A done task, so the tasks page shows tasks in more than one state.
        model.editRecord(done, {{"status", "done"}});
        const std::int64_t start = model.now() - 30 * kHour;
        // 5,400,000 is 1h 30m here, and this entry is tied to the Design task.
        model.editRecord(model.addEntry(ws, user, website, start, start + 5'400'000, "Mockups"),
                         {{"task_uuid", design}});
        model.editRecord(model.addEntry(ws, user, website, start + 2 * kHour, start + 4 * kHour, "Checkout"),
                         {{"task_uuid", build}});
        // A 12h 30m entry on the fixed project, against its 10-hour estimate, shows it over.
        model.addEntry(ws, user, brand, start + 5 * kHour, start + 17 * kHour + 1'800'000, "Logo");
        model.addTag(ws, "External call", "#E91E63");
        model.addTag(ws, "Meeting", "#4CAF50");
        model.addTag(ws, "Deep work with a very long tag name that does not fit on one line", "#3F51B5");
        // The ticket-keys request for a project gets a fixed reply listing four keys.
        service->respond("GET /workspaces/{w}/projects/{id}/ticket-keys",
                         dev::Reply::json(200, R"([{"key": "WEB-12", "entry_count": 2},)"
                                               R"( {"key": "WEB-14", "entry_count": 1},)"
                                               R"( {"key": "WEB-15", "entry_count": 1},)"
                                               R"( {"key": "WEB-19", "entry_count": 1}])"));
    }

    ScreenshotFolder folder;
    // The fixed project's uuid, used later to open its edit form.
    std::string brand;
    std::string design;
};

TEST_F(ProjectScreenshots, ProjectsTasksAndTags)
{
    seed();
    signedInAuth();
    auto root = std::make_unique<Navigator>();
    // The full workspace list is used, so the home screen, its session and the sync engine are the
    // ones the app builds.
    auto *list = new WorkspaceListScreen(*auth, opener());
    root->setRoot(list);
    Navigator *nav = show(std::move(root), kSize);
    // Waits until the home screen exists and its scope has loaded without error.
    ASSERT_TRUE(waitUntil([&] {
        return list->home() && list->home()->scope() && !list->home()->scope()->loading() &&
               !list->home()->scope()->error();
    }));
    WorkspaceHomeScreen *home = list->home();
    SyncEngine &engine = list->session()->engineFor(ws);
    // Waits until the sync engine is ready and idle, so no sync changes the data during capture.
    ASSERT_TRUE(waitUntil([&] { return engine.ready() && !engine.isRunning(); }));
    WorkspaceScope *homeScope = home->scope();
    // Five projects: Website, the app, the brand project, Internal and the completed Old site.
    ASSERT_TRUE(waitUntil([&] { return homeScope->projects() && homeScope->projects()->size() == 5; }));
    await(homeScope->setDefaultProject(idOf(website)));
    home->selectTab(WorkspaceHomeScreen::projects);
    auto *tab = home->findChild<ProjectsScreen *>();
    ASSERT_TRUE(tab);
    // All five rows are built, including the completed one.
    ASSERT_TRUE(waitUntil([&] { return tab->rows().size() == 5; }));
    save(home, QStringLiteral("projects"), colour(colours::accent));
    // The completed group's title and then a drop-down, as the keys reach them.
    home->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(home->window()));
    // Marks the focus change as made by keyboard, so the focus ring is drawn for the picture.
    home->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    find<QWidget>(tab, QStringLiteral("completedHeader"))->setFocus(Qt::TabFocusReason);
    save(home, QStringLiteral("keys_completed"), colour(colours::focus));

    tab->completedGroup()->setExpanded(true);
    save(home, QStringLiteral("projects_completed_open"), colour(colours::accent));

    spawn(tab->openForm(std::nullopt));
    auto *form = static_cast<ProjectFormDialog *>(waitForDialog(QStringLiteral("projectFormDialog")));
    ASSERT_TRUE(form);
    form->setBillingType(BillingType::daily);
    save(home, QStringLiteral("project_form_daily"), colour(colours::accent));
    // Saving the form without a name or rate fills it with errors for the next picture.
    find<QPushButton>(form, QStringLiteral("saveButton"))->click();
    save(home, QStringLiteral("project_form_errors"), colour(colours::error));
    form->dismiss();

    // Opens the fixed project in the edit form.
    const auto edited = homeScope->projectById(idOf(brand));
    ASSERT_TRUE(edited);
    spawn(tab->openForm(*edited));
    form = static_cast<ProjectFormDialog *>(waitForDialog(QStringLiteral("projectFormDialog")));
    ASSERT_TRUE(form);
    save(home, QStringLiteral("project_form_fixed"), colour(colours::accent));
    form->dismiss();

    ProjectListRow *websiteRow = nullptr;
    for (ProjectListRow *row : tab->rows()) {
        if (row->project().id == idOf(website))
            websiteRow = row;
    }
    ASSERT_TRUE(websiteRow);
    spawn(websiteRow->runAction(ProjectAction::tasks));
    auto *tasks = qobject_cast<TasksScreen *>(nav->top());
    ASSERT_TRUE(tasks);
    // Three tasks, including the done one.
    ASSERT_TRUE(waitUntil([&] { return !tasks->loading() && tasks->rows().size() == 3; }));
    save(tasks, QStringLiteral("tasks"), colour(colours::lightAccent));

    TaskListRow *designRow = nullptr;
    for (TaskListRow *row : tasks->rows()) {
        if (row->task().name == QStringLiteral("Design"))
            designRow = row;
    }
    ASSERT_TRUE(designRow);
    // Design has an entry, so its delete dialog offers a target to move the entries to.
    spawn(tasks->remove(designRow->task()));
    ModalDialog *move = waitForDialog(QStringLiteral("deleteTaskDialog"));
    ASSERT_TRUE(move);
    save(tasks, QStringLiteral("tasks_delete"), colour(colours::error));
    find<QWidget>(move, QStringLiteral("moveTarget"))->setFocus(Qt::TabFocusReason);
    save(tasks, QStringLiteral("keys_tasks_delete"), colour(colours::focus));
    move->dismiss();
    // Pops the tasks page back to the home screen before opening tags.
    nav->pop();

    QMenu *menu = home->overflowMenu();
    QAction *tagsItem = menu->findChild<QAction *>(QStringLiteral("menu_tags"));
    ASSERT_TRUE(tagsItem);
    // Emits the menu's triggered signal directly with the tags action instead of opening the menu.
    menu->triggered(tagsItem);
    auto *tags = nav->top()->findChild<TagsScreen *>();
    ASSERT_TRUE(tags);
    save(tags, QStringLiteral("tags"), colour(colours::accent));
    tags->rows().front()->editButton()->click();
    ModalDialog *tagDialog = waitForDialog(QStringLiteral("tagDialog"));
    ASSERT_TRUE(tagDialog);
    save(tags, QStringLiteral("tag_dialog"), colour(colours::accent));
    find<QWidget>(tagDialog, QStringLiteral("swatch_2"))->setFocus(Qt::TabFocusReason);
    save(tags, QStringLiteral("keys_tag_dialog"), colour(colours::focus));
    tagDialog->dismiss();

    QCoreApplication::processEvents();
    // Deleted widgets are flushed before the windows are cleared, and the test then waits for
    // every session to close.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    windows.clear();
    await(SessionCloser::instance().allClosed());
}

} // namespace
