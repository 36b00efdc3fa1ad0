/*
 * The workspace home: a header with the logo, breadcrumb, sync chip, tab buttons and an overflow
 * menu, over a stacked body that shows a loading page, a failure card or the selected tab's page.
 * Each shown workspace gets its own scope from createScope, with the sync engine, its feed and the
 * desktop integration when there is an offline session; releaseScope takes them down, and
 * showWorkspace does both when the workspace id changes. Changes of the scope and the engine call
 * refreshHeader and refreshBody, and refreshBody builds the selected tab's page on demand, one
 * page at a time. Pages chosen from the menu go onto the navigator when there is one, else onto
 * m_pages above the home.
 */
#include "screens/shell/workspace_home_screen.h"

#include "offline/offline_session.h"
#include "offline/sync_engine.h"
#include "screens/shell/desktop_integration.h"
#include "screens/shell/home_pages.h"
#include "screens/sync/sync_panel.h"
#include "screens/sync/sync_status_chip.h"
#include "state/app_messages.h"
#include "state/auth_provider.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/brand_logo.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/page_bar.h"
#include "widgets/page_body.h"
#include "widgets/popup_menu.h"
#include "widgets/shown_text.h"
#include "widgets/spinner.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace corvane {

namespace {

const QColor homeInk = colour(colours::ink);
const QColor homePageColour = colour(colours::page);
// The selected tab's icon colour and the badge dot's fill.
const QColor tabOrange(0xF9, 0x73, 0x16);
// Below this window width the sync chip shows its compact form.
constexpr int compactBelow = 760;
// The height of the ink band at the top before any scrolling; HomeBackground shortens it by the
// scrolled amount.
constexpr int headerBand = 132;

// Indexed by tab number, for the tab buttons' and tab pages' object names and the tab buttons'
// icons.
const char *const tabNames[] = {"timeTracker", "timesheet", "projects", "reports"};
const Icon tabIcons[] = {Icon::timer, Icon::table, Icon::folder, Icon::chart};

// The home's background: the ink band across the top, the page colour below.
// Below the header the band belongs to the shown tab's page and scrolls up
// with it, so what scrolls stays on the page colour under the header.
class HomeBackground : public QWidget {
public:
    using QWidget::QWidget;

    void setHeader(QWidget *header) { m_header = header; }
    // Follows the vertical scroll bar of the page below the header; none keeps the band whole.
    void followScroll(QScrollBar *bar)
    {
        // Drops the link to any earlier scroll bar, so only one bar moves the band.
        QObject::disconnect(m_following);
        // Reset first, so a null bar leaves the band at full height.
        m_scrolled = 0;
        if (bar) {
            m_scrolled = bar->value();
            m_following = connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
                m_scrolled = value;
                update();
            });
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), homePageColour);
        // The header's bottom edge in this widget's coordinates; 0 without a header.
        const int headerBottom = m_header ? m_header->mapTo(this, QPoint(0, m_header->height())).y() : 0;
        // The ink reaches the lower of the header's bottom and the band shortened by the scroll: a
        // scroll of 50 gives 132 − 50 = 82, unless the header ends lower, so the header itself
        // stays on ink.
        p.fillRect(QRect(0, 0, width(), std::max(headerBottom, headerBand - m_scrolled)), homeInk);
    }

private:
    QWidget *m_header = nullptr;
    QMetaObject::Connection m_following;
    int m_scrolled = 0;
};

// The scroll area that moves the whole page: the first one that starts at the page's top.
QScrollBar *pageScrollBar(QWidget *page)
{
    // Among every nested scroll area, the first whose top is at the page's top and whose height is
    // the page's, one pixel less allowed.
    for (QScrollArea *area : page->findChildren<QScrollArea *>()) {
        if (area->mapTo(page, QPoint(0, 0)).y() == 0 && area->height() >= page->height() - 1)
            return area->verticalScrollBar();
    }
    return nullptr;
}

// The selected tab's name beside the logo, shown whole or not at all: a cut
// name says less than the highlighted tab button beside it.
class Breadcrumb : public QLabel {
public:
    using QLabel::QLabel;

    void setFullText(const QString &text)
    {
        m_full = text;
        refresh();
    }
    // A zero minimum width lets the layout squeeze the label to nothing; it then shows no text
    // instead of a cut one.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        refresh();
    }

