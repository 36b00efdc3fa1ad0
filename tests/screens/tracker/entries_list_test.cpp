/*
 * Drives the tracker's time entries list through the shared tracker fixture. Each test seeds the
 * fake service's model, loads the workspace scope online or offline, then opens the list and reads
 * its widgets by object name. The fixture's callbacks record the entries that rows hand out for
 * editing or continuing, so a test can check which id a row acts on. Row tests use QPointer to
 * learn whether a sync rebuilt a row or kept it. The last test checks groupByDay on its own,
 * feeding one set of entries in several orders.
 */
#include "screens/tracker/day_groups.h"
#include "screens/tracker/time_entries_list.h"
#include "screens/tracker/timer_screen.h"
#include "screens/tracker_fixture.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

class EntriesListTest : public TrackerTest {
protected:
    // Builds the list on the fixture's scope and clock, and moves it into show at a fixed size.
    // The two callbacks append each entry they receive to edited or continued, which gtest makes
    // anew for every test.
    TimeEntriesList *openList()
    {
        auto list = std::make_unique<TimeEntriesList>(
            *scope, clock(), [this](TimeEntry e) { edited.push_back(e); },
            [this](TimeEntry e) { continued.push_back(e); });
        return show(std::move(list), QSize(560, 820));
    }

    // The row's more menu, opened as a click on its button opens it; made on that first opening.
    static QMenu *openMenu(QWidget *row)
    {
        // Fails if the menu already exists, so only a row's first opening may come through here. A
        // later opening must click the button directly, as the delete test's second attempt does.
        EXPECT_FALSE(find<QMenu>(row, QStringLiteral("entryMenu"))) << "made before it opens";
        auto *more = find<QToolButton>(row, QStringLiteral("entryMore"));
        if (!more)
            return nullptr;
        QTest::mouseClick(more, Qt::LeftButton);
        auto *menu = find<QMenu>(row, QStringLiteral("entryMenu"));
        // Returns null when no menu was made or it never became visible, so callers check the
        // result.
        if (!menu || !waitUntil([&] { return menu->isVisible(); }))
            return nullptr;
        return menu;
    }

    std::vector<TimeEntry> edited;
    std::vector<TimeEntry> continued;
};

TEST_F(EntriesListTest, OnlyOlderWeeksGiveAZeroWeekTotal)
{
    // Sunday of the week before: the week starts on Monday 4 March.
    model.addEntry(ws, user, website, london(2024, 3, 3, 10, 0), london(2024, 3, 3, 12, 0), "Sunday");
    loadScope(Mode::online);
    TimeEntriesList *list = openList();
    // 3 March falls before the week that holds today, so its 10:00 to 12:00 counts toward its day
    // but not toward the week.
    EXPECT_EQ(textOf(list, QStringLiteral("weekTotal")), QStringLiteral("0m"));
    EXPECT_EQ(labels(list, QStringLiteral("dayTotal")), QStringList{QStringLiteral("2h 00m")});
}

TEST_F(EntriesListTest, DaysNewestFirstWithEntriesNewestFirst)
{
    model.addEntry(ws, user, website, london(2024, 3, 5, 9, 0), london(2024, 3, 5, 9, 45), "Tuesday");
    model.addEntry(ws, user, website, london(2024, 3, 7, 8, 0), london(2024, 3, 7, 9, 0), "Early");
    model.addEntry(ws, user, website, london(2024, 3, 6, 13, 0), london(2024, 3, 6, 14, 30), "Wednesday");
    model.addEntry(ws, user, website, london(2024, 3, 7, 10, 0), london(2024, 3, 7, 10, 30), "Later");
    // Shown as 11:55, five minutes before now, so the fixture's now is 12:00 on 7 March.
    model.addEntry(ws, user, website, now - 5 * kMinute, std::nullopt, "Running");
    loadScope(Mode::online);
    TimeEntriesList *list = openList();
    EXPECT_EQ(labels(list, QStringLiteral("dayHeader")),
              (QStringList{QStringLiteral("TODAY"), QStringLiteral("YESTERDAY"), QStringLiteral("TUE, 5 MAR")}));
    // Today's 1h 30m is Early's 60 minutes plus Later's 30, with nothing taken from the running
    // entry. The week's 3h 45m adds Wednesday's 90 and Tuesday's 45.
    EXPECT_EQ(labels(list, QStringLiteral("dayTotal")),
              (QStringList{QStringLiteral("1h 30m"), QStringLiteral("1h 30m"), QStringLiteral("45m")}));
    EXPECT_EQ(textOf(list, QStringLiteral("weekTotal")), QStringLiteral("3h 45m"));
    QStringList ranges = labels(list, QStringLiteral("entryRange"));
    // Today: the running entry (its start alone), then the later and the earlier one.
    ASSERT_GE(ranges.size(), 3);
    // Takes the last five ranges: today's three, newest start first, then Wednesday's and
    // Tuesday's single entries.
    EXPECT_EQ(ranges.mid(ranges.size() - 5),
              (QStringList{QStringLiteral("11:55"), QStringLiteral("10:00 – 10:30"), QStringLiteral("08:00 – 09:00"),
                           QStringLiteral("13:00 – 14:30"), QStringLiteral("09:00 – 09:45")}));
}

