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
    return nullptr;
}

QWidget *createPushedScreen(const QString &name, const HomeContext &context, QWidget *parent)
{
    if (name == QStringLiteral("tags"))
        return createTagsScreen(context, parent);
    if (name == QStringLiteral("settings"))
        return createSettingsScreen(context, parent);
    return nullptr;
}

} // namespace corvane
