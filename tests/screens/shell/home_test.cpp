#include "offline/sync_engine.h"
#include "screens/screens_fixture.h"
#include "screens/screenshot_folder.h"
#include "screens/shell/workspace_home_screen.h"
#include "screens/sync/sync_panel.h"
#include "screens/sync/sync_status_chip.h"
#include "state/app_messages.h"
#include "state/workspace_scope.h"
#include "support/focus_chain.h"
#include "support/menus.h"
#include "support/shown_texts.h"
#include "theme/theme.h"
#include "widgets/focus_ring.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <map>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

class HomeTest : public ScreensTest {
protected:
    // The signed-in root of Ann, waited for until it shows her home.
    WorkspaceHomeScreen *home(SessionOpener open, QSize size = QSize(1280, 800))
    {
        signedInAuth();
        list = show(std::make_unique<WorkspaceListScreen>(*auth, std::move(open)), size);
        EXPECT_TRUE(waitUntil([&] { return list->home() != nullptr; }));
        WorkspaceHomeScreen *h = list->home();
        EXPECT_TRUE(waitUntil([&] { return h->scope() && !h->scope()->loading(); }));
        return h;
    }

    // Ann's home in the narrow window, active, the tracker's card shown.
    WorkspaceHomeScreen *activeNarrowHome()
    {
        useAppTheme(CORVANE_TEST_ASSETS_DIR);
        WorkspaceHomeScreen *h = home(opener(), QSize(560, 820));
        EXPECT_TRUE(waitUntil([&] { return find<QWidget>(h, QStringLiteral("timerAction")) != nullptr; }));
        h->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(h->window()));
        return h;
    }

    static QAction *menuAction(WorkspaceHomeScreen *h, const QString &name)
    {
        for (QAction *action : h->overflowMenu()->actions()) {
            if (action->objectName() == name)
                return action;
        }
        return nullptr;
    }

    static HeaderIconButton *tabButton(WorkspaceHomeScreen *h, const char *name)
    {
        return find<HeaderIconButton>(h, QStringLiteral("tab_") + QLatin1String(name));
    }

    WorkspaceListScreen *list = nullptr;
};

// Tab walks the header (the sync chip, the tabs, the menu) then the timer
// card, and back; the keys stay on the card when it is rebuilt after a choice
// made from the keyboard, not on the sync chip.
TEST_F(HomeTest, TabWalksTheHeaderThenTheCardAndKeepsTheKeysThere)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    WorkspaceHomeScreen *h = home(opener(), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(h, QStringLiteral("timerAction")) != nullptr; }));
    EXPECT_NO_FATAL_FAILURE(expectTabRound(h, {"syncStatusChip", "tab_timeTracker", "tab_timesheet", "tab_projects",
                                               "tab_reports", "moreButton", "timerDescription", "projectButton",
                                               "taskChip", "tagsChip", "modeSwitch", "timerAction"}));

    find<QWidget>(h, QStringLiteral("projectButton"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }));
    QWidget *menu = QApplication::activePopupWidget();
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_TRUE(waitUntil([] { return focusName(QApplication::focusWidget()) == QStringLiteral("projectButton"); }))
        << focusName(QApplication::focusWidget()).toStdString();

    // The painted controls ring themselves in the focus colour with the keys.
    h->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h->window()));
    h->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    for (const char *name : {"syncStatusChip", "tab_timesheet", "projectButton", "timerAction", "modeSwitch"}) {
        SCOPED_TRACE(name);
        QWidget *control = find<QWidget>(h, QString::fromLatin1(name));
        ASSERT_TRUE(control);
        const auto picture = [control] {
            QCoreApplication::processEvents();
            return control->parentWidget()->grab(control->geometry()).toImage();
        };
        control->clearFocus();
        const QImage without = picture();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([control] { return control->hasFocus(); }));
        const QImage with = picture();
        // A ring all round (more changed than one side's length), its top in the focus colour.
        int changed = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                changed += with.pixel(x, y) != without.pixel(x, y);
        EXPECT_GT(changed, control->width());
        const int middle = with.width() / 2;
        EXPECT_TRUE(QColor(with.pixel(middle, 0)) == colour(colours::focus) ||
                    QColor(with.pixel(middle, 1)) == colour(colours::focus));
    }

    // A header button acts on Enter.
    tabButton(h, "projects")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return tabButton(h, "projects")->isSelected(); }));
}