private:
    // The whole text when it fits in the contents width, else an empty label.
    void refresh() { setText(fontMetrics().horizontalAdvance(m_full) <= contentsRect().width() ? m_full : QString()); }

    QString m_full;
};

// A bare page carrying the tab's name and title, used when no screen is made for a tab.
QWidget *plainPage(const QString &name, const QString &title, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(name);
    page->setAccessibleName(title);
    return page;
}

} // namespace

// ---------------------------------------------------------------------------
// Tab button

HeaderIconButton::HeaderIconButton(Icon icon, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
    // Reached with the Tab key only; a click does not take focus.
    setFocusPolicy(Qt::TabFocus);
    makeKeyboardButton(this);
    setFixedSize(36, 36);
}

void HeaderIconButton::setSelected(bool selected)
{
    // Repaints only on a real change; setBadge does the same.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void HeaderIconButton::setBadge(bool badge)
{
    if (badge == m_badge)
        return;
    m_badge = badge;
    // Also kept as the "badge" dynamic property, readable through the meta-object system.
    setProperty("badge", badge);
    update();
}

void HeaderIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rounded highlight: stronger when selected (alpha 26), fainter on hover (alpha 14).
    if (m_selected || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, m_selected ? 26 : 14));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor colour = m_selected ? tabOrange : QColor(Qt::white);
    // The 21-pixel icon centred: on the 36-pixel button it starts at (36 − 21) / 2 = 7.
    p.drawPixmap((width() - 21) / 2, (height() - 21) / 2,
                 makeIcon(m_icon, colour).pixmap(QSize(21, 21), devicePixelRatioF()));
    if (m_badge) {
        // An 8-pixel dot 6 pixels in from the top right corner, ringed in the header ink so it
        // stands apart from the icon.
        const QRectF dot(width() - 6 - 8, 6, 8, 8);
        p.setPen(QPen(homeInk, 1.5));
        p.setBrush(tabOrange);
        p.drawEllipse(dot);
    }
    paintFocusRingIfShown(p, this, rect(), 8);
}

// ---------------------------------------------------------------------------
// Home

QString WorkspaceHomeScreen::tabTitle(int tab)
{
    // Any number outside the four tabs gives an empty title.
    switch (tab) {
    case timeTracker:
        return QStringLiteral("Time tracker");
    case timesheet:
        return QStringLiteral("Timesheet");
    case projects:
        return QStringLiteral("Projects");
    case reports:
        return QStringLiteral("Reports");
    }
    return {};
}

QString WorkspaceHomeScreen::initials(const QString &name)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Splits on runs of whitespace after trimming, so "  ab   cd ef " gives three parts.
    const QStringList parts = name.trimmed().split(spaces, Qt::SkipEmptyParts);
    // A blank or whitespace-only name gives "?".
    if (parts.isEmpty())
        return QStringLiteral("?");
    // The first word's first letter, plus the last word's when there are two or more: "ab cd ef"
    // gives "AE".
    QString out = parts.front().left(1);
    if (parts.size() > 1)
        out += parts.back().left(1);
    return out.toUpper();
}

