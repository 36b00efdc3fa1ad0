/*
 * Drives the timesheet's week calendar with synthesized mouse and key events and checks three
 * kinds of result. The first is the update bodies and forms the fixture records. The second is the
 * blocks layoutCalendarBlocks computes from the calendar's scene. The third is pixels grabbed from
 * the canvas. WeekCalendarTest adds openCalendar to TimesheetTest: it loads a week into the open
 * scope and shows a WeekCalendar over it. It also adds drag and tap, which turn a day column and a
 * minute into canvas points through canvasPoint. openCalendar, or a test building the view itself,
 * must run before drag or tap, since both act on the stored calendar.
 */
#include "screens/timesheet/calendar/device_pixels.h"
#include "screens/timesheet/calendar/week_calendar.h"
#include "support/focus_chain.h"
#include "timesheet_fixture.h"
#include "widgets/focus_ring.h"

#include <QAbstractButton>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

using namespace corvane;
using namespace corvane::test;

namespace {

class WeekCalendarTest : public TimesheetTest {
protected:
    // Loads the week's entries into the scope before the view is built, then gives the view the
    // week and the day two days later. processEvents lets queued events run so the tests read a
    // settled scene. Each call replaces the stored calendar.
    WeekCalendar *openCalendar(WallClock week, QSize size = QSize(1280, 800))
    {
        loadWeek(week);
        calendar = showView(std::make_unique<WeekCalendar>(openScope(), clock(), editors()), size);
        calendar->setWeek(week, addDays(week, 2));
        QCoreApplication::processEvents();
        return calendar;
    }

    // Presses at the day's minute, moves by the offset in steps, releases.
    void drag(int day, double minute, QPoint offset, bool backToStart = false)
    {
        QWidget *canvas = calendar->canvas();
        const QPoint from = calendar->canvasPoint(day, minute);
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        // The halfway move gives the canvas a motion event before the final point, as a real drag
        // would.
        QTest::mouseMove(canvas, from + offset / 2);
        QTest::mouseMove(canvas, from + offset);
        // Returning to the press point makes the release land where the drag began, which the
        // no-change test relies on.
        if (backToStart)
            QTest::mouseMove(canvas, from);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, backToStart ? from : from + offset);
    }