// Counts the style changes each widget hears of.
class StyleChanges : public QObject {
public:
    std::map<const QObject *, int> counts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++counts[watched];
        return false;
    }
};

// The home and its first list are made where they show: a tree built apart
// and then moved into a styled parent is restyled widget by widget on each
// move (each widget of the list three or four times), which was a third of
// the UI thread's time from sign-in to the list.
TEST_F(HomeTest, SignInBuildsTheHomeAndItsListInPlace)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    for (int i = 0; i < 6; ++i)
        model.addEntry(ws, user, website, model.now() - (i + 1) * kHour, model.now() - (i + 1) * kHour + 1800 * kSecond,
                       "Entry " + std::to_string(i));
    StyleChanges changes;
    qApp->installEventFilter(&changes);
    WorkspaceHomeScreen *h = home(opener());
    ASSERT_TRUE(waitUntil([&] { return !h->findChildren<QWidget *>(QStringLiteral("entryRow")).isEmpty(); }));
    qApp->removeEventFilter(&changes);

    // Styled once, as they were made.
    for (const char *name : {"homeHeader", "homeBody", "timerCard", "timeEntriesList", "dayCard"}) {
        const QWidget *w = h->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_TRUE(w) << name;
        EXPECT_EQ(changes.counts[w], 1) << name;
    }
    for (const QWidget *row : h->findChildren<QWidget *>(QStringLiteral("entryRow"))) {
        for (const QWidget *part : row->findChildren<QWidget *>())
            EXPECT_LE(changes.counts[part], 2) << part->metaObject()->className();
    }
}

// Records each paint of the widgets named `names`: where it stood then, in
// the window.
class PaintLog : public QObject {
public:
    explicit PaintLog(QStringList names) : m_names(std::move(names)) {}
    struct Paints {
        QPointer<QWidget> widget;
        std::vector<QRect> at;
    };
    std::map<const QWidget *, Paints> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && m_names.contains(watched->objectName())) {
            auto *w = static_cast<QWidget *>(watched);
            Paints &p = paints[w];
            p.widget = w;
            p.at.push_back(QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()));
        }
        return false;
    }

private:
    QStringList m_names;
};