WorkspaceHomeScreen::WorkspaceHomeScreen(AuthProvider &auth, OfflineSession *session, Workspace workspace, AppLinks app,
                                         QWidget *parent)
    : QWidget(parent), m_auth(auth), m_app(std::move(app)), m_session(session), m_workspace(std::move(workspace))
{
    setObjectName(QStringLiteral("workspaceHome"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // The home is the first page of m_pages; pushed pages are stacked above it.
    auto *home = new HomeBackground(m_pages);
    m_background = home;
    auto *column = new QVBoxLayout(home);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("homeHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(16, 12, 12, 8);
    row->setSpacing(6);
    m_logo = new BrandLogo(56, m_header);
    m_logo->setObjectName(QStringLiteral("brandLogo"));
    row->addWidget(m_logo);
    row->addSpacing(8);
    m_breadcrumb = new Breadcrumb(m_header);
    m_breadcrumb->setObjectName(QStringLiteral("breadcrumb"));
    m_breadcrumb->setTextFormat(Qt::PlainText);
    m_breadcrumb->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 191); font-size: 15px; font-weight: 500;"));
    // Ignored horizontally, so the breadcrumb's text never widens the header; Breadcrumb blanks
    // the text when it does not fit.
    m_breadcrumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_breadcrumb->setMinimumWidth(0);
    row->addWidget(m_breadcrumb, 1);
    // Takes the room while the breadcrumb is hidden, so the buttons stay right.
    row->addStretch();
    m_chip = new SyncStatusChip(m_header);
    connect(m_chip, &SyncStatusChip::clicked, this,
            [this] { spawn(showSyncPanel(this, m_scope.data(), m_app.editTimeEntry)); });
    row->addWidget(m_chip);
    row->addSpacing(4);
    for (int tab = 0; tab < tabCount; ++tab) {
        auto *button = new HeaderIconButton(tabIcons[tab], m_header);
        button->setObjectName(QStringLiteral("tab_") + QLatin1String(tabNames[tab]));
        button->setAccessibleName(tabTitle(tab));
        // Each button captures its own tab number.
        connect(button, &HeaderIconButton::clicked, this, [this, tab] { selectTab(tab); });
        m_tabButtons[tab] = button;
        row->addWidget(button);
    }
    row->addSpacing(4);
    m_more = new QPushButton(m_header);
    m_more->setObjectName(QStringLiteral("moreButton"));
    m_more->setToolTip(QStringLiteral("More"));
    m_more->setAccessibleName(QStringLiteral("More"));
    m_more->setIcon(makeIcon(Icon::moreVert, Qt::white));
    m_more->setIconSize(QSize(22, 22));
    m_more->setFixedSize(36, 36);
    m_more->setFlat(true);
    m_more->setCursor(Qt::PointingHandCursor);
    m_more->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; background: transparent; }"
                                         "QPushButton:hover { background: rgba(255, 255, 255, 20); }") +
                          focusRingRule(QStringLiteral("QPushButton")));
    makeKeyboardButton(m_more);
    row->addWidget(m_more);
    // The menu is filled again on every open, so the user, the workspaces and the sync item are
    // current.
    connect(m_more, &QPushButton::clicked, this, [this] { popupMenu(overflowMenu(), m_more, Qt::AlignRight); });
    column->addWidget(new PageBody(m_header, home));
    // The background needs the header to know how far down the ink must reach.
    home->setHeader(m_header);

    m_body = new QStackedWidget(home);
    m_body->setObjectName(QStringLiteral("homeBody"));
    m_loadingPage = new QWidget(m_body);
    m_loadingPage->setObjectName(QStringLiteral("homeLoading"));
    {
        auto *l = new QVBoxLayout(m_loadingPage);
        auto *spinner = new Spinner(28, m_loadingPage);
        l->addStretch(1);
        l->addWidget(spinner, 0, Qt::AlignHCenter);
        // Stretches of 1 above and 3 below put the spinner a quarter of the way down.
        l->addStretch(3);
    }
    m_failedPage = new QWidget(m_body);
    m_failedPage->setObjectName(QStringLiteral("loadFailed"));
    {
        auto *l = new QVBoxLayout(m_failedPage);
        auto *card = new QFrame(m_failedPage);
        card->setObjectName(QStringLiteral("loadFailedCard"));
        card->setStyleSheet(
            themedSheet(QStringLiteral("QFrame#loadFailedCard { background: @surface; border: 1px solid @border;"
                                       " border-radius: 12px; }")));
        card->setMaximumWidth(420);
        auto *c = new QVBoxLayout(card);
        c->setContentsMargins(24, 24, 24, 24);
        c->setSpacing(12);
        auto *icon = new QLabel(card);
        icon->setPixmap(
            makeIcon(Icon::cloudOff, colour(colours::secondaryText)).pixmap(QSize(36, 36), devicePixelRatioF()));
        c->addWidget(icon, 0, Qt::AlignHCenter);
        m_failedText = new QLabel(card);
        m_failedText->setObjectName(QStringLiteral("loadFailedText"));
        m_failedText->setTextFormat(Qt::PlainText);
        m_failedText->setWordWrap(true);
        m_failedText->setAlignment(Qt::AlignCenter);
        c->addWidget(m_failedText);
        auto *again = new QPushButton(QStringLiteral("Try again"), card);
        again->setObjectName(QStringLiteral("tryAgainButton"));
        // Reloads the current scope; does nothing while there is none.
        connect(again, &QPushButton::clicked, this, [this] {
            if (m_scope)
                spawn(m_scope->loadAll());
        });
        c->addWidget(again, 0, Qt::AlignHCenter);
        l->addSpacing(24);
        // In a row, not aligned in the column, so the card takes the height
        // of its wrapped text.
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(card, 100);
        row->addStretch(1);
        l->addLayout(row);
        l->addStretch(1);
    }
    m_body->addWidget(m_loadingPage);
    m_body->addWidget(m_failedPage);
    column->addWidget(m_body, 1);
    m_pages->addWidget(home);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("overflowMenu"));
    connect(m_menu, &QMenu::triggered, this, [this](QAction *action) {
        const QString value = action->data().toString();
        // Only actions carrying a value act; the others are ignored.
        if (!value.isEmpty())
            menuChosen(value);
    });

    connect(&m_auth, &AuthProvider::changed, this, &WorkspaceHomeScreen::authChanged);
    // The scope is made before authChanged, which may switch the workspace and so replace the
    // scope.
    createScope();
    authChanged();
}

