/*
 * Exercises the timesheet's week grid by typing durations into cells and clicking through the
 * dialogs the grid shows. Each row is a project and optional task, and each cell holds one day's
 * time. Results are read from the requests the fixture records and from the cells' shown text.
 * Row, day and week totals and rendered pixels are checked too. WeekGridTest's openGrid loads the
 * fixture's Monday week, shows a WeekGrid over the open scope and wires the add-row callback so
 * added rows persist. type clicks a cell, waits for its field to take focus, replaces its text and
 * presses Enter.
 */
#include "screens/timesheet/grid_dialogs.h"
#include "screens/timesheet/week_grid.h"
#include "timesheet_fixture.h"
#include "widgets/surface_card.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <tuple>

using namespace corvane;
using namespace corvane::test;

namespace {

class WeekGridTest : public TimesheetTest {
protected:
    // The add-row callback keeps each added key and hands them all to setWeek again, so an added
    // row without entries stays. extraRows is filled after the callback is set and before the
    // first setWeek, so the first layout holds the caller's rows.
    WeekGrid *openGrid(std::vector<RowKey> extra = {}, QSize size = QSize(1280, 800))
    {
        loadWeek(monday);
        grid = showView(std::make_unique<WeekGrid>(openScope(), clock(), editors()), size);
        grid->setOnAddRow([this](RowKey key) {
            extraRows.push_back(key);
            grid->setWeek(monday, extraRows);
        });
        extraRows = std::move(extra);
        grid->setWeek(monday, extraRows);
        return grid;
    }

    // A row key for the Website project with both optional parts empty.
    RowKey websiteRow() const { return RowKey{websiteId, std::nullopt, std::nullopt}; }

    // Types the text into the cell and presses Enter.
    void type(GridCell *cell, const QString &text)
    {
        ASSERT_TRUE(cell);
        QTest::mouseClick(cell, Qt::LeftButton);
        // The click is what moves focus into the cell's field.
        ASSERT_TRUE(waitUntil([&] { return cell->field()->hasFocus(); }));
        // Selecting all makes the typed text replace the cell's value rather than join it.
        cell->field()->selectAll();
        QTest::keyClicks(cell->field(), text);
        QTest::keyClick(cell->field(), Qt::Key_Return);
    }

    std::size_t count(const char *route) const { return requestsOf(route).size(); }