// A tab's page is built and shown in one go; its first paint is its last:
// before, the timer tab painted a frame with the rows squeezed into the
// sizes their cards had before the show, and the page at the width it has
// without its scroll bar, then laid itself out again and painted it all a
// second time, which was a fifth of the time to open the tab.
TEST_F(HomeTest, ATabsPageIsPaintedOnceAsItStays)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    // More rows than the window shows, over three days.
    for (int i = 0; i < 30; ++i)
        model.addEntry(ws, user, website, model.now() - (i * 2 + 1) * kHour,
                       model.now() - (i * 2 + 1) * kHour + 1800 * kSecond, "Entry " + std::to_string(i));
    WorkspaceHomeScreen *h = home(opener());
    // The first download over, so that no reload comes while the tab opens.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<SyncStatus> status = h->scope()->syncStatus();
        return status && !status->downloading && status->phase == SyncPhase::idle;
    }));
    ASSERT_TRUE(waitUntil([&] { return !h->findChildren<QWidget *>(QStringLiteral("entryRow")).isEmpty(); }));
    HeaderIconButton *projects = tabButton(h, "projects");
    QTest::mouseClick(projects, Qt::LeftButton, {}, projects->rect().center());
    ASSERT_TRUE(waitUntil([&] { return h->findChildren<QWidget *>(QStringLiteral("entryRow")).isEmpty(); }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    PaintLog log({QStringLiteral("entryRow"), QStringLiteral("qt_scrollarea_viewport")});
    qApp->installEventFilter(&log);
    HeaderIconButton *tracker = tabButton(h, "timeTracker");
    QTest::mouseClick(tracker, Qt::LeftButton, {}, tracker->rect().center());
    ASSERT_TRUE(waitUntil([&] { return !log.paints.empty(); }));
    // Whatever a second pass would do is done by now.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    qApp->removeEventFilter(&log);

    const auto *area = find<QScrollArea>(h, QStringLiteral("timerScroll"));
    ASSERT_TRUE(area);
    ASSERT_TRUE(area->verticalScrollBar()->isVisible()) << "the page should scroll";
    int rowsPainted = 0;
    for (const auto &[key, paints] : log.paints) {
        const QWidget *w = paints.widget;
        const bool row = w && w->objectName() == QStringLiteral("entryRow");
        if (!row && w != area->viewport())
            continue;
        rowsPainted += row;
        const QRect now(w->mapTo(w->window(), QPoint(0, 0)), w->size());
        EXPECT_EQ(paints.at.size(), 1u) << w->objectName().toStdString() << " painted again";
        EXPECT_EQ(paints.at.front(), now) << w->objectName().toStdString() << " first painted elsewhere";
    }
    EXPECT_GE(rowsPainted, 5);
}

// The keys came to the timer card from the keyboard; a click on a tab's icon
// then shows the tab with no ring anywhere (the sync chip took the keys and
// showed one).
TEST_F(HomeTest, AClickOnATabShowsNoFocusRing)
{
    WorkspaceHomeScreen *h = activeNarrowHome();
    ASSERT_FALSE(HasFailure());
    for (const char *name : {"timesheet", "projects", "reports", "timeTracker"}) {
        SCOPED_TRACE(name);
        find<QWidget>(h, QStringLiteral("moreButton"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *keys = QApplication::focusWidget();
        ASSERT_TRUE(keys);
        ASSERT_TRUE(h->window()->testAttribute(Qt::WA_KeyboardFocusChange));
        HeaderIconButton *tab = tabButton(h, name);
        QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(tab->width() / 2, tab->height() / 2));
        ASSERT_TRUE(waitUntil([&] { return tab->isSelected(); }));
        QCoreApplication::processEvents();
        QWidget *now = QApplication::focusWidget();
        EXPECT_FALSE(now && showsFocusRing(now)) << focusName(now).toStdString() << " shows a ring";
        EXPECT_FALSE(showsFocusRing(find<QWidget>(h, QStringLiteral("syncStatusChip"))));
    }
}

// A tab opened by a click gives the keys where the tab opened from the keys
// gives them: to the first control of its page, so typing goes there at once
// (the tracker's description), not to the header's button; a page still
// loading, with nothing to take them, leaves them on its tab.
TEST_F(HomeTest, ATabGivesItsPageTheKeysByClickAsByKeys)
{
    WorkspaceHomeScreen *h = activeNarrowHome();
    ASSERT_FALSE(HasFailure());
    const struct {
        const char *tab;
        const char *keys;
    } cases[] = {
        {"timesheet", "previousWeek"},
        {"projects", "newProjectButton"},
        {"reports", "tab_reports"},
        {"timeTracker", "timerDescription"},
    };
    const auto keysIn = [] { return focusName(QApplication::focusWidget()); };
    const char *before = "timeTracker";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tab);
        tabButton(h, c.tab)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return tabButton(h, c.tab)->isSelected(); }));
        EXPECT_EQ(keysIn(), QString::fromLatin1(c.keys)) << "opened by the keys";

        QTest::mouseClick(tabButton(h, before), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return tabButton(h, before)->isSelected(); }));
        QTest::mouseClick(tabButton(h, c.tab), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return tabButton(h, c.tab)->isSelected(); }));
        EXPECT_EQ(keysIn(), QString::fromLatin1(c.keys)) << "opened by a click";
        before = c.tab;
    }
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Call"));
    EXPECT_EQ(find<QLineEdit>(h, QStringLiteral("timerDescription"))->text(), QStringLiteral("Call"));
}

