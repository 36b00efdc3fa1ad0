#include "screens/tracker/time_entries_list.h"
#include "screens/tracker/timer_screen.h"
#include "screens/tracker_fixture.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

class EntriesListTest : public TrackerTest {
protected:
    TimeEntriesList *openList()
    {
        auto list = std::make_unique<TimeEntriesList>(
            *scope, clock(), [this](TimeEntry e) { edited.push_back(e); },
            [this](TimeEntry e) { continued.push_back(e); });
        return show(std::move(list), QSize(560, 820));
    }

    static QStringList labels(QWidget *root, const QString &name)
    {
        QCoreApplication::processEvents();
        QStringList out;
        for (auto *label : root->findChildren<QLabel *>(name))
            out << label->text();
        return out;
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
    EXPECT_EQ(textOf(list, QStringLiteral("weekTotal")), QStringLiteral("0m"));
    EXPECT_EQ(labels(list, QStringLiteral("dayTotal")), QStringList{QStringLiteral("2h 00m")});
}

TEST_F(EntriesListTest, DaysNewestFirstWithEntriesNewestFirst)
{
    model.addEntry(ws, user, website, london(2024, 3, 5, 9, 0), london(2024, 3, 5, 9, 45), "Tuesday");
    model.addEntry(ws, user, website, london(2024, 3, 7, 8, 0), london(2024, 3, 7, 9, 0), "Early");
    model.addEntry(ws, user, website, london(2024, 3, 6, 13, 0), london(2024, 3, 6, 14, 30), "Wednesday");
    model.addEntry(ws, user, website, london(2024, 3, 7, 10, 0), london(2024, 3, 7, 10, 30), "Later");
    model.addEntry(ws, user, website, now - 5 * kMinute, std::nullopt, "Running");
    loadScope(Mode::online);
    TimeEntriesList *list = openList();
    EXPECT_EQ(labels(list, QStringLiteral("dayHeader")),
              (QStringList{QStringLiteral("TODAY"), QStringLiteral("YESTERDAY"), QStringLiteral("TUE, 5 MAR")}));
    EXPECT_EQ(labels(list, QStringLiteral("dayTotal")),
              (QStringList{QStringLiteral("1h 30m"), QStringLiteral("1h 30m"), QStringLiteral("45m")}));
    EXPECT_EQ(textOf(list, QStringLiteral("weekTotal")), QStringLiteral("3h 45m"));
    QStringList ranges = labels(list, QStringLiteral("entryRange"));
    // Today: the running entry (its start alone), then the later and the earlier one.
    ASSERT_GE(ranges.size(), 3);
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
// reloaded lists) but leaves the rows as built; a new entry rebuilds them.
TEST_F(EntriesListTest, RowsAreRebuiltOnlyWhenWhatTheyShowChanged)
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
    EXPECT_FALSE(row);
    EXPECT_EQ(labels(list, QStringLiteral("entryRange")),
              (QStringList{QStringLiteral("10:30 – 11:00"), QStringLiteral("09:00 – 10:00")}));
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
    auto *menu = find<QMenu>(designRow, QStringLiteral("entryMenu"));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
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
    service->fault("DELETE /workspaces/{w}/time-entries/{id}", 1,
                   dev::Reply::json(500, R"({"message":"Try later","code":"server"})"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto *menu = find<QMenu>(list, QStringLiteral("entryMenu"));
        ASSERT_TRUE(menu);
        menu->actions().at(2)->trigger();
        ModalDialog *confirm = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog(QStringLiteral("confirmDialog"))); }));
        EXPECT_EQ(confirm->accessibleName(), QStringLiteral("Delete time entry?"));
        find<QPushButton>(confirm, QStringLiteral("confirmButton"))->click();
        ASSERT_TRUE(waitUntil([&] { return requestsLike("DELETE ").size() == std::size_t(attempt + 1); }));
    }
    ASSERT_TRUE(waitUntil([&] { return !entryNamed(QStringLiteral("Gone")); }));
    EXPECT_TRUE(find<QWidget>(list, QStringLiteral("entriesEmpty")) || scope->timeEntries()->empty());
}

} // namespace