    WeekGrid *grid = nullptr;
    // Rows asked for by the test or the add-row callback, beyond those the week's entries give.
    std::vector<RowKey> extraRows;
};

TEST_F(WeekGridTest, AnEmptyWeekTakesARowAndATypedDurationOnce)
{
    // An empty week shows no rows, the empty-state label and a dash as its total.
    openGrid();
    EXPECT_TRUE(grid->rows().empty());
    EXPECT_TRUE(find<QLabel>(grid, QStringLiteral("gridEmpty"))->isVisible());
    EXPECT_EQ(grid->weekTotalText(), QStringLiteral("–"));

    QTest::mouseClick(find<QPushButton>(grid, QStringLiteral("gridAddRow")), Qt::LeftButton);
    ModalDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(QStringLiteral("addRowDialog"))) != nullptr; }));
    auto *confirm = find<QPushButton>(dialog, QStringLiteral("addRowConfirm"));
    ASSERT_TRUE(confirm->isEnabled()); // the only project is the default
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return grid->rows().size() == 1; }));
    EXPECT_FALSE(find<QLabel>(grid, QStringLiteral("gridEmpty"))->isVisible());

    // Column 1 is Tuesday; "1,5" takes a comma as the decimal mark.
    GridCell *tuesday = grid->cell(0, 1);
    type(tuesday, QStringLiteral("1,5"));
    QTest::keyClick(tuesday->field(), Qt::Key_Tab); // leaves the cell while its save runs
    EXPECT_TRUE(grid->cell(0, 2)->field()->hasFocus());
    // The save has finished once one create went out and the cell is no longer busy.
    ASSERT_TRUE(waitUntil([&] { return count(kCreate) == 1 && !tuesday->busy(); }));
    QTest::keyClick(grid->cell(0, 2)->field(), Qt::Key_Backtab); // and back, and away again
    QTest::keyClick(tuesday->field(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    // Leaving the cell again with an unchanged value creates nothing more.
    EXPECT_EQ(count(kCreate), 1u);

    const Json body = bodiesOf(kCreate).front();
    // On an empty day the new entry starts at 09:00 and runs the typed 1h 30m.
    EXPECT_EQ(body["started_at"], iso(at(2026, 12, 15, 9, 0)));
    EXPECT_EQ(body["ended_at"], iso(at(2026, 12, 15, 10, 30)));
    EXPECT_EQ(body["project_id"], websiteId);
    EXPECT_EQ(body["overlap"], "reject");
    // The shown value, the field text and the totals follow the saved entry; Monday has nothing
    // and shows a dash.
    ASSERT_TRUE(waitUntil([&] { return grid->cell(0, 1)->shown() == QStringLiteral("1h 30m"); }));
    EXPECT_EQ(grid->cell(0, 1)->text(), QStringLiteral("1h 30m"));
    EXPECT_EQ(grid->rowTotalText(0), QStringLiteral("1h 30m"));
    EXPECT_EQ(grid->dayTotalText(1), QStringLiteral("1h 30m"));
    EXPECT_EQ(grid->dayTotalText(0), QStringLiteral("–"));
    EXPECT_EQ(grid->weekTotalText(), QStringLiteral("1h 30m"));
}

TEST_F(WeekGridTest, RefusedTextsSendNothingAndShowTheOldValue)
{
    model.addEntry(ws, user, website, ms(at(2026, 12, 15, 9, 0)), ms(at(2026, 12, 15, 10, 0)));
    openGrid();
    ASSERT_EQ(grid->rows().size(), 1u);
    GridCell *tuesday = grid->cell(0, 1);
    ASSERT_EQ(tuesday->shown(), QStringLiteral("1h 00m"));

    // "1:5" is refused: the notice lists accepted forms and the field goes back to the stored 1h
    // 00m.
    type(tuesday, QStringLiteral("1:5"));
    EXPECT_TRUE(
        waitUntil([&] { return notice() == QStringLiteral("Type a duration such as 1.5, 1:30, 90m or 1h 30m."); }));
    EXPECT_TRUE(waitUntil([&] { return tuesday->text() == QStringLiteral("1h 00m"); }));

    // "0" on the cell's one entry asks first; declining keeps it.
    type(tuesday, QStringLiteral("0"));
    ModalDialog *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog(QStringLiteral("confirmDialog"))) != nullptr; }));
    EXPECT_EQ(confirm->accessibleName(), QStringLiteral("Delete this entry?"));
    EXPECT_EQ(textOf(confirm, QStringLiteral("confirmMessage")),
              QStringLiteral("Clearing the cell deletes its 1h 00m entry (09:00 – 10:00)."));
    EXPECT_EQ(find<QPushButton>(confirm, QStringLiteral("confirmButton"))->text(), QStringLiteral("Delete entry"));
    QTest::mouseClick(find<QPushButton>(confirm, QStringLiteral("confirmCancel")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !tuesday->busy() && tuesday->text() == QStringLiteral("1h 00m"); }));

    // Neither the refused text nor the declined delete sent any request.
    EXPECT_EQ(count(kCreate) + count(kUpdate) + count(kDelete), 0u);
}