// The tracker scrolled: what scrolls up stays below the header, so the
// week's label and total read on the page colour, not on the ink band; at
// rest the band still stands behind the timer card's top.
TEST_F(HomeTest, AScrolledTabStaysBelowTheHeader)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    const std::int64_t day = 24 * 3600 * kSecond;
    for (int i = 1; i <= 12; ++i)
        model.addEntry(ws, user, website, model.now() - i * day / 2, model.now() - i * day / 2 + 3600 * kSecond,
                       "Entry");
    WorkspaceHomeScreen *h = home(opener(), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return h->findChild<QWidget *>(QStringLiteral("weekTotal")) != nullptr; }));
    auto *scroll = find<QScrollArea>(h, QStringLiteral("timerScroll"));
    auto *total = find<QWidget>(h, QStringLiteral("weekTotal"));
    QWidget *header = find<QWidget>(h, QStringLiteral("homeHeader"));
    ASSERT_TRUE(scroll && total && header);
    const int headerBottom = header->mapTo(h, QPoint(0, header->height())).y();
    const auto dark = [](QRgb pixel) { return qGray(pixel) < 96; };
    ScreenshotFolder shots;
    const QString scale = QStringLiteral("_%1x").arg(qApp->devicePixelRatio());

    QCoreApplication::processEvents();
    QImage rest = h->grab().toImage();
    shots.save(rest, QStringLiteral("tracker_at_rest_560x820") + scale, colour(colours::ink));
    const qreal ratio = rest.devicePixelRatio();
    const auto pixel = [ratio](const QImage &image, int x, int y) {
        return image.pixel(int(x * ratio), int(y * ratio));
    };
    EXPECT_TRUE(dark(pixel(rest, 4, headerBottom + 8))) << "the band behind the card's top";

    const int totalAtRest = total->mapTo(h, QPoint(0, 0)).y();
    ASSERT_GT(totalAtRest, headerBottom + 60);
    scroll->verticalScrollBar()->setValue(totalAtRest - headerBottom - 12);
    QCoreApplication::processEvents();
    const QImage scrolled = h->grab().toImage();
    shots.save(scrolled, QStringLiteral("tracker_scrolled_560x820") + scale, colour(colours::ink));
    const int y = total->mapTo(h, QPoint(0, total->height() / 2)).y();
    ASSERT_GT(y, headerBottom);
    ASSERT_LT(y, headerBottom + 40);
    for (const int x : {4, total->mapTo(h, QPoint(0, 0)).x() - 6, h->width() - 14})
        EXPECT_FALSE(dark(pixel(scrolled, x, y))) << "ink behind the week's total at x " << x;
    for (int x = 0; x < h->width(); x += 8)
        EXPECT_FALSE(dark(pixel(scrolled, x, headerBottom + 2))) << "ink below the header at x " << x;
}