    void tap(int day, double minute)
    {
        // Press and release at one point with no move between, so the canvas sees a click rather
        // than a drag.
        const QPoint at = calendar->canvasPoint(day, minute);
        QTest::mousePress(calendar->canvas(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(calendar->canvas(), Qt::LeftButton, {}, at);
    }

    // Set by openCalendar, or directly by tests that build the view over another scope; null until
    // then.
    WeekCalendar *calendar = nullptr;
};

TEST_F(WeekCalendarTest, DraggingBlocksSavesTheRuleTimes)
{
    // One drag per case: the entry's stored times, the day column pressed, where in it, the
    // pointer travel, and the times the update must carry.
    struct Case {
        const char *what;
        WallClock week;
        WallClock start, end;
        int day;
        double pressMinute; // negative: that many pixels above the block's bottom
        QPoint offset;
        WallClock newStart, newEnd;
        double columns = 0; // added sideways travel, in column widths
    };
    const WallClock tue = at(2026, 12, 15);
    // In the first case a press at 09:30 moved 30 px down expects 09:40–11:10, a shift of 40
    // minutes. The third pulls the bottom edge 200 px up and expects the end to stop five minutes
    // after the start. The last two hold one entry from Monday 22:00 to Tuesday 01:00. On its
    // Tuesday block the lower edge moves only the end. On the Monday block the lower edge moves
    // the whole entry by the hour that 48 px stands for.
    const Case cases[] = {
        {"moved 30 px down",
         monday,
         tue.addMinutes(540),
         tue.addMinutes(630),
         1,
         570,
         {0, 30},
         tue.addMinutes(580),
         tue.addMinutes(670)},
        {"moved 1.6 columns right",
         monday,
         tue.addMinutes(540),
         tue.addMinutes(630),
         1,
         570,
         {0, 0},
         addDays(tue, 2).addMinutes(540),
         addDays(tue, 2).addMinutes(630),
         1.6},
        {"bottom edge far up",
         monday,
         tue.addMinutes(540),
         tue.addMinutes(600),
         1,
         -3,
         {0, -200},
         tue.addMinutes(540),
         tue.addMinutes(545)},
        {"the end's block of a night entry",
         monday,
         at(2026, 12, 14, 22, 0),
         tue.addMinutes(60),
         1,
         -3,
         {0, 48},
         at(2026, 12, 14, 22, 0),
         tue.addMinutes(120)},
        {"the first block of a night entry moves it",
         monday,
         at(2026, 12, 14, 22, 0),
         tue.addMinutes(60),
         0,
         -3,
         {0, 48},
         at(2026, 12, 14, 23, 0),
         tue.addMinutes(120)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case adds its own entry and removes it at the end, so one block stands in the week
        // when the drag runs.
        const std::string uuid = model.addEntry(ws, user, website, ms(c.start), ms(c.end));
        // Drops requests left from earlier cases so the wait below counts only this drag's update.
        service->clearRequests();
        openCalendar(c.week);
        // The sideways travel is truncated to whole pixels; 1.6 columns from Tuesday is expected
        // to land the block on Thursday.
        const QPoint offset = c.offset + QPoint(int(c.columns * calendar->scene().columnWidth()), 0);
        double minute = c.pressMinute;
        // A negative press minute is measured from the block's bottom edge. The block in the
        // case's day is found and its bottom moved up by that many pixels. That pixel is turned
        // back into a minute through kHourHeight, so the press lands on the edge that resizes.
        if (minute < 0) {
            const auto blocks = layoutCalendarBlocks(calendar->scene());
            const auto block =
                std::find_if(blocks.begin(), blocks.end(), [&](const CalendarBlock &b) { return b.dayIndex == c.day; });
            ASSERT_NE(block, blocks.end());
            minute = (block->rect.bottom() + minute) / kHourHeight * 60;
        }
        drag(c.day, minute, offset);
        // A drag sends exactly one update, whichever time it changed, and asks the service to
        // reject overlaps.
        ASSERT_TRUE(waitUntil([&] { return requestsOf(kUpdate).size() == 1; }));
        const Json body = bodiesOf(kUpdate).front();
        EXPECT_EQ(body["started_at"], iso(c.newStart));
        EXPECT_EQ(body["ended_at"], iso(c.newEnd));
        EXPECT_EQ(body["overlap"], "reject");
        // The block shows the saved times once the answer is in.
        ASSERT_TRUE(waitUntil([&] {
            const auto entries = scopeEntries(openScope());
            return std::any_of(entries.begin(), entries.end(),
                               [&](const TimeEntry &e) { return e.startedAt == fromUserTime(c.newStart); });
        }));
        // Closing the shown windows and deleting the case's entry give the next case an empty week
        // and a fresh view.
        windows.clear();
        model.deleteRecord(uuid);
    }
}

TEST_F(WeekCalendarTest, AResizeInTheRepeatedHourKeepsTheStoredStart)
{
    // 01:30 on 25 October 2026 comes twice in London; this entry starts in the second.
    const std::int64_t start = dev::parseIso("2026-10-25T01:30:00Z").value();
    // The entry lasts one hour from the stored instant, whose wall-clock time names two instants
    // in London that night.
    model.addEntry(ws, user, website, start, start + 3'600'000);
    // The fixture's now is set to the Wednesday after the shown week.
    nowMs = ms(at(2026, 10, 28, 12, 0));
    openCalendar(at(2026, 10, 19));
    const auto blocks = layoutCalendarBlocks(calendar->scene());
    ASSERT_EQ(blocks.size(), 1u);
    // Day 6 is that week's Sunday. Pulling the bottom edge 24 px down is expected to add 30
    // minutes, and the start must go out as the stored instant.
    drag(6, (blocks[0].rect.bottom() - 3) / kHourHeight * 60, {0, 24});
    ASSERT_TRUE(waitUntil([&] { return requestsOf(kUpdate).size() == 1; }));
    const Json body = bodiesOf(kUpdate).front();
    EXPECT_EQ(body["started_at"], dev::isoMs(start));
    EXPECT_EQ(body["ended_at"], dev::isoMs(start + 90 * 60'000));
}

// Blocks on either side of a clock change in the shown week stand at the
// user's time of each side.
TEST_F(WeekCalendarTest, BlocksAroundAClockChangeStandAtTheirOwnOffsets)
{
    struct Case {
        const char *name;
        WallClock week;
        const char *changeDay; // the change is at 01:00 UTC
        int beforeMinute;      // 00:30 UTC
        int afterMinute;       // 02:00 UTC
    };
    // In London, when clocks go forward, 00:30 UTC is 00:30 local and 02:00 UTC is 03:00 local,
    // minute 180. When they go back, 00:30 UTC is 01:30 local, minute 90, and 02:00 UTC is 02:00
    // local, minute 120.
    const Case cases[] = {
        {"clocks go forward", at(2026, 3, 23), "2026-03-29", 30, 180},
        {"clocks go back", at(2026, 10, 19), "2026-10-25", 90, 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string day = c.changeDay;
        const std::int64_t before = dev::parseIso(day + "T00:30:00Z").value();
        const std::int64_t after = dev::parseIso(day + "T02:00:00Z").value();
        model.addEntry(ws, user, website, before, before + 20 * 60'000);
        model.addEntry(ws, user, website, after, after + 30 * 60'000);
        // Now is set to the Wednesday after the shown week.
        nowMs = ms(addDays(c.week, 9));
        openCalendar(c.week);
        const auto blocks = layoutCalendarBlocks(calendar->scene());
        // The first case's entries lie in another week, so each case finds only its own two
        // blocks.
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].dayIndex, 6);
        EXPECT_EQ(blocks[0].start, c.beforeMinute);
        EXPECT_EQ(blocks[1].start, c.afterMinute);
        EXPECT_EQ(blocks[1].end, c.afterMinute + 30);
    }
}

TEST_F(WeekCalendarTest, DragsThatEndWhereTheyBeganSaveNothing)
{
    // Off the five-minute grid: a rebuilt time would differ from the stored one.
    const WallClock tue = at(2026, 12, 15);
    model.addEntry(ws, user, website, ms(tue.addMinutes(543)), ms(tue.addMinutes(631)));
    openCalendar(monday);
    // Moving a block and bringing it back must neither open a form nor send an update.
    drag(1, 580, {0, 30}, true);
    const auto blocks = layoutCalendarBlocks(calendar->scene());
    ASSERT_EQ(blocks.size(), 1u);
    // The same for the bottom edge: a resize that returns to where it began.
    drag(1, (blocks[0].rect.bottom() - 3) / kHourHeight * 60, {0, 40}, true);
    // Lets any queued save run before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requestsOf(kUpdate).empty());
    EXPECT_TRUE(forms.empty());
}

TEST_F(WeekCalendarTest, TapsCreateOrExplain)
{
    model.addEntry(ws, user, website, nowMs - 3'600'000, std::nullopt); // running since 11:00 today
    openCalendar(monday);
    // A tap at 10:02 on Tuesday expects a form with no entry attached, running 10:00 to 10:30.
    tap(1, 602);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_FALSE(forms[0].entry);
    EXPECT_EQ(forms[0].initialStart, at(2026, 12, 15, 10, 0));
    EXPECT_EQ(forms[0].initialEnd, at(2026, 12, 15, 10, 30));

    // The travel is 56 minutes at 48 px an hour, which integer division makes -44 px.
    drag(3, 847, {0, -(847 - 791) * 48 / 60}); // 14:07 up to 13:11
    // An upward drag still gives a start before the end, both on five-minute steps: 13:11 becomes
    // 13:10 and 14:07 becomes 14:05.
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[1].initialStart, at(2026, 12, 17, 13, 10));
    EXPECT_EQ(forms[1].initialEnd, at(2026, 12, 17, 14, 5));

    // The running entry covers 11:30 on Wednesday. A tap on it only shows the notice, and a drag
    // on it neither opens a form nor sends an update.
    tap(2, 11 * 60 + 30);
    EXPECT_EQ(notice(), QStringLiteral("This is the running timer. Stop it to change its times."));
    drag(2, 11 * 60 + 30, {0, 60});
    QCoreApplication::processEvents();
    EXPECT_EQ(forms.size(), 2u);
    EXPECT_TRUE(requestsOf(kUpdate).empty());
}

TEST_F(WeekCalendarTest, AnEntryOverSundayNightShowsInBothWeeks)
{
    model.addEntry(ws, user, website, ms(at(2026, 12, 20, 23, 0)), ms(at(2026, 12, 21, 1, 0)));
    openCalendar(monday);
    auto blocks = layoutCalendarBlocks(calendar->scene());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].dayIndex, 6);
    EXPECT_EQ(blocks[0].start, 23 * 60);
    EXPECT_EQ(blocks[0].end, 1440);
    // The day total counts the whole two-hour entry, though only its first hour lies on Sunday.
    EXPECT_EQ(calendar->dayTotalText(6), QStringLiteral("2h 00m"));

    // The next week's data is loaded into the scope before the same view is moved to it. There the
    // entry's Monday block runs from midnight to 01:00.
    const WallClock next = addWeeks(monday, 1);
    loadWeek(next);
    calendar->setWeek(next, next);
    blocks = layoutCalendarBlocks(calendar->scene());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].dayIndex, 0);
    EXPECT_EQ(blocks[0].start, 0);
    EXPECT_EQ(blocks[0].end, 60);
}

// The canvas paints from the layout and picture it keeps: after every kind of
// change it must show what a fresh paint of the calendar's scene shows.
TEST_F(WeekCalendarTest, TheKeptPictureFollowsEveryChange)
{
    const WallClock tue = at(2026, 12, 15);
    model.addEntry(ws, user, website, ms(tue.addMinutes(540)), ms(tue.addMinutes(630)), "Layout");
    openCalendar(monday);
    QWidget *canvas = calendar->canvas();
    // Grabs the canvas after pending events run. It compares that, pixel for pixel, with a new
    // CalendarFrame painted from the same scene into an image of the same size and pixel ratio.
    const auto expectFresh = [&](const char *what) {
        SCOPED_TRACE(what);
        QCoreApplication::processEvents();
        const QImage shown = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        CalendarFrame frame;
        frame.setScene(calendar->scene());
        QImage fresh(shown.size(), QImage::Format_RGB32);
        fresh.setDevicePixelRatio(shown.devicePixelRatio());
        QPainter p(&fresh);
        frame.paint(p, QRectF(QPointF(), canvas->size()));
        p.end();
        EXPECT_TRUE(shown == fresh);
    };
    expectFresh("shown");

    model.addEntry(ws, user, website, ms(addDays(tue, 2).addMinutes(780)), ms(addDays(tue, 2).addMinutes(840)), "Call");
    loadWeek(monday);
    expectFresh("an entry added");

    // The pointer stays pressed, so the check sees the block mid-drag. Escape then cancels, and
    // the picture must match the scene again.
    const QPoint from = calendar->canvasPoint(1, 570);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, from + QPoint(0, 30));
    QTest::mouseMove(canvas, from + QPoint(0, 60));
    expectFresh("a block dragged");
    QTest::keyClick(canvas, Qt::Key_Escape);
    expectFresh("the drag cancelled");

