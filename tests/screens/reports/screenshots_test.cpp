// Renders the reports tab and the settings page at 560 x 820 to PNG files, to
// be looked at: into $CORVANE_SCREENSHOT_DIR when set, else a temporary folder.
#include "desktop/desktop_settings_store.h"
#include "offline/sync_engine.h"
#include "screens/desktop_fixture.h"
#include "screens/reports/report_summary.h"
#include "screens/reports/reports_screen.h"
#include "screens/screens_fixture.h"
#include "screens/screenshot_folder.h"
#include "screens/settings/settings_screen.h"
#include "screens/shell/workspace_home_screen.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"

#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::test;

namespace {

class ReportSetScreenshots : public ScreensTest {
protected:
    // The theme is set once for the suite, so every shot shares the app's look.
    static void SetUpTestSuite() { useAppTheme(CORVANE_TEST_ASSETS_DIR); }

    ReportSetScreenshots()
    {
        // An hour each, so nothing on those timings comes due between shots.
        timings.periodic = 3600s;
        timings.debounce = 3600s;
    }

    // Not blank: ink text is drawn somewhere.
    void save(QWidget *widget, const QString &name) { folder.save(widget, name, QColor(0x0F, 0x17, 0x2A)); }

    ScreenshotFolder folder;
};

// A project row. The keys in extra are added or overwrite the base, which is how callers supply
// total_seconds, tasks and fixed-fee figures.
Json project(std::int64_t id, const char *name, const char *colour, double hours, double cost, const char *type,
             Json extra = Json::object())
{
    Json row = {{"project_id", id},  {"project_name", name}, {"project_color", colour}, {"total_hours", hours},
                {"hourly_rate", 45}, {"total_cost", cost},   {"billing_type", type}};
    // Keys from extra win over the base ones.
    for (auto &[k, v] : extra.items())
        row[k] = v;
    return row;
}

// An entry row. hours comes from seconds (9000 gives 2.5), while the start and end stay 09:00 and
// 10:00 whatever the seconds.
Json entry(std::int64_t id, const char *date, std::int64_t projectId, const char *projectName, const char *colour,
           const char *user, const char *description, std::int64_t seconds, double cost, const char *type,
           Json extra = Json::object())
{
    Json row = {{"id", id},
                {"date", date},
                {"project_id", projectId},
                {"project_name", projectName},
                {"project_color", colour},
                {"user_name", user},
                {"description", description},
                {"started_at", std::string(date) + "T09:00:00Z"},
                {"ended_at", std::string(date) + "T10:00:00Z"},
                {"hours", seconds / 3600.0},
                {"hourly_rate", 45},
                {"cost", cost},
                {"billing_type", type},
                {"duration_seconds", seconds}};
    for (auto &[k, v] : extra.items())
        row[k] = v;
    return row;
}

TEST_F(ReportSetScreenshots, ReportsAndSettings)
{
    const Json tag = {{"id", 1}, {"name", "Urgent"}, {"color", "#E11D48"}};
    // One project of each billing type. Website's 45000 seconds are 12.5 h, split 27000 + 18000
    // across a named task and one with a null name. Brand book's 21600 seconds are 6 h, and its
    // fee of 900 over 6 h gives the rate of 150. Internal's 8100 seconds are 2.25 h.
    const Json body =
        {{"projectRows",
          Json::array(
              {project(1, "Website redesign", "#2563EB", 12.5, 562.5, "hourly",
                       {{"total_seconds", 45000},
                        {"tasks",
                         Json::array({{{"task_name", "Design"}, {"total_seconds", 27000}, {"total_cost", 0}},
                                      {{"task_name", nullptr}, {"total_seconds", 18000}, {"total_cost", 0}}})}}),
               project(2, "Brand book", "#16A34A", 6, 900, "fixed",
                       {{"total_seconds", 21600}, {"fixed_fee", 900}, {"effective_hourly_rate", 150}}),
               project(3, "Internal", "#94A3B8", 2.25, 0, "non_billable", {{"total_seconds", 8100}})})},
         {"entryRows",
          Json::array({entry(1, "2024-03-05", 1, "Website redesign", "#2563EB", "Ann Smith", "Landing page layout",
                             9000, 112.5, "hourly", {{"task_name", "Design"}, {"tags", Json::array({tag})}}),
                       entry(2, "2024-03-06", 2, "Brand book", "#16A34A", "Bo Lind", "Logo variants", 7200, 0, "fixed"),
                       entry(3, "2024-03-07", 3, "Internal", "#94A3B8", "Ann Smith", "", 3600, 0, "non_billable")})},
         {"from", "2024-03-04"},
         {"to", "2024-03-10"},
         {"totals", {{"billable", 562.5}, {"fixed_price", 900}, {"fixed_in_progress", 450}}},
         {"tagRows", Json::array({{{"tag_id", 1},
                                   {"tag_name", "Urgent"},
                                   {"tag_color", "#E11D48"},
                                   {"total_seconds", 9000},
                                   {"total_cost", 0}}})}};
    // Dumped once and captured by value, so each request sends the same text.
    const std::string text = body.dump();
    service->setHandler("GET /workspaces/{w}/reports",
                        [text](const dev::LoggedRequest &, const std::vector<std::string> &) {
                            return dev::Reply::json(200, text);
                        });
    const QSize size(560, 820);
    signedInAuth();
    auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), size);
    // The same waits as the other tests' reports() helper, done inline here.
    ASSERT_TRUE(waitUntil([&] { return list->home() && list->home()->scope() && !list->home()->scope()->loading(); }));
    SyncEngine &engine = list->session()->engineFor(ws);
    ASSERT_TRUE(waitUntil([&] { return engine.ready() && !engine.isRunning(); }));
    list->home()->selectTab(WorkspaceHomeScreen::reports);
    auto *screen = list->home()->findChild<ReportsScreen *>();
    ASSERT_TRUE(screen);
    // Saved before the first fetch has answered, to catch the loading state.
    save(list, QStringLiteral("reports_loading_560x820"));
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    // The first project row opened.
    if (auto *row = screen->findChild<ReportProjectRowView *>())
        row->setExpanded(true);
    save(list, QStringLiteral("reports_560x820"));
    auto *scroll = screen->findChild<QScrollArea *>(QStringLiteral("reportsScroll"));
    // Scrolled to the bottom for the end of the report.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    save(list, QStringLiteral("reports_end_560x820"));

    // No connection on the first fetch.
    list->home()->selectTab(WorkspaceHomeScreen::timeTracker);
    service->stop();
    list->home()->selectTab(WorkspaceHomeScreen::reports);
    screen = list->home()->findChild<ReportsScreen *>();
    // The screen pointer is tested too, since the lookup can find nothing.
    ASSERT_TRUE(waitUntil([&] { return screen && !screen->loading(); }));
    save(list, QStringLiteral("reports_offline_560x820"));
    // The windows are closed and every session finishes closing before the settings windows are
    // built.
    windows.clear();
    await(SessionCloser::instance().allClosed());

    // One round without desktop services and one with them, saved as "settings_off" and
    // "settings".
    for (bool desktop : {false, true}) {
        // Null in the first round; SettingsScreen is given that null as its services.
        std::unique_ptr<DesktopPlatformServices> services = desktop ? quietDesktopServices() : nullptr;
        Shortcut own = Shortcut::defaultFor();
        own.keyLabel = QStringLiteral("F9");
        own.key = 0x70042;
        // The settings are built from the defaults with a 25-minute idle time and the F9 hotkey,
        // so both show non-default values.
        DesktopSettingsStore store(prefs, defaultDesktopSettings.copyWith({.idleMinutes = 25, .hotkey = own}));
        auto window = std::make_unique<QWidget>();
        // The rule applies through the object name set next, giving only the window itself the
        // light background.
        window->setStyleSheet(QStringLiteral("QWidget#settingsWindow { background: #F8FAFC; }"));
        window->setObjectName(QStringLiteral("settingsWindow"));
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The screen is parented to the window, so clearing the windows also destroys it.
        auto *settings = new SettingsScreen(store, services.get(), nullptr, window.get());
        layout->addWidget(settings);
        QWidget *raw = show(std::move(window), size);
        const QString name = desktop ? QStringLiteral("settings") : QStringLiteral("settings_off");
        save(raw, name + QStringLiteral("_560x820"));
        // Scrolled to the bottom for the second shot of each round.
        auto *bar = settings->findChild<QScrollArea *>(QStringLiteral("settingsScroll"))->verticalScrollBar();
        bar->setValue(bar->maximum());
        save(raw, name + QStringLiteral("_end_560x820"));
        // The record-shortcut dialog is opened only in the round with desktop services.
        if (desktop) {
            settings->findChild<QPushButton *>(QStringLiteral("shortcutChange"))->click();
            ModalDialog *dialog = nullptr;
            // The dialog is looked up by name until it shows; it is held for dismissal.
            ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(QStringLiteral("recordShortcutDialog"))); }));
            save(raw, QStringLiteral("settings_record_shortcut_560x820"));
            // Dismissed, then events are run so it is gone before the window is cleared.
            dialog->dismiss();
            QCoreApplication::processEvents();
        }
        // Each round's window is closed before the next is built.
        windows.clear();
    }
}

} // namespace