TEST_F(HomeTest, InitialsTakeTheFirstAndLastWordsOfTheTrimmedName)
{
    const std::pair<const char *, const char *> cases[] = {
        {"  ada   lovelace\t byron  ", "AB"},
        {"ann", "A"},
        {"Ann Smith", "AS"},
        {"", "?"},
        {"   \t ", "?"},
        {"élodie durand", "ÉD"},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(WorkspaceHomeScreen::initials(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}

TEST_F(HomeTest, TheMenuShowsTheUserAndOffersSyncOnlyWithAnOfflineSession)
{
    struct Case {
        const char *what;
        bool sessionOpens;
    };
    for (const Case c : {Case{"with a session", true}, Case{"online only", false}}) {
        SCOPED_TRACE(c.what);
        SessionOpener open = opener();
        if (!c.sessionOpens)
            open = [](ApiClient &, User) -> QCoro::Task<std::unique_ptr<OfflineSession>> {
                throw std::runtime_error("disk full");
                co_return std::unique_ptr<OfflineSession>();
            };
        WorkspaceHomeScreen *h = home(open);
        EXPECT_EQ(list->session() != nullptr, c.sessionOpens);
        EXPECT_EQ(menuAction(h, QStringLiteral("menu_sync")) != nullptr, c.sessionOpens);
        EXPECT_EQ(find<SyncStatusChip>(h, QStringLiteral("syncStatusChip"))->isVisible(), c.sessionOpens);
        EXPECT_EQ(h->scope()->syncFeed() != nullptr, c.sessionOpens);
        h->overflowMenu();
        EXPECT_EQ(textOf(h->overflowMenu(), QStringLiteral("menuInitials")), QStringLiteral("AS"));
        EXPECT_EQ(textOf(h->overflowMenu(), QStringLiteral("menuUserEmail")), QStringLiteral("ann@example.com"));
        QStringList items;
        for (QAction *action : h->overflowMenu()->actions()) {
            if (!action->isSeparator() && !action->text().isEmpty())
                items << action->text();
        }
        QStringList expected{QStringLiteral("WORKSPACE"), QStringLiteral("Studio"), QStringLiteral("Tags")};
        if (c.sessionOpens)
            expected << QStringLiteral("Sync now");
        expected << QStringLiteral("Settings") << QStringLiteral("Sign out");
        EXPECT_EQ(items, expected);
        windows.clear();
        await(SessionCloser::instance().allClosed());
    }
}

TEST_F(HomeTest, ARunningTimerBadgesTheTimeTrackerButtonWhileAnotherTabIsShown)
{
    model.addEntry(ws, user, website, model.now() - 600'000, std::nullopt, "Design review");
    WorkspaceHomeScreen *h = home(opener());
    ASSERT_TRUE(waitUntil([&] { return h->scope()->runningTimer().has_value(); }));
    HeaderIconButton *tracker = tabButton(h, "timeTracker");
    auto *crumb = find<QLabel>(h, QStringLiteral("breadcrumb"));

    EXPECT_EQ(h->selectedTab(), 0);
    EXPECT_FALSE(tracker->hasBadge());
    EXPECT_TRUE(tracker->isSelected());
    EXPECT_FALSE(crumb->isVisible());
    EXPECT_EQ(tracker->toolTip(), QStringLiteral("Time tracker (timer running)"));

    const std::pair<const char *, const char *> tabs[] = {{"reports", "/  Reports"},
                                                          {"timesheet", "/  Timesheet"},
                                                          {"projects", "/  Projects"}};
    for (const auto &[tab, breadcrumb] : tabs) {
        SCOPED_TRACE(tab);
        QTest::mouseClick(tabButton(h, tab), Qt::LeftButton);
        EXPECT_TRUE(tracker->hasBadge());
        EXPECT_FALSE(tracker->isSelected());
        EXPECT_TRUE(tabButton(h, tab)->isSelected());
        EXPECT_FALSE(tabButton(h, tab)->hasBadge());
        EXPECT_TRUE(crumb->isVisible());
        EXPECT_EQ(crumb->text(), QString::fromUtf8(breadcrumb));
        EXPECT_TRUE(find<QWidget>(h, QStringLiteral("tabPage_") + QLatin1String(tab)));
    }
    EXPECT_EQ(tabButton(h, "reports")->toolTip(), QStringLiteral("Reports"));

    // The timer stops: no badge, the plain tooltip.
    SyncEngine &engine = list->session()->engineFor(ws);
    ASSERT_TRUE(waitUntil([&] { return engine.ready() && !engine.isRunning(); }));
    await(h->scope()->stopTimer());
    ASSERT_TRUE(waitUntil([&] { return !h->scope()->runningTimer(); }));
    EXPECT_FALSE(tracker->hasBadge());
    EXPECT_EQ(tracker->toolTip(), QStringLiteral("Time tracker"));
}

TEST_F(HomeTest, TheHeaderFollowsTheWindowsWidthOnEveryTab)
{
    WorkspaceHomeScreen *h = home(opener());
    auto *chip = find<SyncStatusChip>(h, QStringLiteral("syncStatusChip"));
    auto *crumb = find<QLabel>(h, QStringLiteral("breadcrumb"));
    auto *more = find<QWidget>(h, QStringLiteral("moreButton"));
    const QString whole = QStringLiteral("/  Reports");
    struct Case {
        int width;
        bool compact;
        std::optional<QString> crumb; // none: depends on the font
    };
    // The first tab has no breadcrumb: its room must not go to the chip.
    for (const char *tab : {"timeTracker", "reports"}) {
        QTest::mouseClick(tabButton(h, tab), Qt::LeftButton);
        for (const Case &c : {Case{1280, false, whole}, Case{760, false, std::nullopt}, Case{759, true, std::nullopt},
                              Case{560, true, std::nullopt}, Case{420, true, std::nullopt}}) {
            SCOPED_TRACE(testing::Message() << tab << " " << c.width);
            h->window()->resize(c.width, 800);
            QCoreApplication::processEvents();
            EXPECT_EQ(chip->isCompact(), c.compact);
            EXPECT_EQ(chip->width(), chip->sizeHint().width());
            EXPECT_EQ(chip->geometry().right() + 1 + 4 + 6, tabButton(h, "timeTracker")->x());
            EXPECT_GE(more->geometry().right(), chip->parentWidget()->width() - 12 - 1);
            if (h->selectedTab() == 0) {
                EXPECT_FALSE(crumb->isVisible());
                continue;
            }
            if (c.crumb) {
                EXPECT_EQ(crumb->text(), *c.crumb);
            }
            // Whole where it fits, else nothing; never over the chip.
            const bool fits = crumb->fontMetrics().horizontalAdvance(whole) <= crumb->contentsRect().width();
            EXPECT_EQ(crumb->text(), fits ? whole : QString());
            EXPECT_LT(crumb->geometry().right(), chip->x());
        }
    }
}

TEST_F(HomeTest, SwitchingWorkspaceReturnsToTheFirstTabAndTheShownOneDoesNothing)
{
    const std::int64_t agency = model.addWorkspace("Agency", user);
    WorkspaceHomeScreen *h = home(opener());
    QTest::mouseClick(tabButton(h, "projects"), Qt::LeftButton);
    WorkspaceScope *first = h->scope();

    menuAction(h, QStringLiteral("workspace_") + QString::number(ws))->trigger();
    EXPECT_EQ(h->scope(), first);
    EXPECT_EQ(h->selectedTab(), 2);

    menuAction(h, QStringLiteral("workspace_") + QString::number(agency))->trigger();
    EXPECT_EQ(h->shownWorkspace().id, agency);
    EXPECT_EQ(h->scope()->workspace().id, agency);
    EXPECT_EQ(h->selectedTab(), 0);
    EXPECT_FALSE(find<QLabel>(h, QStringLiteral("breadcrumb"))->isVisible());
    // The first workspace's engine keeps running in the session.
    EXPECT_FALSE(list->session()->engineFor(ws).isDisposed());
}

TEST_F(HomeTest, ARefreshedListWithoutTheShownWorkspaceShowsTheFirstListed)
{
    const std::int64_t agency = model.addWorkspace("Agency", user);
    WorkspaceHomeScreen *h = home(opener());
    ASSERT_EQ(h->shownWorkspace().id, ws);
    QTest::mouseClick(tabButton(h, "reports"), Qt::LeftButton);
    model.removeMember(ws, user);
    await(auth->retry());
    EXPECT_EQ(h->shownWorkspace().id, agency);
    EXPECT_EQ(h->scope()->workspace().id, agency);
    EXPECT_EQ(h->selectedTab(), 0);
}

TEST_F(HomeTest, TheShownEnginesNoticesBecomeAppMessages)
{
    QObject host;
    appMessengerKey().mount(&host);
    WorkspaceHomeScreen *h = home(opener());
    emit list->session()->engineFor(ws).notice(QStringLiteral("Your edit of Design was replaced."));
    ASSERT_TRUE(appMessengerKey().current());
    EXPECT_EQ(*appMessengerKey().current(), QStringLiteral("Your edit of Design was replaced."));
    // Another workspace's engine is not the shown one.
    emit list->session()->engineFor(ws + 100).notice(QStringLiteral("elsewhere"));
    EXPECT_EQ(*appMessengerKey().current(), QStringLiteral("Your edit of Design was replaced."));
    (void)h;
    appMessengerKey().unmount(&host);
}

} // namespace

TEST_F(HomeTest, DismissedPickersOnTheTrackerLeaveTheWorkspaceIntact)
{
    // Each dismissed task or tag picker once released the workspace's guard
    // one time too many, so the header's next look at the scope read freed
    // memory (AddressSanitizer reports it).
    WorkspaceHomeScreen *h = home(opener());
    for (const char *chip : {"taskChip", "tagsChip", "taskChip", "tagsChip"}) {
        SCOPED_TRACE(chip);
        // The tab's screen is built afresh each time it is shown.
        ASSERT_TRUE(waitUntil([&] { return find(h, QStringLiteral("tabPage_timeTracker")) != nullptr; }));
        auto *button = find<QAbstractButton>(find(h, QStringLiteral("tabPage_timeTracker")), QString::fromLatin1(chip));
        ASSERT_TRUE(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("searchPicker")) != nullptr; }));
        QTest::keyClick(shownDialog(QStringLiteral("searchPicker"))->findChild<QLineEdit *>(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("searchPicker")) == nullptr; }));
        QTest::mouseClick(tabButton(h, "projects"), Qt::LeftButton);
        QTest::mouseClick(tabButton(h, "timeTracker"), Qt::LeftButton);
        EXPECT_EQ(h->selectedTab(), 0);
    }
    windows.clear();
}

// The menu lists the user's workspaces by name as typed, "&" too, and holds no
// more of a long name than it shows.
TEST_F(HomeTest, TheMenuShowsWorkspaceNamesAsTyped)
{
    const QString typed = QStringLiteral("<b>html</b> & \"quotes\"");
    model.addWorkspace(typed.toStdString(), user);
    model.addWorkspace(longText(10'000).toStdString(), user);
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    WorkspaceHomeScreen *h = home(opener(), QSize(560, 820));
    QMenu *menu = h->overflowMenu();
    expectNamesShownAsTyped(menu, {typed, QStringLiteral("Studio")});
    expectMenuTextsBounded(menu);
}