    // A time zone change, a clock format change, a change of week and a narrower window each must
    // reach the kept picture.
    setUserTimeZone(QStringLiteral("America/New_York"));
    expectFresh("another time zone");
    setUserTimeZone(QStringLiteral("Europe/London"));
    expectFresh("back in London");
    setUse24HourFormat(false);
    expectFresh("12-hour clock");
    setUse24HourFormat(true);

    calendar->setWeek(addDays(monday, 7), addDays(monday, 9));
    expectFresh("the next week");
    calendar->setWeek(monday, addDays(monday, 2));
    expectFresh("back to this week");

    calendar->window()->resize(1100, 800);
    expectFresh("a narrower window");

    // The same frame on a screen of another pixel ratio is made again whole.
    const auto painted = [&](CalendarFrame &frame, qreal ratio) {
        QImage image(canvas->size() * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        QPainter p(&image);
        frame.paint(p, QRectF(QPointF(), canvas->size()));
        return image;
    };
    CalendarFrame kept;
    kept.setScene(calendar->scene());
    // Painting kept at ratio 1 first leaves it holding a picture made at that ratio. Its ratio-2
    // paint must then equal that of a frame that never painted.
    painted(kept, 1);
    CalendarFrame fresh;
    fresh.setScene(calendar->scene());
    EXPECT_TRUE(painted(kept, 2) == painted(fresh, 2));
}

// The kept picture writes its opaque fills into the pixels a painter's fill
// would cover; at fractional ratios the edges must round the same way.
TEST(DevicePixelRect, CoversThePixelsAPaintersFillCovers)
{
    // Rectangles with whole, half and other fractional edges and sizes, down to a single unit.
    const QRectF rects[] = {{0, 0, 1, 1},
                            {60, 0, 171.43, 1},
                            {60.5, 8.5, 1, 0.5},
                            {231.43, 30, 171.43, 48},
                            {0.25, 0.75, 2.5, 3.25},
                            {17.4, 519.6, 1, 1}};
    for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0}) {
        for (const QRectF &r : rects) {
            SCOPED_TRACE(testing::Message()
                         << ratio << " " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height());
            // 1300 by 1700 device pixels holds every rectangle at ratio 3; the farthest edges
            // reach about 1209 and 1562.
            QImage image(QSize(1300, 1700), QImage::Format_RGB32);
            image.fill(Qt::white);
            image.setDevicePixelRatio(ratio);
            QPainter p(&image);
            p.fillRect(r, Qt::black);
            p.end();
            // Grows into the bounding box of every non-white pixel and stays a null QRect when
            // nothing was painted.
            QRect painted;
            for (int y = 0; y < image.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    if (line[x] != QColor(Qt::white).rgb())
                        painted |= QRect(x, y, 1, 1);
                }
            }
            // A rectangle that rounds to no pixel paints none.
            const QRect covered = devicePixelRect(r, ratio);
            EXPECT_EQ(covered.isEmpty() ? QRect() : covered, painted);
        }
    }
}