TEST_F(EntriesListTest, NoEntriesShowOnlyTheEmptyState)
{
    loadScope(Mode::online);
    TimeEntriesList *list = openList();
    EXPECT_TRUE(find<QWidget>(list, QStringLiteral("entriesEmpty")));
    EXPECT_FALSE(find<QLabel>(list, QStringLiteral("weekTotal")));
}

// A sync that brings nothing new announces the scope again (its status, its
// reloaded lists) but leaves the rows as built; a new entry adds its row and
// leaves the others; an entry made here keeps its row once it has synced and
// taken the service's id, and the row then acts on that id.
TEST_F(EntriesListTest, RowsFollowTheScopeByKey)
{
    model.addEntry(ws, user, website, london(2024, 3, 7, 9, 0), london(2024, 3, 7, 10, 0), "Design");
    loadScope(Mode::offline);
    TimeEntriesList *list = openList();
    QCoreApplication::processEvents();
    const QPointer<QWidget> row = find<QWidget>(list, QStringLiteral("entryRow"));
    ASSERT_TRUE(row);
    int notified = 0;
    QObject::connect(scope.get(), &WorkspaceScope::changed, list, [&notified] { ++notified; });
    SyncEngine &engine = *feed->engine();
    // Awaits a sync and the scope's reload. It then flushes deferred deletes, so a QPointer to a
    // row the list dropped with deleteLater reads null before the checks run.
    const auto syncAndReload = [&] {
        await(engine.syncNow());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !scope->reloading(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    syncAndReload();
    EXPECT_GT(notified, 0);
    EXPECT_TRUE(row);

    model.addEntry(ws, user, website, london(2024, 3, 7, 10, 30), london(2024, 3, 7, 11, 0), "Review");
    syncAndReload();
    EXPECT_TRUE(row) << "an added entry leaves the other rows as built";
    EXPECT_EQ(labels(list, QStringLiteral("entryRange")),
              (QStringList{QStringLiteral("10:30 – 11:00"), QStringLiteral("09:00 – 10:00")}));

    TimeEntryFields fields;
    fields.description = QStringLiteral("Offline");
    fields.startedAt = Instant::fromMs(london(2024, 3, 7, 11, 30));
    fields.endedAt = Instant::fromMs(london(2024, 3, 7, 11, 45));
    fields.projectId = projectId();
    const TimeEntry local = await(scope->createTimeEntry(fields));
    // Made offline, the entry has a negative id until a sync gives it the service's positive one.
    ASSERT_LT(local.id, 0);
    QCoreApplication::processEvents();
    QWidget *offlineRow = nullptr;
    for (auto *r : list->findChildren<QWidget *>(QStringLiteral("entryRow"))) {
        if (textOf(r, QStringLiteral("entryRange")) == QStringLiteral("11:30 – 11:45"))
            offlineRow = r;
    }
    ASSERT_TRUE(offlineRow);
    // Stays set only if the list kept the same row widget while the entry's id changed underneath
    // it.
    const QPointer<QWidget> kept(offlineRow);
    syncAndReload();
    const std::optional<TimeEntry> synced = entryNamed(QStringLiteral("Offline"));
    ASSERT_TRUE(synced);
    ASSERT_GT(synced->id, 0);
    EXPECT_TRUE(kept) << "a new id alone is no change of what the row shows";
    EXPECT_TRUE(row);
    // Clicking near the row's top left corner opens the entry for editing, which reaches edited
    // through openList's callback.
    QTest::mouseClick(kept, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited.back().id, synced->id) << "the row acts on the service's id";
}

// The continued entry's row shows that it is being timed and offers no continue.
TEST_F(EntriesListTest, ContinuedEntryIsTimingNow)
{
    model.addEntry(ws, user, website, london(2024, 3, 7, 9, 0), london(2024, 3, 7, 10, 0), "Design");
    loadScope(Mode::online);
    await(scope->continueEntry(*entryNamed(QStringLiteral("Design"))));
    ASSERT_TRUE(scope->runningTimer());
    TimeEntriesList *list = openList();
    QCoreApplication::processEvents();
    QWidget *designRow = nullptr;
    for (auto *row : list->findChildren<QWidget *>(QStringLiteral("entryRow"))) {
        if (textOf(row, QStringLiteral("entryRange")) == QStringLiteral("09:00 – 10:00"))
            designRow = row;
    }
    ASSERT_TRUE(designRow);
    auto *timing = find<QLabel>(designRow, QStringLiteral("timingNow"));
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->toolTip(), QStringLiteral("Timing this now"));
    EXPECT_FALSE(find<QToolButton>(designRow, QStringLiteral("continueButton")));
    QMenu *menu = openMenu(designRow);
    ASSERT_TRUE(menu);
    // The second action is disabled here, matching the row that offers no continue.
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
    menu->close();
    // Other rows offer to stop the current timer and continue.
    for (auto *button : list->findChildren<QToolButton *>(QStringLiteral("continueButton")))
        EXPECT_EQ(button->toolTip(), QStringLiteral("Stop the current timer and continue this"));
}

TEST_F(EntriesListTest, AnEntrysMenuOpensInsideTheWindow)
{
    model.addEntry(ws, user, website, london(2024, 3, 7, 9, 0), london(2024, 3, 7, 10, 0), "Design");
    loadScope(Mode::online);
    TimeEntriesList *list = openList();
    QCoreApplication::processEvents();
    auto *more = find<QToolButton>(list, QStringLiteral("entryMore"));
    ASSERT_TRUE(more);
    QTest::mouseClick(more, Qt::LeftButton);
    auto *menu = find<QMenu>(list, QStringLiteral("entryMenu"));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    // The list's rect in screen coordinates, which stands for the window.
    const QRect window(list->mapToGlobal(QPoint(0, 0)), list->size());
    EXPECT_TRUE(window.contains(menu->geometry()))
        << "menu " << menu->geometry().x() << "," << menu->geometry().y() << " " << menu->width()
        << " wide; window right edge " << window.right();
    // Under its button, their right edges together.
    EXPECT_EQ(menu->geometry().right(), more->mapToGlobal(QPoint(more->width() - 1, 0)).x());
    menu->close();
}

TEST_F(EntriesListTest, DeleteAsksThenRemovesAndAFailureKeepsTheEntry)
{
    model.addEntry(ws, user, website, london(2024, 3, 7, 9, 0), london(2024, 3, 7, 10, 0), "Gone");
    loadScope(Mode::online);
    TimeEntriesList *list = openList();
    // Only one DELETE is faulted with a 500. The loop's first attempt therefore leaves the entry
    // in place, and the second attempt removes it.
    service->fault("DELETE /workspaces/{w}/time-entries/{id}", 1,
                   dev::Reply::json(500, R"({"message":"Try later","code":"server"})"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        QMenu *menu = nullptr;
        if (attempt == 0)
            menu = openMenu(find<QWidget>(list, QStringLiteral("entryRow")));
        else {
            // openMenu would fail here, because the row's menu was already made on the first
            // attempt. So the button is clicked directly and the menu is found by name.
            QTest::mouseClick(find<QToolButton>(list, QStringLiteral("entryMore")), Qt::LeftButton);
            menu = find<QMenu>(list, QStringLiteral("entryMenu"));
        }
        ASSERT_TRUE(menu);
        // The third action asks to delete. The confirmation dialog appears asynchronously, hence
        // the wait below.
        menu->actions().at(2)->trigger();
        menu->close();
        ModalDialog *confirm = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog(QStringLiteral("confirmDialog"))); }));
        EXPECT_EQ(confirm->accessibleName(), QStringLiteral("Delete time entry?"));
        find<QPushButton>(confirm, QStringLiteral("confirmButton"))->click();
        // Waits for the count to reach one, then two, so each attempt has reached the service
        // before the next one starts.
        ASSERT_TRUE(waitUntil([&] { return requestsLike("DELETE ").size() == std::size_t(attempt + 1); }));
    }
    ASSERT_TRUE(waitUntil([&] { return !entryNamed(QStringLiteral("Gone")); }));
    // Either the empty state replaced the last row, or the scope holds no entries.
    EXPECT_TRUE(find<QWidget>(list, QStringLiteral("entriesEmpty")) || scope->timeEntries()->empty());
}

} // namespace