WorkspaceHomeScreen::~WorkspaceHomeScreen()
{
    // The window's filter comes from resizeEvent; it is taken off before the home goes.
    if (window())
        window()->removeEventFilter(this);
    releaseScope();
}

void WorkspaceHomeScreen::createScope()
{
    // With an offline session the workspace's sync engine is used; without one there is no engine,
    // feed or sync chip.
    m_engine = m_session ? &m_session->engineFor(m_workspace.id) : nullptr;
    // Any earlier notice connection is dropped, so a notice is not shown twice.
    QObject::disconnect(m_notices);
    if (m_engine) {
        m_notices =
            connect(m_engine.data(), &SyncEngine::notice, this, [](const QString &text) { showAppMessage(text); });
        // The engine starts detached; the home does not wait for it.
        spawn(m_engine->start());
        m_feed = new EngineFeed(*m_engine, this);
        connect(m_engine.data(), &SyncEngine::statusChanged, this, &WorkspaceHomeScreen::refreshHeader);
    }
    // The scope talks through the session's API when there is a session, else through the auth
    // provider's.
    WorkspaceApi *api = m_session ? static_cast<WorkspaceApi *>(&m_session->api()) : &m_auth.api();
    // m_feed is null when there is no engine.
    m_scope = new WorkspaceScope(api, m_feed, m_workspace, m_auth.preferences(), this);
    connect(m_scope.data(), &WorkspaceScope::changed, this, [this] {
        refreshHeader();
        refreshBody();
    });
    m_desktop = new DesktopIntegration(this, m_scope.data());
    // Each new scope starts on the first tab.
    m_selectedTab = 0;
    // The load runs detached; the refreshes below show the loading page meanwhile.
    spawn(m_scope->loadAll());
    refreshHeader();
    refreshBody();
}

void WorkspaceHomeScreen::releaseScope()
{
    QObject::disconnect(m_notices);
    // Every connection from the engine to this home goes, statusChanged included.
    if (m_engine)
        disconnect(m_engine.data(), nullptr, this, nullptr);
    delete m_desktop;
    m_desktop = nullptr;
    if (m_scope) {
        // The scope is disposed before it is deleted.
        m_scope->dispose();
        delete m_scope.data();
    }
    delete m_feed;
    m_feed = nullptr;
    // The engine itself is not deleted here; only the pointer is cleared.
    m_engine = nullptr;
}

void WorkspaceHomeScreen::showWorkspace(const Workspace &workspace)
{
    // The same workspace only takes the new data, a new name say; the scope and the pages stay.
    if (workspace.id == m_workspace.id) {
        m_workspace = workspace;
        return;
    }
    releaseScope();
    m_workspace = workspace;
    // The tab page belongs to the old scope, so it goes, after the band stops following its scroll
    // bar.
    if (m_tabPage) {
        static_cast<HomeBackground *>(m_background)->followScroll(nullptr);
        delete m_tabPage;
        m_tabPage = nullptr;
    }
    // Every page stacked above the home at index 0 is removed and deleted.
    while (m_pages->count() > 1) {
        QWidget *pushed = m_pages->widget(m_pages->count() - 1);
        m_pages->removeWidget(pushed);
        delete pushed;
    }
    // The new scope shows the loading page; the tab page is built once loading ends.
    createScope();
}