TEST_F(WeekCalendarTest, LayoutFollowsTheWidthAndLanes)
{
    const WallClock tue = at(2026, 12, 15);
    // The first two entries overlap from 09:30 to 10:00 and so share Tuesday's column in two
    // lanes; the third lasts five minutes.
    model.addEntry(ws, user, website, ms(tue.addMinutes(540)), ms(tue.addMinutes(600)));
    model.addEntry(ws, user, website, ms(tue.addMinutes(570)), ms(tue.addMinutes(660)));
    model.addEntry(ws, user, website, ms(tue.addMinutes(700)), ms(tue.addMinutes(705)));
    openCalendar(monday, QSize(900, 800));
    EXPECT_TRUE(calendar->showsWeek());
    // 324 px is 06:45 at 48 px an hour, where the view opens.
    EXPECT_EQ(calendar->scrollArea()->verticalScrollBar()->value(), 324);
    const double c = calendar->scene().columnWidth();
    const auto blocks = layoutCalendarBlocks(calendar->scene());
    ASSERT_EQ(blocks.size(), 3u);
    // Each lane takes half of the column less 4 px, and each block leaves 2 px of its lane empty.
    EXPECT_DOUBLE_EQ(blocks[0].rect.width(), (c - 4) / 2 - 2);
    EXPECT_DOUBLE_EQ(blocks[1].rect.left() - blocks[0].rect.left(), (c - 4) / 2);
    EXPECT_DOUBLE_EQ(blocks[2].rect.height(), 16); // five minutes drawn 16 high

    // One pixel under 900 wide the calendar shows a single day: the one passed second to setWeek,
    // Wednesday the 16th.
    calendar->window()->resize(899, 800);
    QCoreApplication::processEvents();
    EXPECT_FALSE(calendar->showsWeek());
    EXPECT_EQ(calendar->scene().days, (std::vector<WallClock>{at(2026, 12, 16)}));
    // The next-day button reports the following day through the setOnDay callback.
    auto *next = find<QAbstractButton>(calendar, QStringLiteral("calendarNextDay"));
    ASSERT_TRUE(next);
    std::optional<WallClock> asked;
    calendar->setOnDay([&](WallClock day) { asked = day; });
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(asked, at(2026, 12, 17));
}