TEST_F(WeekGridTest, ANewDurationStartsAfterTheDaysLatestEnd)
{
    const std::string other = model.addProject(ws, "Archive");
    // Archive's 09:00–11:15 holds Tuesday's latest end. The Website entry typed as 2 hours is
    // expected at 11:15–13:15, making the day total 4h 15m.
    model.addEntry(ws, user, other, ms(at(2026, 12, 15, 9, 0)), ms(at(2026, 12, 15, 11, 15)));
    openGrid({websiteRow()});
    ASSERT_EQ(grid->rows().size(), 2u); // Archive, then Website
    EXPECT_EQ(grid->rows()[0].project.name, QStringLiteral("Archive"));
    type(grid->cell(1, 1), QStringLiteral("2"));
    ASSERT_TRUE(waitUntil([&] { return count(kCreate) == 1; }));
    const Json body = bodiesOf(kCreate).front();
    EXPECT_EQ(body["started_at"], iso(at(2026, 12, 15, 11, 15)));
    EXPECT_EQ(body["ended_at"], iso(at(2026, 12, 15, 13, 15)));
    ASSERT_TRUE(waitUntil([&] { return grid->dayTotalText(1) == QStringLiteral("4h 15m"); }));
}

TEST_F(WeekGridTest, ALongerEntryOverAnotherAsksAndSavesWithAllow)
{
    const std::string other = model.addProject(ws, "Archive");
    // Growing Website's 09:00–10:00 to 2 hours moves its end to 11:00, which crosses Filing at
    // 10:30–11:30.
    model.addEntry(ws, user, website, ms(at(2026, 12, 15, 9, 0)), ms(at(2026, 12, 15, 10, 0)));
    model.addEntry(ws, user, other, ms(at(2026, 12, 15, 10, 30)), ms(at(2026, 12, 15, 11, 30)), "Filing");
    openGrid();
    ASSERT_EQ(grid->rows().size(), 2u);
    ASSERT_EQ(grid->rows()[1].project.name, QStringLiteral("Website"));
    GridCell *tuesday = grid->cell(1, 1);

    // Cancel first, which sends no update and brings back the old value; then Save anyway, which
    // sends one update with overlap allow.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "Save anyway" : "Cancel");
        type(tuesday, QStringLiteral("2"));
        ModalDialog *prompt = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (prompt = shownDialog(QStringLiteral("overlapDialog"))) != nullptr; }));
        EXPECT_EQ(textOf(prompt, QStringLiteral("overlapTitle")), QStringLiteral("This overlaps another entry"));
        // The prompt names the crossed entry by a day relative to now and its times.
        EXPECT_EQ(textOf(prompt, QStringLiteral("overlapTimes")), QStringLiteral("Yesterday, 10:30 – 11:30"));
        QTest::mouseClick(find<QPushButton>(prompt, confirm ? QStringLiteral("overlapConfirm")
                                                            : QStringLiteral("overlapCancel")),
                          Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !tuesday->busy(); }));
        if (!confirm) {
            EXPECT_TRUE(requestsOf(kUpdate).empty());
            EXPECT_TRUE(waitUntil([&] { return tuesday->text() == QStringLiteral("1h 00m"); }));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return requestsOf(kUpdate).size() == 1; }));
    const Json body = bodiesOf(kUpdate).front();
    EXPECT_EQ(body["overlap"], "allow");
    EXPECT_EQ(body["ended_at"], iso(at(2026, 12, 15, 11, 0)));
    EXPECT_TRUE(waitUntil([&] { return grid->cell(1, 1)->shown() == QStringLiteral("2h 00m"); }));
}

TEST_F(WeekGridTest, TheRunningTimerCountsOnceAndListsItsCell)
{
    // Listed by the service among the week's entries and also as the timer.
    model.addEntry(ws, user, website, nowMs - 3'600'000, std::nullopt);
    openGrid();
    ASSERT_TRUE(openScope().runningTimer());
    ASSERT_EQ(grid->rows().size(), 1u);
    GridCell *wednesday = grid->cell(0, 2);
    // The Wednesday cell lists its entries instead of taking typed text. It counts the running
    // hour once, in the cell and in the week total.
    EXPECT_EQ(wednesday->mode(), GridCell::Mode::listing);
    EXPECT_EQ(wednesday->shown(), QStringLiteral("1h 00m"));
    EXPECT_EQ(wednesday->toolTip(), QStringLiteral("1 entries: click to edit them one by one"));
    EXPECT_EQ(grid->weekTotalText(), QStringLiteral("1h 00m"));

    // The dialog shows only a start and "Running" for the timer and no edit button; nothing is
    // sent.
    QTest::mouseClick(wednesday, Qt::LeftButton);
    ModalDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(QStringLiteral("cellEntriesDialog"))) != nullptr; }));
    EXPECT_EQ(textOf(dialog, QStringLiteral("cellEntryTimes")), QStringLiteral("11:00"));
    EXPECT_EQ(textOf(dialog, QStringLiteral("cellEntryLength")), QStringLiteral("Running"));
    EXPECT_FALSE(find<QWidget>(dialog, QStringLiteral("cellEditEntry")));
    EXPECT_EQ(count(kCreate) + count(kUpdate), 0u);
}

