#pragma once

// The screens that fill the workspace home: one per tab and the pages pushed
// over it from the overflow menu. Each screen is built afresh when it is
// shown and deleted when another takes its place.

#include "screens/shell/app_links.h"

#include <QString>

class QWidget;

namespace corvane {

class AuthProvider;
class OfflineSession;
class WorkspaceHomeScreen;
class WorkspaceScope;

// What a screen of the home may reach. The home deletes its tab screens in
// the call that deletes the scope, so they may hold it by reference; pages
// pushed over the home can outlive it and hold it in a QPointer. The auth
// provider and what the app hands down outlive every screen. `session` is
// null when the home works online only.
struct HomeContext {
    WorkspaceHomeScreen &home;
    WorkspaceScope &scope;
    AuthProvider &auth;
    const AppLinks &app;
    OfflineSession *session = nullptr;
};

// The screen of `tab` (a WorkspaceHomeScreen::Tab); null while the tab has none.
QWidget *createTabScreen(int tab, const HomeContext &context, QWidget *parent);
// The pages pushed over the home from its overflow menu.
enum class PushedPage { tags, settings };
// The page's name, as its object name spells it ("page_tags").
QString pushedPageName(PushedPage page);
// The title on its bar.
QString pushedPageTitle(PushedPage page);
// The body of the page under its bar.
QWidget *createPushedScreen(PushedPage page, const HomeContext &context, QWidget *parent);

// One factory per screen, each defined beside its screen.
QWidget *createTimeTrackerScreen(const HomeContext &context, QWidget *parent);
QWidget *createTimesheetScreen(const HomeContext &context, QWidget *parent);
QWidget *createProjectsScreen(const HomeContext &context, QWidget *parent);
QWidget *createReportsScreen(const HomeContext &context, QWidget *parent);
QWidget *createTagsScreen(const HomeContext &context, QWidget *parent);
QWidget *createSettingsScreen(const HomeContext &context, QWidget *parent);

} // namespace corvane