// The canvas is one Tab stop: the arrows walk the blocks in reading order
// (Left and Right across the days, to the block nearest in time), the view
// follows, a ring marks the block, and Enter opens it. With no block on the
// canvas, Enter creates an entry at the top of the view.
TEST_F(WeekCalendarTest, TheKeysWalkTheBlocksAndOpenThem)
{
    const WallClock tue = at(2026, 12, 15), thu = at(2026, 12, 17);
    const auto add = [&](WallClock day, int from, int to, const char *what) {
        model.addEntry(ws, user, website, ms(day.addMinutes(from)), ms(day.addMinutes(to)), what);
    };
    // Added out of time order; the keys must follow the times.
    add(tue, 14 * 60, 15 * 60, "c");
    add(tue, 9 * 60, 10 * 60, "a");
    add(tue, 9 * 60 + 30, 11 * 60, "b"); // beside a
    add(thu, 9 * 60 + 15, 9 * 60 + 45, "d");
    add(thu, 23 * 60, 23 * 60 + 30, "e");   // below the view
    openCalendar(monday, QSize(1280, 500)); // 06:45 to about 16:00 in view
    QWidget *canvas = calendar->canvas();
    QScrollBar *scroll = calendar->scrollArea()->verticalScrollBar();
    canvas->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    canvas->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(canvas->hasFocus());

    // Presses Return and returns the description of the last form's entry. It returns an empty
    // string when there is no form, or the form has no entry. Forms accumulate, twelve in all
    // below.
    const auto opened = [&] {
        QTest::keyClick(canvas, Qt::Key_Return);
        return forms.empty() || !forms.back().entry ? QString() : forms.back().entry->description.value_or(QString());
    };
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(canvas, key);
        return opened();
    };
    EXPECT_EQ(opened(), "a"); // the first in view
    EXPECT_EQ(press(Qt::Key_Down), "b");
    EXPECT_EQ(press(Qt::Key_Down), "c");
    EXPECT_EQ(press(Qt::Key_Right), "d"); // 09:15 is nearer 14:00 than 23:00 is
    // d already lies in view, so the scroll stays at 06:45.
    EXPECT_EQ(scroll->value(), 324);
    EXPECT_EQ(press(Qt::Key_Down), "e");
    const auto blockOf = [&](const char *what) {
        for (const CalendarBlock &b : layoutCalendarBlocks(calendar->scene()))
            if (b.entry.description == QString::fromLatin1(what))
                return b.rect;
        return QRectF();
    };
    const QRectF e = blockOf("e");
    // e at 23:00 was below the view, so moving to it scrolls until its whole block shows.
    EXPECT_GE(e.top(), scroll->value());
    EXPECT_LE(e.bottom(), scroll->value() + calendar->scrollArea()->viewport()->height());
    EXPECT_EQ(press(Qt::Key_Right), "e"); // no day after
    EXPECT_EQ(press(Qt::Key_Home), "a");
    // Home scrolls so that a's top stands 8 px under the view's top.
    EXPECT_EQ(scroll->value(), int(blockOf("a").top()) - 8);
    // Left and Up at the first block stay on it, as Right did at the last.
    EXPECT_EQ(press(Qt::Key_Left), "a");
    EXPECT_EQ(press(Qt::Key_Up), "a");
    EXPECT_EQ(press(Qt::Key_End), "e");
    EXPECT_EQ(press(Qt::Key_Left), "c"); // Tuesday's nearest to 23:00
    EXPECT_EQ(press(Qt::Key_Up), "b");
    EXPECT_EQ(forms.size(), 12u);

    // The ring goes round the keys' block, and only while the canvas has the keys.
    const auto around = [&](const char *what) { return blockOf(what).adjusted(-4, -4, 4, 4).toAlignedRect(); };
    const int ringed = focusRingPixels(canvas, around("b"));
    // More ring pixels around b than b is high, fewer around a, and under a quarter once focus
    // leaves.
    EXPECT_GT(ringed, int(blockOf("b").height()));
    EXPECT_LT(focusRingPixels(canvas, around("a")), ringed);
    canvas->clearFocus();
    EXPECT_LT(focusRingPixels(canvas, around("b")), ringed / 4);

    // A click makes its block the keys' one, where it stands; the arrows then show the ring.
    canvas->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    const int scrolled = scroll->value();
    tap(1, 14 * 60 + 50);
    EXPECT_EQ(scroll->value(), scrolled);
    EXPECT_TRUE(canvas->hasFocus());
    EXPECT_FALSE(showsFocusRing(canvas));
    EXPECT_EQ(press(Qt::Key_Down), "d");
    EXPECT_TRUE(showsFocusRing(canvas));

    // An empty week: the ring goes round the view, and Enter creates on its first day at the view's top.
    const WallClock next = addWeeks(monday, 1);
    loadWeek(next);
    calendar->setWeek(next, addDays(next, 2));
    // Matches the 06:45 start expected below.
    scroll->setValue(324); // 06:45 at the top
    canvas->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    // The ring runs along the view's top edge across more than half the canvas width.
    EXPECT_GT(focusRingPixels(canvas, QRect(0, 324, canvas->width(), 8)), canvas->width() / 2);
    forms.clear();
    // Space, like Return, creates: 06:45 to 07:15 on Monday the 21st, the view's first day.
    QTest::keyClick(canvas, Qt::Key_Space);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_FALSE(forms[0].entry);
    EXPECT_EQ(forms[0].initialStart, at(2026, 12, 21, 6, 45));
    EXPECT_EQ(forms[0].initialEnd, at(2026, 12, 21, 7, 15));
}