TEST_F(WeekGridTest, ACompletedProjectsRowIsReadOnly)
{
    model.addEntry(ws, user, website, ms(at(2026, 12, 15, 9, 0)), ms(at(2026, 12, 15, 10, 0)));
    // Marking the project completed makes its row's cells read-only, and a click on one opens no
    // dialog.
    model.editRecord(website, Json{{"status", "completed"}});
    openGrid();
    ASSERT_EQ(grid->rows().size(), 1u);
    EXPECT_EQ(textOf(grid, QStringLiteral("rowTask")), QStringLiteral("No task · completed"));
    GridCell *tuesday = grid->cell(0, 1);
    EXPECT_EQ(tuesday->mode(), GridCell::Mode::readOnly);
    EXPECT_EQ(tuesday->toolTip(), QStringLiteral("Completed project"));
    QTest::mouseClick(tuesday, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownDialog(QStringLiteral("cellEntriesDialog")));

    // The narrow window's name column cuts the line with an ellipsis and keeps the whole text as its tooltip.
    grid->window()->resize(560, 820);
    QCoreApplication::processEvents();
    auto *task = find<QLabel>(grid, QStringLiteral("rowTask"));
    ASSERT_TRUE(task);
    // 0x2026 is the ellipsis character; the cut text must also fit the label's width.
    EXPECT_TRUE(task->text().endsWith(QChar(0x2026))) << task->text().toStdString();
    EXPECT_LE(task->fontMetrics().horizontalAdvance(task->text()), task->width());
    EXPECT_EQ(task->toolTip(), QStringLiteral("No task · completed"));
}

TEST_F(WeekGridTest, DeletingTheLastEntryFromTheCellDialogKeepsItOpen)
{
    model.addEntry(ws, user, website, ms(at(2026, 12, 15, 9, 0)), ms(at(2026, 12, 15, 10, 0)), "Plan");
    model.addEntry(ws, user, website, ms(at(2026, 12, 15, 14, 0)), ms(at(2026, 12, 15, 17, 40)), "Build");
    openGrid();
    // Tuesday's cell holds two entries, so a click opens the dialog listing them.
    QTest::mouseClick(grid->cell(0, 1), Qt::LeftButton);
    ModalDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(QStringLiteral("cellEntriesDialog"))) != nullptr; }));
    EXPECT_EQ(textOf(dialog, QStringLiteral("cellEntriesTitle")), QStringLiteral("Tuesday 15 December"));

    // "Add entry" offers the hour after the day's latest end, in the row's project.
    QTest::mouseClick(find<QPushButton>(dialog, QStringLiteral("cellAddEntry")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return forms.size() == 1; }));
    // Build ends at 17:40, the day's latest end, so the offer runs 17:40–18:40.
    EXPECT_EQ(forms[0].initialStart, at(2026, 12, 15, 17, 40));
    EXPECT_EQ(forms[0].initialEnd, at(2026, 12, 15, 18, 40));
    EXPECT_EQ(forms[0].initialProjectId, websiteId);

    // Each pass deletes the first listed entry and confirms. left is how many remain afterwards,
    // so the delete count reaches 2 - left and the list shrinks to left.
    for (int left = 1; left >= 0; --left) {
        auto buttons = dialog->findChildren<QAbstractButton *>(QStringLiteral("cellDeleteEntry"));
        ASSERT_FALSE(buttons.isEmpty());
        QTest::mouseClick(buttons.front(), Qt::LeftButton);
        ModalDialog *confirm = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog(QStringLiteral("confirmDialog"))) != nullptr; }));
        // Only the first confirmation's text is checked: Plan's times.
        if (left == 1) {
            EXPECT_EQ(textOf(confirm, QStringLiteral("confirmMessage")),
                      QStringLiteral("09:00 – 10:00 will be deleted."));
        }
        QTest::mouseClick(find<QPushButton>(confirm, QStringLiteral("confirmButton")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return count(kDelete) == std::size_t(2 - left); }));
        ASSERT_TRUE(
            waitUntil([&] { return static_cast<CellEntriesDialog *>(dialog)->entries().size() == std::size_t(left); }));
    }
    // With no entries left the dialog stays open and says so.
    EXPECT_TRUE(dialog->isShown());
    EXPECT_TRUE(waitUntil([&] { return find<QLabel>(dialog, QStringLiteral("cellNoEntries")) != nullptr; }));
    EXPECT_EQ(textOf(dialog, QStringLiteral("cellNoEntries")), QStringLiteral("No entries left on this day."));
}