// Days in the user's zone, newest first, each newest start first with ties in
// the list's order, whatever order the list comes in.
TEST(DayGroups, GroupByTheUserDayInAnyOrder)
{
    // In a zone far from UTC, the user's day differs from the UTC day. The zone is reset at the
    // end so that later tests are unaffected.
    setUserTimeZone(QStringLiteral("Australia/Adelaide"));
    const auto entry = [](std::int64_t id, const char *startedAt) {
        TimeEntry e;
        e.id = id;
        // Only id and start matter to groupByDay here. Each string ends in Z, so every start is
        // read as a UTC instant.
        e.startedAt = Instant::fromQDateTime(QDateTime::fromString(QString::fromLatin1(startedAt), Qt::ISODate));
        return e;
    };
    // 13:20 UTC is 23:50 in Adelaide; 13:40 UTC is 00:10 the next day there.
    const std::vector<TimeEntry> newestFirst = {entry(1, "2024-03-05T13:40:00Z"), entry(2, "2024-03-05T13:20:00Z"),
                                                entry(3, "2024-03-05T13:20:00Z"), entry(4, "2024-03-05T01:00:00Z"),
                                                entry(5, "2024-03-01T09:00:00Z")};
    const auto idsOf = [](const std::vector<DayGroup> &groups) {
        std::vector<std::vector<std::int64_t>> out;
        for (const DayGroup &g : groups) {
            out.emplace_back();
            for (const TimeEntry *e : g.entries)
                out.back().push_back(e->id);
        }
        return out;
    };
    // Every case feeds the same five entries in a different order. Only the tie between entries 2
    // and 3 follows that order, so middleDay is the one expected group that varies.
    const struct {
        const char *name;
        std::vector<std::size_t> order;
        // Entries 2 and 3 start together: they keep the list's order.
        std::vector<std::int64_t> middleDay;
    } cases[] = {
        {"newest first", {0, 1, 2, 3, 4}, {2, 3, 4}},
        {"oldest first", {4, 3, 2, 1, 0}, {3, 2, 4}},
        {"out of order within a day", {0, 3, 1, 2, 4}, {2, 3, 4}},
        {"a day after an older one", {0, 4, 2, 1, 3}, {3, 2, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TimeEntry> list;
        for (const std::size_t i : c.order)
            list.push_back(newestFirst[i]);
        const auto groups = groupByDay(list);
        // Entry 1 alone falls on 6 March in Adelaide. Entries 2, 3 and 4 fall on 5 March, with
        // entry 4 at 11:30 there. Entry 5 falls on 1 March. For "oldest first" the list holds 3
        // before 2, so the middle group reads 3, 2, 4.
        EXPECT_EQ(idsOf(groups), (std::vector<std::vector<std::int64_t>>{{1}, c.middleDay, {5}}));
        ASSERT_EQ(groups.size(), 3u);
        EXPECT_EQ(groups[0].day, WallClock::fromFields(2024, 3, 6));
        EXPECT_EQ(groups[1].day, WallClock::fromFields(2024, 3, 5));
    }
    setUserTimeZone(QString());
}
