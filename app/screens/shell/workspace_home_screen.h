#pragma once

// The page of one open workspace: the dark header with the logo, the current
// tab's name, the sync status chip, the four tab buttons and the overflow
// menu, above the content of the selected tab. It owns the shown workspace's
// WorkspaceScope and shows the workspace's sync notices as app messages.

#include "models/workspace.h"
#include "screens/shell/home_pages.h"
#include "state/workspace_scope.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace corvane {

class AuthProvider;
class DesktopIntegration;
class EngineFeed;
class OfflineSession;
class SyncEngine;
class SyncStatusChip;

// A 36 by 36 header button: a 21-unit icon, orange when selected, and an
// optional badge dot.
class HeaderIconButton : public QAbstractButton {
    Q_OBJECT
public:
    HeaderIconButton(Icon icon, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setBadge(bool badge);
    bool hasBadge() const { return m_badge; }

    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon m_icon;
    bool m_selected = false;
    bool m_badge = false;
};

class WorkspaceHomeScreen : public QWidget {
    Q_OBJECT
public:
    // The tabs in order.
    enum Tab { timeTracker, timesheet, projects, reports };
    static constexpr int tabCount = 4;
    static QString tabTitle(int tab);

    // `session` may be null: the home then works online through the
    // session's client.
    WorkspaceHomeScreen(AuthProvider &auth, OfflineSession *session, Workspace workspace, AppLinks app = {},
                        QWidget *parent = nullptr);
    ~WorkspaceHomeScreen() override;

    // The user's initials for the overflow menu: "?" for an empty name.
    static QString initials(const QString &name);

    const Workspace &shownWorkspace() const { return m_workspace; }
    WorkspaceScope *scope() const { return m_scope; }
    int selectedTab() const { return m_selectedTab; }
    void selectTab(int tab);
    // Why the home works without an offline session, shown with a failed load.
    void setOfflineProblem(std::optional<QString> problem);
    // Makes the chosen workspace the shown one (nothing when it is shown).
    void showWorkspace(const Workspace &workspace);
    // The overflow menu, filled for what is shown now.
    QMenu *overflowMenu();

signals:
    // A page was pushed over the home from the overflow menu.
    void pagePushed(PushedPage page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createScope();
    HomeContext context();
    void releaseScope();
    void authChanged();
    void refreshHeader();
    void refreshBody();
    void refreshCompact();
    void fillMenu();
    void menuChosen(const QString &value);
    void pushPage(PushedPage shown);
    QCoro::Task<> signOut();
    QCoro::Task<> syncFromMenu();

    // The app's auth provider and the list screen's session: the list deletes
    // this home before it lets the session go, and the app deletes its pages
    // before the provider.
    AuthProvider &m_auth;
    AppLinks m_app;
    OfflineSession *m_session;
    Workspace m_workspace;
    std::optional<QString> m_offlineProblem;
    int m_selectedTab = 0;

    QPointer<WorkspaceScope> m_scope;
    // The desktop controller of the shown workspace, made and disposed with its scope.
    DesktopIntegration *m_desktop = nullptr;
    EngineFeed *m_feed = nullptr;
    QPointer<SyncEngine> m_engine;
    QMetaObject::Connection m_notices;

    // The home's background, whose band follows the shown tab's scrolling.
    QWidget *m_background = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_logo = nullptr;
    QLabel *m_breadcrumb = nullptr;
    SyncStatusChip *m_chip = nullptr;
    std::array<HeaderIconButton *, tabCount> m_tabButtons{};
    QPushButton *m_more = nullptr;
    QMenu *m_menu = nullptr;
    QStackedWidget *m_pages = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_failedPage = nullptr;
    QLabel *m_failedText = nullptr;
    QWidget *m_tabPage = nullptr;
};

} // namespace corvane