TEST_F(WeekGridTest, OnAClockChangeDayTheCellCountsRealTime)
{
    // 29 March 2026: London's clocks go from 01:00 to 02:00.
    const WallClock springMonday = at(2026, 3, 23);
    // Now is set to the Monday after the change, in the model as well.
    nowMs = ms(at(2026, 3, 30, 12, 0));
    model.setNow(nowMs);
    // 00:30 GMT to 03:30 BST is three hours on the wall clock but two of real time, which the cell
    // and totals show.
    model.addEntry(ws, user, website, ms(at(2026, 3, 29, 0, 30)), ms(at(2026, 3, 29, 3, 30)));
    // The spring week is loaded directly, since openGrid always loads the fixture's Monday.
    await(openScope().loadRange(springMonday, addWeeks(springMonday, 1)));
    grid = showView(std::make_unique<WeekGrid>(openScope(), clock(), editors()));
    grid->setWeek(springMonday, {});
    ASSERT_EQ(grid->rows().size(), 1u);
    GridCell *sunday = grid->cell(0, 6);
    EXPECT_EQ(sunday->shown(), QStringLiteral("2h 00m"));
    EXPECT_EQ(grid->rowTotalText(0), QStringLiteral("2h 00m"));
    EXPECT_EQ(grid->dayTotalText(6), QStringLiteral("2h 00m"));

    // Typing 3 keeps the start and sets the end three real hours later, 04:30 on the wall clock.
    type(sunday, QStringLiteral("3"));
    ASSERT_TRUE(waitUntil([&] { return count(kUpdate) == 1; }));
    const Json body = bodiesOf(kUpdate).front();
    EXPECT_EQ(body["started_at"], dev::isoMs(ms(at(2026, 3, 29, 0, 30))));
    EXPECT_EQ(body["ended_at"], dev::isoMs(ms(at(2026, 3, 29, 0, 30)) + 3 * 3'600'000));
    EXPECT_TRUE(waitUntil([&] { return grid->cell(0, 6)->shown() == QStringLiteral("3h 00m"); }));
}

