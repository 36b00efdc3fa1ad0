// The home builds the reports tab and the settings page from their factories,
// the settings page over the root view's settings store.
#include "desktop/desktop_settings_store.h"
#include "screens/reports/reports_screen.h"
#include "screens/screens_fixture.h"
#include "screens/settings/settings_screen.h"
#include "screens/shell/corvane_app.h"
#include "screens/shell/workspace_home_screen.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

class HomePagesTest : public ScreensTest {};

TEST_F(HomePagesTest, TheOverflowMenuOpensTheSettingsOfTheRootViewsStore)
{
    DesktopSettingsStore store(prefs, defaultDesktopSettings.copyWith({.idleMinutes = 45}));
    CorvaneApp::Options options;
    AuthProvider *made = nullptr;
    options.makeAuth = [this, &made] {
        auto a = makeAuth();
        made = a.get();
        return a;
    };
    options.opener = opener();
    auto *app = show(std::make_unique<CorvaneApp>(&store, nullptr, options), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return made && made->status() == AuthStatus::signedOut; }));
    await(made->login(QStringLiteral("ann@example.com"), QStringLiteral("pass-ann")));
    WorkspaceHomeScreen *home = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        home = app->findChild<WorkspaceHomeScreen *>();
        return home && home->scope() && !home->scope()->loading();
    }));

    home->selectTab(WorkspaceHomeScreen::reports);
    EXPECT_TRUE(home->findChild<ReportsScreen *>());

    QAction *settings = nullptr;
    for (QAction *action : home->overflowMenu()->actions()) {
        if (action->objectName() == QStringLiteral("menu_settings"))
            settings = action;
    }
    ASSERT_TRUE(settings);
    settings->trigger();
    SettingsScreen *page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = app->findChild<SettingsScreen *>()) != nullptr; }));
    EXPECT_EQ(page->findChild<QComboBox *>(QStringLiteral("idleMinutes"))->currentText(), QStringLiteral("45m"));
    // No desktop services run here, so the desktop rows are off.
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("shortcutChange"))->isEnabled());

    // The page's way back is the one every pushed page has.
    auto *back = app->findChild<QToolButton *>(QStringLiteral("backButton"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toolTip(), QStringLiteral("Back"));
    back->click();
    EXPECT_TRUE(waitUntil([&] { return !app->findChild<SettingsScreen *>(); }));
}

} // namespace
