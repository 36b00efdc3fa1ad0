/*
 * Maps tab numbers and pushed-page kinds to their screens, names and bar titles with plain
 * switches; the factories it calls are declared in the header and defined beside their screens.
 */
#include "screens/shell/home_pages.h"

#include "screens/shell/workspace_home_screen.h"

namespace corvane {

QWidget *createTabScreen(int tab, const HomeContext &context, QWidget *parent)
{
    switch (tab) {
    case WorkspaceHomeScreen::timeTracker:
        return createTimeTrackerScreen(context, parent);
    case WorkspaceHomeScreen::timesheet:
        return createTimesheetScreen(context, parent);
    case WorkspaceHomeScreen::projects:
        return createProjectsScreen(context, parent);
    case WorkspaceHomeScreen::reports:
        return createReportsScreen(context, parent);
    }
    // Any tab number outside the four cases yields null, which callers read as a tab with no
    // screen.
    return nullptr;
}

QString pushedPageName(PushedPage page)
{
    switch (page) {
    case PushedPage::tags:
        return QStringLiteral("tags");
    case PushedPage::settings:
        return QStringLiteral("settings");
    }
    // Reached only when `page` holds a value outside the enum; the empty string names no page.
    return {};
}

QString pushedPageTitle(PushedPage page)
{
    switch (page) {
    case PushedPage::tags:
        return QStringLiteral("Tags");
    case PushedPage::settings:
        return QStringLiteral("Settings");
    }
    return {};
}

QWidget *createPushedScreen(PushedPage page, const HomeContext &context, QWidget *parent)
{
    switch (page) {
    case PushedPage::tags:
        return createTagsScreen(context, parent);
    case PushedPage::settings:
        return createSettingsScreen(context, parent);
    }
    return nullptr;
}

} // namespace corvane