TEST_F(WeekGridTest, KeysMoveBetweenDaysAndRows)
{
    const std::string other = model.addProject(ws, "Archive");
    (void)other;
    // Two extra rows: Website, and the new Archive project by the id in its model record.
    openGrid({websiteRow(), RowKey{model.record(other)["id"].get<std::int64_t>(), std::nullopt, std::nullopt}});
    ASSERT_EQ(grid->rows().size(), 2u);
    // Sunday of the first row.
    GridCell *start = grid->cell(0, 6);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return start->field()->hasFocus(); }));
    struct Step {
        Qt::Key key;
        int row, day;
    };
    // Right on Sunday stays; Tab goes on to Monday of the next row; up and
    // down keep the day; down on the last row stays.
    const Step steps[] = {{Qt::Key_Right, 0, 6}, {Qt::Key_Tab, 1, 0},   {Qt::Key_Down, 1, 0},
                          {Qt::Key_Up, 0, 0},    {Qt::Key_Right, 0, 1}, {Qt::Key_Backtab, 0, 0}};
    for (const Step &s : steps) {
        // Keys go to whichever widget holds focus, so each step acts on the field the previous one
        // moved to.
        QTest::keyClick(QApplication::focusWidget(), s.key);
        EXPECT_TRUE(grid->cell(s.row, s.day)->field()->hasFocus()) << s.row << ":" << s.day;
    }
    // With the caret inside the text the arrow moves the caret.
    QLineEdit *field = grid->cell(0, 0)->field();
    field->setText(QStringLiteral("12"));
    field->setCursorPosition(1);
    QTest::keyClick(field, Qt::Key_Right);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 2);
    // Escape drops the typed 12; this cell had no time, so its field ends empty.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QString());
}

TEST_F(WeekGridTest, ColumnWidthsFollowTheWidth)
{
    // The name column is 130 px below a 700 px width and 240 px from 700 on. Day columns share,
    // seven ways, what is left after the name column and 76 px: (1000 - 240 - 76) / 7 is about
    // 97.7. At 500 the expected 62 is more than the 42 the same sum gives with a 130 px name
    // column.
    EXPECT_EQ(WeekGrid::nameColumnWidth(699), 130);
    EXPECT_EQ(WeekGrid::nameColumnWidth(700), 240);
    EXPECT_DOUBLE_EQ(WeekGrid::dayColumnWidth(1000), (1000.0 - 240 - 76) / 7);
    EXPECT_DOUBLE_EQ(WeekGrid::dayColumnWidth(500), 62);
}

// A task made in the add-row dialog (and a project made offline) have local
// ids until they sync, then the service's: the row the user added and the row
// of the entries typed into it stay one row, and the cell typed in keeps the
// focus.
TEST_F(WeekGridTest, ARowOfRecordsMadeOfflineStaysOneRowAfterTheirSync)
{
    openOfflineScope();
    openGrid();
    // Runs a sync and waits until the scope has stopped reloading and every entry has a positive
    // project id and a task with a positive id.
    const auto synced = [&] {
        await(engine->syncNow());
        return waitUntil([&] {
            const auto entries = scope->timeEntries();
            return !scope->reloading() && !entries->empty() &&
                   std::all_of(entries->begin(), entries->end(),
                               [](const TimeEntry &e) { return e.projectId > 0 && e.task && e.task->id > 0; });
        });
    };
    // The indices of the rows of the project's task "Icons".
    const auto iconRows = [&](const QString &project) {
        std::vector<int> found;
        for (std::size_t r = 0; r < grid->rows().size(); ++r) {
            const WeekGridRow &row = grid->rows()[r];
            if (row.project.name == project && row.key.taskName == QStringLiteral("Icons"))
                found.push_back(int(r));
        }
        return found;
    };
    // First a new task under the served Website project, then one under a project made offline;
    // all start with negative ids.
    for (const bool offlineProject : {false, true}) {
        const QString name = offlineProject ? QStringLiteral("Brand book") : QStringLiteral("Website");
        SCOPED_TRACE(name.toStdString());
        std::int64_t projectId = websiteId;
        if (offlineProject) {
            projectId = await(scope->createProject(std::nullopt, std::nullopt, name, ProjectRate{})).id;
            ASSERT_LT(projectId, 0);
        }
        QTest::mouseClick(find<QPushButton>(grid, QStringLiteral("gridAddRow")), Qt::LeftButton);
        ModalDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(QStringLiteral("addRowDialog"))) != nullptr; }));
        auto *add = static_cast<AddRowDialog *>(dialog);
        add->chooseProject(projectId);
        ASSERT_TRUE(add->project());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the chip it replaced
        QTest::mouseClick(find<QWidget>(dialog, QStringLiteral("addRowTask")), Qt::LeftButton);
        ModalDialog *picker = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (picker = shownDialog(QStringLiteral("searchPicker"))) != nullptr; }));
        auto *search = find<QLineEdit>(picker, QStringLiteral("pickerSearch"));
        // Return in the picker's search with "Icons" yields a task with a negative local id.
        search->setText(QStringLiteral("Icons"));
        QTest::keyClick(search, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return add->task().has_value(); }));
        ASSERT_LT(add->task()->id, 0);
        QTest::mouseClick(find<QPushButton>(dialog, QStringLiteral("addRowConfirm")), Qt::LeftButton);
        // After confirming, the project has exactly one Icons row.
        ASSERT_TRUE(waitUntil([&] { return iconRows(name).size() == 1; }));

        // Two days typed one after the other, each followed by a sync: 1.5 shows as 1h 30m and
        // 0:45 as 45m.
        for (const auto &[day, text, shown] : {std::tuple(1, "1.5", "1h 30m"), std::tuple(2, "0:45", "45m")}) {
            GridCell *cell = grid->cell(iconRows(name).front(), day);
            type(cell, QString::fromLatin1(text));
            ASSERT_TRUE(waitUntil([&] { return !cell->busy() && cell->shown() == QLatin1String(shown); }));
            ASSERT_TRUE(synced());
            QCoreApplication::processEvents();
            // After each sync the row is still single, shows the typed time, and the typed cell
            // keeps focus.
            const auto rows = iconRows(name);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(grid->cell(rows.front(), day)->shown(), QLatin1String(shown));
            EXPECT_TRUE(grid->cell(rows.front(), day)->field()->hasFocus());
        }
        const int row = iconRows(name).front();
        // After the syncs the row's key carries positive ids, and its total is 1h 30m plus 45m.
        EXPECT_GT(grid->rows()[std::size_t(row)].key.projectId, 0);
        EXPECT_GT(grid->rows()[std::size_t(row)].key.taskId.value_or(0), 0);
        EXPECT_EQ(grid->rowTotalText(row), QStringLiteral("2h 15m"));
    }
}