void WorkspaceHomeScreen::setOfflineProblem(std::optional<QString> problem)
{
    m_offlineProblem = std::move(problem);
    refreshBody();
}

void WorkspaceHomeScreen::authChanged()
{
    const auto &list = m_auth.workspaces();
    // An empty list leaves the shown workspace as it is.
    if (list.empty())
        return;
    const auto found =
        std::find_if(list.begin(), list.end(), [this](const Workspace &w) { return w.id == m_workspace.id; });
    // When the shown workspace is no longer in the list, the first one is shown; else its data is
    // taken from the list.
    if (found == list.end())
        showWorkspace(list.front());
    else
        m_workspace = *found;
}

void WorkspaceHomeScreen::selectTab(int tab)
{
    // A tab out of range, or the one already selected, does nothing.
    if (tab < 0 || tab >= tabCount || tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    // Only the selected tab's screen exists; coming back builds it afresh.
    if (m_tabPage) {
        // The band stops following the page's scroll bar before the page is deleted.
        static_cast<HomeBackground *>(m_background)->followScroll(nullptr);
        // Keys in the page that goes wait on the tab, not on the next control in the chain.
        if (holdsKeys(m_tabPage))
            m_tabButtons[tab]->setFocus(Qt::OtherFocusReason);
        delete m_tabPage;
        m_tabPage = nullptr;
        // What the page held (a report's rows, say) goes back to the system.
        if (m_scope)
            m_scope->releaseMemorySoon();
    }
    // refreshBody builds the new tab's page.
    refreshHeader();
    refreshBody();
    // The tab chosen, by a click or by the keys, gives them to its page's first control.
    if (m_tabPage && m_body->currentWidget() == m_tabPage)
        giveKeysToFirstIn(m_tabPage);
}

void WorkspaceHomeScreen::refreshHeader()
{
    // The first tab shows no breadcrumb.
    m_breadcrumb->setVisible(m_selectedTab != 0);
    static_cast<Breadcrumb *>(m_breadcrumb)
        ->setFullText(m_selectedTab != 0 ? QStringLiteral("/  ") + tabTitle(m_selectedTab) : QString());
    const bool running = m_scope && m_scope->runningTimer().has_value();
    for (int tab = 0; tab < tabCount; ++tab) {
        HeaderIconButton *button = m_tabButtons[tab];
        QString tip = tabTitle(tab);
        if (tab == timeTracker && running)
            tip += QStringLiteral(" (timer running)");
        button->setToolTip(tip);
        button->setSelected(tab == m_selectedTab);
        // The badge marks a running timer only while another tab is selected.
        button->setBadge(tab == timeTracker && running && m_selectedTab != timeTracker);
    }
    // The sync chip shows only when there is an engine.
    const bool chip = m_engine != nullptr;
    m_chip->setVisible(chip);
    if (chip)
        m_chip->setStatus(m_engine->status());
    refreshCompact();
}

void WorkspaceHomeScreen::refreshCompact()
{
    // Compact when the whole window, not the home, is under 760 wide.
    m_chip->setCompact(window()->width() < compactBelow);
}

void WorkspaceHomeScreen::refreshBody()
{
    // Without a scope the body stays as it is.
    if (!m_scope)
        return;
    if (m_scope->loading()) {
        m_body->setCurrentWidget(m_loadingPage);
        return;
    }
    if (m_scope->error()) {
        // Without its offline data the home asked the service: why comes first.
        m_failedText->setText(m_offlineProblem ? *m_offlineProblem + QStringLiteral("\n\n") + *m_scope->error()
                                               : *m_scope->error());
        m_body->setCurrentWidget(m_failedPage);
        return;
    }
    // Built once for the selected tab and kept until the tab or the workspace changes.
    if (!m_tabPage) {
        const QString name = QStringLiteral("tabPage_") + QLatin1String(tabNames[m_selectedTab]);
        // createTabScreen may give null; a bare page with the same name and title then takes its
        // place.
        m_tabPage = createTabScreen(m_selectedTab, context(), m_body);
        if (m_tabPage) {
            m_tabPage->setObjectName(name);
            m_tabPage->setAccessibleName(tabTitle(m_selectedTab));
        } else {
            m_tabPage = plainPage(name, tabTitle(m_selectedTab), m_body);
        }
        m_body->addWidget(m_tabPage);
        m_body->setCurrentWidget(m_tabPage);
        // Laid out first, so the page's own scroll area is known by where it stands.
        m_tabPage->resize(m_body->size());
        if (QLayout *layout = m_tabPage->layout())
            layout->activate();
        // A page without a full-height scroll area gives null, and the band stays whole.
        static_cast<HomeBackground *>(m_background)->followScroll(pageScrollBar(m_tabPage));
        // What the show left queued is done before the page's first paint
        // rather than after it, in a second layout pass and a second paint:
        // the layouts a hidden page skipped, and the repaint each widget shown
        // asks for by a queued event of its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    }
    // Also reached when the page already exists, to come back from the loading or failure page.
    m_body->setCurrentWidget(m_tabPage);
}

HomeContext WorkspaceHomeScreen::context()
{
    // Dereferences m_scope; refreshBody returns early without one and pushPage checks it before
    // calling.
    return HomeContext{*this, *m_scope, m_auth, m_app, m_session};
}

void WorkspaceHomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshCompact();
    // Only when the home is not itself the window, so the window's own resizes also refresh the
    // compact state.
    if (window() != this)
        window()->installEventFilter(this);
}

bool WorkspaceHomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    // A resize of the window refreshes the chip's compact form.
    if (watched == window() && event->type() == QEvent::Resize)
        refreshCompact();
    return QWidget::eventFilter(watched, event);
}