// The block the keys act on stays the user's choice when the calendar lays
// out again: after a sync gives the entry made offline the service's id, and
// after a tick of the clock.
TEST_F(WeekCalendarTest, TheKeysBlockStaysThroughASyncAndATick)
{
    const WallClock tue = at(2026, 12, 15);
    // "served" comes from the model. "made here" is created in the offline scope and carries a
    // negative local id until a sync.
    model.addEntry(ws, user, website, ms(tue.addMinutes(9 * 60)), ms(tue.addMinutes(10 * 60)), "served");
    WorkspaceScope &offline = openOfflineScope();
    await(offline.loadRange(monday, addWeeks(monday, 1)));
    const TimeEntry made = await(offline.createTimeEntry(TimeEntryFields{}
                                                             .withDescription(QStringLiteral("made here"))
                                                             .withProjectId(websiteId)
                                                             .withStartedAt(fromUserTime(tue.addMinutes(11 * 60)))
                                                             .withEndedAt(fromUserTime(tue.addMinutes(12 * 60)))));
    ASSERT_LT(made.id, 0);
    // Built over the offline scope directly, not through openCalendar.
    calendar = showView(std::make_unique<WeekCalendar>(offline, clock(), editors()), QSize(1280, 800));
    calendar->setWeek(monday, addDays(monday, 2));
    QCoreApplication::processEvents();
    QWidget *canvas = calendar->canvas();
    canvas->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    canvas->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(canvas->hasFocus());
    // Clears forms before each Return, unlike the test above, so each check sees one form.
    const auto opened = [&] {
        forms.clear();
        QTest::keyClick(canvas, Qt::Key_Return);
        return forms.empty() || !forms.back().entry ? QString() : forms.back().entry->description.value_or(QString());
    };
    EXPECT_EQ(opened(), QStringLiteral("served"));
    QTest::keyClick(canvas, Qt::Key_Down);
    ASSERT_EQ(opened(), QStringLiteral("made here"));

    // Once every entry has a positive id, the keys' block must still be the one made offline.
    await(engine->syncNow());
    ASSERT_TRUE(waitUntil([&] {
        const auto &entries = *offline.timeEntries();
        return std::all_of(entries.begin(), entries.end(), [](const TimeEntry &e) { return e.id > 0; });
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(opened(), QStringLiteral("made here")) << "after the sync";
    // A minute's tick and a refresh lay the calendar out again.
    nowMs += 60'000;
    calendar->refresh();
    EXPECT_EQ(opened(), QStringLiteral("made here")) << "after a tick";
    QTest::keyClick(canvas, Qt::Key_Up);
    EXPECT_EQ(opened(), QStringLiteral("served"));
}

TEST_F(WeekCalendarTest, ShortEntriesCloseTogetherAreDrawnSideBySide)
{
    const WallClock tue = at(2026, 12, 15);
    // 14:01–14:03 and 14:07–14:09 are six minutes apart, 4.8 px at 48 px an hour. Each is drawn 16
    // px high, so they must stand side by side to keep from overlapping.
    model.addEntry(ws, user, website, ms(tue.addMinutes(841)), ms(tue.addMinutes(843)));
    model.addEntry(ws, user, website, ms(tue.addMinutes(847)), ms(tue.addMinutes(849)));
    openCalendar(monday);
    const auto blocks = layoutCalendarBlocks(calendar->scene());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_DOUBLE_EQ(blocks[0].rect.height(), 16);
    EXPECT_FALSE(blocks[0].rect.intersects(blocks[1].rect));
}

} // namespace