// The card's right border runs unbroken along its straight part, drawn at 1x
// and at 1.5x: the rows' lines and the cells stop at its inner edge.
TEST_F(WeekGridTest, TheCardsRightBorderRunsUnbroken)
{
    // Two Website entries on Tuesday and a Mobile app entry on Monday give two rows.
    for (const char *what : {"Layout", "Review"})
        model.addEntry(ws, user, website, ms(at(2026, 12, 15, 9)), ms(at(2026, 12, 15, 10)), std::string(what));
    model.addEntry(ws, user, model.addProject(ws, "Mobile app"), ms(at(2026, 12, 14, 9)), ms(at(2026, 12, 14, 11)));
    openGrid();
    ASSERT_EQ(grid->rows().size(), 2u);
    auto *card = grid->findChild<SurfaceCard *>();
    ASSERT_TRUE(card);
    // The page colour fills the image first, so pixels outside the card show a known background.
    const QColor page = colour(colours::page);
    for (const qreal ratio : {1.0, 1.5}) {
        SCOPED_TRACE(ratio);
        QImage image((QSizeF(card->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(page);
        card->render(&image);
        // From the border's inner edge (one unit in from the shadow's room) to the picture's right.
        const QMargins room = SurfaceCard::shadowRoom(1);
        // from is the border's inner edge in device pixels. top and bottom skip 12 units at each
        // end, keeping clear of the corners.
        const int from = int(std::floor((card->width() - room.right() - 1) * ratio));
        const int top = int(std::ceil((room.top() + 12) * ratio));
        const int bottom = int(std::floor((card->height() - room.bottom() - 12) * ratio));
        // Every column from the inner edge to the image's right must hold one colour from top to
        // bottom.
        for (int x = from; x < image.width(); ++x) {
            const QRgb first = image.pixel(x, top);
            int broken = 0;
            for (int y = top; y < bottom; ++y)
                broken += image.pixel(x, y) != first;
            EXPECT_EQ(broken, 0) << "column " << x - from << " of the border";
        }
    }
}

} // namespace