QMenu *WorkspaceHomeScreen::overflowMenu()
{
    fillMenu();
    return m_menu;
}

void WorkspaceHomeScreen::fillMenu()
{
    m_menu->clear();
    // 240 to 300 wide; textWidth below is worked from the 300.
    m_menu->setMinimumWidth(240);
    m_menu->setMaximumWidth(300);

    const auto &user = m_auth.user();
    auto *userRow = new QWidget(m_menu);
    userRow->setObjectName(QStringLiteral("menuUser"));
    auto *row = new QHBoxLayout(userRow);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    // Without a user the circle shows "?".
    auto *circle = new QLabel(initials(user ? user->name : QString()), userRow);
    circle->setObjectName(QStringLiteral("menuInitials"));
    circle->setTextFormat(Qt::PlainText);
    circle->setAlignment(Qt::AlignCenter);
    circle->setFixedSize(32, 32);
    circle->setStyleSheet(themedSheet(QStringLiteral("background: @lightAccent; color: @accent; border-radius: 16px;"
                                                     " font-weight: 600;")));
    row->addWidget(circle);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *name = new QLabel(userRow);
    name->setObjectName(QStringLiteral("menuUserName"));
    name->setTextFormat(Qt::PlainText);
    auto *email = new QLabel(userRow);
    email->setObjectName(QStringLiteral("menuUserEmail"));
    email->setTextFormat(Qt::PlainText);
    email->setStyleSheet(themedSheet(QStringLiteral("color: @hint; font-size: 12px;")));
    // The 300 maximum less the 12 + 12 margins, the 32-pixel circle and the 10 spacing: 234 pixels
    // for the name and e-mail.
    const int textWidth = 300 - 12 - 32 - 10 - 12;
    name->setText(elideToWidth(name->fontMetrics(), user ? user->name : QString(), textWidth));
    email->setText(elideToWidth(email->fontMetrics(), user ? user->email : QString(), textWidth));
    texts->addWidget(name);
    texts->addWidget(email);
    row->addLayout(texts, 1);
    // The user row sits in the menu as a disabled widget action: shown, but not choosable.
    auto *userAction = new QWidgetAction(m_menu);
    userAction->setDefaultWidget(userRow);
    userAction->setEnabled(false);
    m_menu->addAction(userAction);
    m_menu->addSeparator();
    QAction *caption = m_menu->addAction(QStringLiteral("WORKSPACE"));
    caption->setEnabled(false);
    for (const Workspace &workspace : m_auth.workspaces()) {
        QAction *item = m_menu->addAction(menuEntryText(m_menu->fontMetrics(), workspace.name, textWidth));
        item->setObjectName(QStringLiteral("workspace_") + QString::number(workspace.id));
        // The value "workspace:<id>" is parsed back in menuChosen.
        item->setData(QStringLiteral("workspace:") + QString::number(workspace.id));
        // The shown workspace carries a check mark.
        if (workspace.id == m_workspace.id)
            item->setIcon(makeIcon(Icon::check, colour(colours::accent)));
    }
    m_menu->addSeparator();
    // Actions carry their icons, as the rows' menus do.
    const auto add = [this](Icon icon, const QString &text, const QString &value) {
        QAction *item = m_menu->addAction(makeIcon(icon, colour(colours::ink)), text);
        item->setObjectName(QStringLiteral("menu_") + value);
        item->setData(value);
    };
    add(Icon::tag, pushedPageTitle(PushedPage::tags), pushedPageName(PushedPage::tags));
    // "Sync now" is offered only when there is an engine.
    if (m_engine)
        add(Icon::sync, QStringLiteral("Sync now"), QStringLiteral("sync"));
    add(Icon::settings, pushedPageTitle(PushedPage::settings), pushedPageName(PushedPage::settings));
    add(Icon::logout, QStringLiteral("Sign out"), QStringLiteral("logout"));
}

void WorkspaceHomeScreen::menuChosen(const QString &value)
{
    if (value.startsWith(QStringLiteral("workspace:"))) {
        // 10 is the length of "workspace:"; an id that does not parse gives 0.
        const std::int64_t id = value.mid(10).toLongLong();
        // Looked up in the current list, so an id no longer there does nothing.
        for (const Workspace &workspace : m_auth.workspaces()) {
            if (workspace.id == id)
                showWorkspace(workspace);
        }
    } else if (value == pushedPageName(PushedPage::tags)) {
        pushPage(PushedPage::tags);
    } else if (value == pushedPageName(PushedPage::settings)) {
        pushPage(PushedPage::settings);
    } else if (value == QStringLiteral("sync")) {
        spawn(syncFromMenu());
    } else if (value == QStringLiteral("logout")) {
        spawn(signOut());
    }
}

void WorkspaceHomeScreen::pushPage(PushedPage shown)
{
    const QString name = pushedPageName(shown);
    const QString title = pushedPageTitle(shown);
    // The page's bar with a way back above the screen's body.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page_") + name);
    page->setAccessibleName(title);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Held as QPointers, since the back action may run after the navigator or the home is gone.
    const QPointer<Navigator> navigator = Navigator::of(this);
    const QPointer<WorkspaceHomeScreen> self(this);
    layout->addWidget(pageBar(
        title,
        [navigator, self, page] {
            if (navigator) {
                navigator->pop();
            } else if (self) {
                self->m_pages->removeWidget(page);
                page->deleteLater();
            }
        },
        page));
    // Without a scope, or when no screen is made, the page has only its bar over empty space.
    if (QWidget *body = m_scope ? createPushedScreen(shown, context(), page) : nullptr)
        layout->addWidget(body, 1);
    else
        layout->addStretch(1);
    // With a navigator the page goes onto it; without one it is stacked above the home in m_pages
    // and shown.
    if (navigator) {
        navigator->push(page);
    } else {
        m_pages->addWidget(page);
        m_pages->setCurrentWidget(page);
    }
    // Emitted whichever way the page was shown.
    emit pagePushed(shown);
}

QCoro::Task<> WorkspaceHomeScreen::syncFromMenu()
{
    // Held by QPointer and checked after the sync panel is spawned, so an engine released
    // meanwhile is skipped.
    QPointer<SyncEngine> engine(m_engine);
    spawn(showSyncPanel(this, m_scope.data(), m_app.editTimeEntry));
    if (engine) {
        auto syncing = engine->syncNow();
        co_await syncing;
    }
}

QCoro::Task<> WorkspaceHomeScreen::signOut()
{
    // The confirmation and the sign-out happen in confirmAndSignOut; this only waits for it.
    auto signingOut = confirmAndSignOut(this, m_session, m_auth);
    co_await signingOut;
}

} // namespace corvane
