/*
 * Builds the calendar's widgets (a header of day labels between two day arrows, and a scroll area
 * holding the canvas) and routes the canvas's paint, focus, mouse and key events back into
 * WeekCalendar. Each refresh rereads the scope into a CalendarScene, rebuilds the header from it
 * and hands it to m_frame, whose laid-out blocks then drive hit-testing and the keyboard's walk. A
 * press starts a CalendarDrag kept in m_drag and passed to the frame on every move; the release
 * turns it into an edit, a save of new times or a new-entry form. A timer refreshes every 30
 * seconds.
 */
#include "screens/timesheet/calendar/week_calendar.h"

#include "api/api_exception.h"
#include "screens/entry/overlap_prompt.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/plain_label.h"
#include "widgets/square_icon_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace corvane {

namespace {

// Height in pixels above a block's bottom where a press on the block that holds the entry's end
// resizes it instead of moving it.
constexpr int kResizeZone = 8;
constexpr std::chrono::seconds kRedrawEvery{30};

// Inverse of yOf, clamped to the day; e.g. y 240 gives 240 / 48 * 60 = 300, 05:00, and any y past
// the canvas gives 1440.
double minuteAt(double y)
{
    return std::clamp(y / kHourHeight * 60, 0.0, 1440.0);
}

// Entries count toward the day they start on, so one crossing midnight adds all its time to its
// start day. Shared by the header labels and dayTotalText so both show the same figure.
std::int64_t daySeconds(const std::vector<TimeEntry> &entries, WallClock day, Instant now)
{
    std::int64_t s = 0;
    for (const TimeEntry &e : entries) {
        if (isSameDay(entryStart(e), day))
            s += elapsedSeconds(e, now);
    }
    return s;
}

} // namespace

// ---- Canvas ------------------------------------------------------------------

class WeekCalendar::Canvas : public QWidget {
public:
    // Mouse tracking makes moveTo run with no button held, which is what sets the grab cursor;
    // strong focus makes the canvas a Tab stop. The height is the 24-hour day plus one pixel.
    explicit Canvas(WeekCalendar &calendar) : m_calendar(calendar)
    {
        setObjectName(QStringLiteral("calendarCanvas"));
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Calendar"));
        setFixedHeight(int(kDayHeight) + 1);
    }

protected:
    // Painting is handed to the frame for the exposed rect only; the ring goes on top.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        m_calendar.m_frame.paint(p, event->rect());
        if (showsFocusRing(this))
            m_calendar.paintKeyRing(p);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        // Only Tab and Backtab scroll the keys' block into view; a click's focus leaves the scroll
        // where it is.
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
            if (const CalendarBlock *block = m_calendar.keyBlock())
                m_calendar.chooseKeyBlock(*block);
        }
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        // The frame gets a new scene on every resize because column widths come from the scene's
        // width.
        QWidget::resizeEvent(event);
        // Not while the calendar is still being built around the canvas.
        if (m_calendar.m_canvas == this)
            m_calendar.m_frame.setScene(m_calendar.scene());
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // Style, font and palette changes drop the frame's picture so it is not reused with the
        // old look.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
            event->type() == QEvent::PaletteChange)
            m_calendar.m_frame.dropPicture();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Hit-tests use the canvas position; moves are measured from the window position kept at
        // the press.
        if (event->button() == Qt::LeftButton)
            m_calendar.press(event->position(), event->scenePosition());
    }
    void mouseMoveEvent(QMouseEvent *event) override { m_calendar.moveTo(event->position(), event->scenePosition()); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_calendar.release(event->position(), event->scenePosition());
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Keys keyPress does not take go on to QWidget's handling.
        if (!m_calendar.keyPress(*event))
            QWidget::keyPressEvent(event);
    }

private:
    WeekCalendar &m_calendar;
};

// ---- Calendar ----------------------------------------------------------------

WeekCalendar::WeekCalendar(WorkspaceScope &scope, Clock clock, TimesheetEditors editors, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_clock(std::move(clock)), m_editors(std::move(editors))
{
    setObjectName(QStringLiteral("weekCalendar"));
    // The defaults hold until setSettings is called.
    m_settings = defaultDesktopSettings;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("calendarHeader"));
    m_headerLayout = new QHBoxLayout(m_header);
    m_headerLayout->setSpacing(0);
    // The day view's arrows, either side of the day.
    m_previousDay = new SquareIconButton(
        Icon::chevronLeft, QStringLiteral("Previous day"),
        [this] {
            // The arrows only report the neighbouring day through m_onDay; m_day itself changes
            // when the owner calls setWeek.
            if (m_onDay)
                m_onDay(addDays(m_day, -1));
        },
        false, m_header);
    m_previousDay->setObjectName(QStringLiteral("calendarPreviousDay"));
    m_days = new QWidget(m_header);
    m_daysLayout = new QHBoxLayout(m_days);
    m_daysLayout->setContentsMargins(0, 0, 0, 0);
    m_daysLayout->setSpacing(0);
    m_nextDay = new SquareIconButton(
        Icon::chevronRight, QStringLiteral("Next day"),
        [this] {
            if (m_onDay)
                m_onDay(addDays(m_day, 1));
        },
        false, m_header);
    m_nextDay->setObjectName(QStringLiteral("calendarNextDay"));
    m_headerLayout->addWidget(m_previousDay);
    m_headerLayout->addWidget(m_days, 1);
    m_headerLayout->addWidget(m_nextDay);
    layout->addWidget(m_header);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("calendarScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Vertical scrolling only: widgetResizable makes the canvas follow the viewport's width, and
    // its fixed height is what scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas = new Canvas(*this);
    m_scroll->setWidget(m_canvas);
    layout->addWidget(m_scroll, 1);
    // Scope changes pass through scopeChanged, which drops those the calendar does not show.
    connect(&scope, &WorkspaceScope::changed, this, &WeekCalendar::scopeChanged);
    // The tick refreshes even without scope changes, so totals worked out against now keep moving.
    m_tick.setInterval(kRedrawEvery);
    connect(&m_tick, &QTimer::timeout, this, [this] { refresh(); });
    m_tick.start();
}

WeekCalendar::~WeekCalendar() = default;

QWidget *WeekCalendar::canvas() const
{
    return m_canvas;
}

void WeekCalendar::setWeek(WallClock weekStart, WallClock day)
{
    // Both are kept; showsWeek picks which one the scene uses when it is built.
    m_weekStart = weekStart;
    m_day = day;
    refresh();
}

void WeekCalendar::setSettings(DesktopSettings settings)
{
    m_settings = std::move(settings);
    refresh();
}

// Built afresh on each call from the current width and clock. Entries are fetched from the first
// day to the day after the last, so the last day is covered; a null scope leaves the list empty.
CalendarScene WeekCalendar::scene() const
{
    CalendarScene s;
    if (showsWeek()) {
        const auto days = weekDays(m_weekStart);
        s.days.assign(days.begin(), days.end());
    } else {
        s.days = {m_day};
    }
    if (m_scope)
        s.entries = scopeEntriesNear(*m_scope, s.days.front(), addDays(s.days.back(), 1));
    s.now = Instant::fromMs(m_clock());
    s.settings = m_settings;
    s.width = m_canvas->width();
    s.drag = m_drag;
    return s;
}

// e.g. with a canvas 948 wide and seven days the column is (948 - 52) / 7 = 128, so day 2 at
// xFraction 0.5 is x 52 + 2.5 * 128 = 372, and minute 540 is y 432.
QPoint WeekCalendar::canvasPoint(int dayIndex, double minute, double xFraction) const
{
    const double c = scene().columnWidth();
    return QPoint(int(kHourAxisWidth + (dayIndex + xFraction) * c), int(yOf(minute)));
}

// Builds a fresh scene; at() throws std::out_of_range for a dayIndex outside the shown days.
QString WeekCalendar::dayTotalText(int dayIndex) const
{
    const CalendarScene s = scene();
    return formatDurationHm(daySeconds(s.entries, s.days.at(std::size_t(dayIndex)), s.now));
}

void WeekCalendar::scopeChanged()
{
    // The scope also changes for the sync status and the lists the calendar does not show.
    if (m_scope && m_shownEntries == m_scope->timeEntries() && m_shownProjects == m_scope->projects() &&
        m_shownRunning == m_scope->runningTimer())
        return;
    refresh();
}

void WeekCalendar::refresh()
{
    // What is read here becomes the baseline scopeChanged compares against; one scene then feeds
    // both the header and the frame.
    if (m_scope) {
        m_shownEntries = m_scope->timeEntries();
        m_shownProjects = m_scope->projects();
        m_shownRunning = m_scope->runningTimer();
    }
    CalendarScene s = scene();
    rebuildHeader(s);
    m_frame.setScene(std::move(s));
    m_canvas->update();
}

// moveTo edits m_drag in place and passes it back through here so the frame gets the change and
// the canvas repaints.
void WeekCalendar::setDrag(CalendarDrag drag)
{
    m_drag = std::move(drag);
    m_frame.setDrag(m_drag);
    m_canvas->update();
}

void WeekCalendar::rebuildHeader(const CalendarScene &s)
{
    // The labels go; the day arrows stay, so the keys stay on an arrow that had them.
    // Hidden at once, deleted later: a label being shown lays out its parents,
    // which can resize the calendar and so rebuild this header under it.
    while (QLayoutItem *item = m_daysLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Today is taken in user time and picked out by isSameDay for the accent colour.
    const WallClock today = toUserTime(s.now).startOfDay();
    // More than one day means the week view: short date labels and no day arrows.
    const bool week = s.days.size() > 1;
    const auto dayLabel = [&](WallClock day, int index) {
        auto *box = new QWidget(m_days);
        box->setObjectName(QStringLiteral("calendarDay%1").arg(index));
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        QLabel *date = plainLabel(formatDatePattern(week ? u"EEE d" : u"EEEE d MMMM", day),
                                  appFont(13, QFont::DemiBold), isSameDay(day, today) ? colours::accent : colours::ink,
                                  box);
        date->setObjectName(QStringLiteral("calendarDayLabel"));
        date->setAlignment(Qt::AlignCenter);
        QLabel *total =
            plainLabel(formatDurationHm(daySeconds(s.entries, day, s.now)), appFont(11.5), colours::secondaryText, box);
        total->setObjectName(QStringLiteral("calendarDayTotal"));
        total->setAlignment(Qt::AlignCenter);
        v->addWidget(date);
        v->addWidget(total);
        return box;
    };
    for (std::size_t i = 0; i < s.days.size(); ++i)
        m_daysLayout->addWidget(dayLabel(s.days[i], int(i)), 1);
    m_previousDay->setVisible(!week);
    m_nextDay->setVisible(!week);
    // The week header is inset by the hour axis on the left and by a visible scrollbar's width on
    // the right, so each label sits over its column.
    if (week) {
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        m_headerLayout->setContentsMargins(kHourAxisWidth, 6, bar->isVisible() ? bar->width() : 0, 6);
    } else {
        m_headerLayout->setContentsMargins(8, 6, 8, 6);
    }
}

void WeekCalendar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only crossing kWeekViewMinWidth changes the days shown; a drag under way was started against
    // the old columns, so it is cancelled first.
    if (showsWeek() != m_lastShowsWeek) {
        m_lastShowsWeek = showsWeek();
        cancelDrag();
        refresh();
    }
}

void WeekCalendar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Taken here so the next resize compares against the layout now shown.
    m_lastShowsWeek = showsWeek();
    refresh();
    // Only on the first show, so later shows keep where the user scrolled; 324 pixels is 6.75
    // hours at 48 an hour.
    if (!m_scrolledOnce) {
        m_scrolledOnce = true;
        // 06:45 at the top.
        m_scroll->verticalScrollBar()->setValue(324);
    }
}

bool WeekCalendar::readOnly(const TimeEntry &entry) const
{
    // An entry with no end is the running timer. Otherwise the scope's current project decides,
    // falling back on the copy held on the entry.
    if (!entry.endedAt)
        return true;
    const auto project = m_scope ? m_scope->projectById(entry.projectId) : std::nullopt;
    return project ? project->isCompleted : entry.project->isCompleted;
}

void WeekCalendar::press(QPointF local, QPointF window)
{
    // A press on nothing clears any earlier tap, so a release elsewhere opens nothing.
    m_tapOnly.reset();
    // The blocks as painted.
    const std::vector<CalendarBlock> &blocks = m_frame.blocks();
    // Searched from the last block, so where blocks overlap the one painted on top takes the
    // press.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (!it->rect.contains(local))
            continue;
        // The keys' block from now on, left where it is under the pointer.
        m_keyBlock = std::pair(it->entry.id, it->dayIndex);
        m_keyEntry = it->entry;
        // A read-only block starts no drag: release sees m_tapOnly and passes it to edit, which
        // shows why it cannot change.
        if (readOnly(it->entry)) {
            m_tapOnly = it->entry;
            setDrag(std::monostate{});
            return;
        }
        CalendarMoving moving;
        moving.entry = it->entry;
        // Only the block holding the entry's end can resize, and only from within kResizeZone of
        // its bottom; elsewhere it moves.
        moving.resize = it->holdsEnd && local.y() >= it->rect.bottom() - kResizeZone;
        moving.origin = moving.current = window;
        setDrag(std::move(moving));
        return;
    }
    const CalendarScene &s = m_frame.scene();
    // Presses on the hour axis do nothing.
    if (local.x() < kHourAxisWidth || s.days.empty())
        return;
    // Clamped because x at the canvas's right edge works out to exactly days.size().
    const int index = std::clamp(int((local.x() - kHourAxisWidth) / s.columnWidth()), 0, int(s.days.size()) - 1);
    CalendarCreating creating;
    creating.day = s.days[std::size_t(index)];
    creating.anchor = creating.current = minuteAt(local.y());
    setDrag(creating);
}

void WeekCalendar::moveTo(QPointF local, QPointF window)
{
    // A move becomes a drag only once the pointer has gone startDragDistance: in window pixels for
    // a move, in day pixels for a create. Below that the release counts as a tap.
    const int slop = QApplication::startDragDistance();
    if (auto *moving = std::get_if<CalendarMoving>(&m_drag)) {
        moving->current = window;
        if ((moving->current - moving->origin).manhattanLength() >= slop)
            moving->dragged = true;
        setDrag(m_drag);
        return;
    }
    if (auto *creating = std::get_if<CalendarCreating>(&m_drag)) {
        creating->current = minuteAt(local.y());
        if (std::abs(yOf(creating->current) - yOf(creating->anchor)) >= slop)
            creating->dragged = true;
        setDrag(m_drag);
        return;
    }
    // The grab hand over an editable block.
    bool overEditable = false;
    // Every block is checked and the last containing one wins, matching the top-most pick in
    // press.
    for (const CalendarBlock &b : m_frame.blocks()) {
        if (b.rect.contains(local))
            overEditable = !readOnly(b.entry);
    }
    m_canvas->setCursor(overEditable ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void WeekCalendar::release(QPointF local, QPointF window)
{
    // The last move is applied first so dragged reflects the release point; the drag is then
    // copied and cleared before any form opens.
    moveTo(local, window);
    const CalendarDrag drag = m_drag;
    setDrag(std::monostate{});
    if (const auto tapped = std::exchange(m_tapOnly, std::nullopt)) {
        edit(*tapped);
        return;
    }
    if (const auto *moving = std::get_if<CalendarMoving>(&drag)) {
        // A press that never left the slop opens the form instead of saving.
        if (!moving->dragged) {
            edit(moving->entry);
            return;
        }
        // The new times come from a fresh scene, so they match the current width and days.
        CalendarScene s = scene();
        const EntryTimes times = draggedTimes(s, *moving);
        spawn(save(moving->entry, times.start, times.end));
        return;
    }
    if (const auto *creating = std::get_if<CalendarCreating>(&drag)) {
        // An undragged tap passes the anchor twice, leaving the range's length to dragCreateRange.
        const MinuteRange range = creating->dragged ? dragCreateRange(creating->anchor, creating->current)
                                                    : dragCreateRange(creating->anchor, creating->anchor);
        create(creating->day, range);
    }
}

void WeekCalendar::cancelDrag()
{
    m_tapOnly.reset();
    setDrag(std::monostate{});
}

bool WeekCalendar::keyPress(const QKeyEvent &event)
{
    // During a drag only Escape is taken, and it cancels the drag.
    if (!std::holds_alternative<std::monostate>(m_drag)) {
        if (event.key() != Qt::Key_Escape)
            return false;
        cancelDrag();
        return true;
    }
    // Any modifier except the keypad flag leaves the key unhandled.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const int key = event.key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        // Repeats are swallowed so holding Enter opens one form.
        if (event.isAutoRepeat())
            return true;
        if (const CalendarBlock *block = keyBlock()) {
            const TimeEntry entry = block->entry;
            edit(entry);
            return true;
        }
        // No block to open: an entry at the top of the view, today's when the view shows today.
        const CalendarScene &s = m_frame.scene();
        if (s.days.empty())
            return true;
        const WallClock today = toUserTime(s.now).startOfDay();
        const bool showsToday = std::find(s.days.begin(), s.days.end(), today) != s.days.end();
        // The view's top minute rounded up to a quarter hour: a top at y 330 is minute 412.5,
        // which becomes 420, 07:00.
        const double anchor = std::ceil(minuteAt(visibleCanvas().top()) / 15) * 15;
        create(showsToday ? today : s.days.front(), dragCreateRange(anchor, anchor));
        return true;
    }
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right &&
        key != Qt::Key_Home && key != Qt::Key_End)
        return false;
    const CalendarBlock *current = keyBlock();
    // Arrow keys are consumed even when there is no block to walk to.
    if (!current)
        return true;
    // Reading order: day by day, each from the top, side-by-side lanes from the left.
    const std::vector<CalendarBlock> &blocks = m_frame.blocks();
    std::vector<const CalendarBlock *> order;
    order.reserve(blocks.size());
    for (const CalendarBlock &b : blocks)
        order.push_back(&b);
    std::sort(order.begin(), order.end(), [](const CalendarBlock *a, const CalendarBlock *b) {
        return std::tuple(a->dayIndex, a->rect.top(), a->rect.left()) <
               std::tuple(b->dayIndex, b->rect.top(), b->rect.left());
    });
    // current points into the frame's blocks, so it is found by address.
    const auto at = std::find(order.begin(), order.end(), current) - order.begin();
    const CalendarBlock *next = current;
    if (key == Qt::Key_Home) {
        next = order.front();
    } else if (key == Qt::Key_End) {
        next = order.back();
    } else if (key == Qt::Key_Up) {
        // Up on the first block and Down on the last stay where they are.
        next = order[std::size_t(std::max<std::ptrdiff_t>(at - 1, 0))];
    } else if (key == Qt::Key_Down) {
        next = order[std::size_t(std::min<std::ptrdiff_t>(at + 1, std::ptrdiff_t(order.size()) - 1))];
    } else {
        // Across the days: the nearest day with blocks, at the block nearest in time.
        const int step = key == Qt::Key_Right ? 1 : -1;
        std::optional<int> day;
        for (const CalendarBlock *b : order) {
            const int gap = (b->dayIndex - current->dayIndex) * step;
            if (gap > 0 && (!day || gap < (*day - current->dayIndex) * step))
                day = b->dayIndex;
        }
        if (day) {
            double best = 0;
            for (const CalendarBlock *b : order) {
                const double distance = std::abs(b->rect.top() - current->rect.top());
                if (b->dayIndex == *day && (next == current || distance < best)) {
                    next = b;
                    best = distance;
                }
            }
        }
    }
    // The ring shows where the arrows are, after a click too.
    m_canvas->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    chooseKeyBlock(*next);
    return true;
}

const CalendarBlock *WeekCalendar::keyBlock()
{
    const std::vector<CalendarBlock> &blocks = m_frame.blocks();
    // The remembered entry id and day column are looked for first.
    if (m_keyBlock) {
        for (const CalendarBlock &b : blocks) {
            if (b.entry.id == m_keyBlock->first && b.dayIndex == m_keyBlock->second)
                return &b;
        }
        // A local id the scope no longer lists: the entry synced and the service gave it its id.
        const auto synced = [this](const TimeEntry &e) {
            // A match needs the remembered id negative, the block's positive, and equal start,
            // end, project and description; the pair is then updated so later lookups match
            // directly.
            return m_keyEntry && m_keyEntry->id < 0 && e.id > 0 && e.startedAt == m_keyEntry->startedAt &&
                   e.endedAt == m_keyEntry->endedAt && e.projectId == m_keyEntry->projectId &&
                   e.description == m_keyEntry->description;
        };
        for (const CalendarBlock &b : blocks) {
            if (b.dayIndex == m_keyBlock->second && synced(b.entry)) {
                m_keyBlock->first = b.entry.id;
                m_keyEntry = b.entry;
                return &b;
            }
        }
    }
    // The first in reading order that is in view, else the first of all.
    const QRect view = visibleCanvas();
    const CalendarBlock *first = nullptr;
    for (const CalendarBlock &b : blocks) {
        // false sorts before true, so blocks in view rank ahead of the rest, then by day, top and
        // left. This fallback is not stored in m_keyBlock.
        const auto rank = [&](const CalendarBlock &c) {
            return std::tuple(!c.rect.intersects(view), c.dayIndex, c.rect.top(), c.rect.left());
        };
        if (!first || rank(b) < rank(*first))
            first = &b;
    }
    return first;
}

void WeekCalendar::chooseKeyBlock(const CalendarBlock &block)
{
    m_keyBlock = std::pair(block.entry.id, block.dayIndex);
    m_keyEntry = block.entry;
    // The whole block in view, or its top where the view cannot hold it.
    constexpr int margin = 8;
    const QRectF r = block.rect;
    const int x = int(r.center().x());
    // e.g. a block 96 pixels tall fits when the viewport is at least 112 high; the margin of half
    // its height plus 8 around its centre brings all of it into view.
    if (r.height() + 2 * margin <= m_scroll->viewport()->height())
        m_scroll->ensureVisible(x, int(r.center().y()), 0, int(r.height() / 2) + margin);
    else if (!visibleCanvas().contains(x, int(r.top())))
        m_scroll->verticalScrollBar()->setValue(int(r.top()) - margin);
    m_canvas->update();
}

void WeekCalendar::paintKeyRing(QPainter &painter)
{
    // No ring while a drag is under way.
    if (!std::holds_alternative<std::monostate>(m_drag))
        return;
    // Just outside the block's rounded outline.
    constexpr double out = kFocusRingWidth;
    // With no block the ring goes round the visible part of the canvas.
    if (const CalendarBlock *block = keyBlock())
        paintFocusRing(painter, block->rect.adjusted(-out, -out, out, out), 3 + out);
    else
        paintFocusRing(painter, visibleCanvas(), 0);
}

QRect WeekCalendar::visibleCanvas() const
{
    // Inside the scroll area the canvas's y is zero or negative, so -y is the scroll offset;
    // scrolled by 324, the rect starts at 324, is as tall as the viewport and is clipped to the
    // canvas.
    return QRect(0, -m_canvas->y(), m_canvas->width(), m_scroll->viewport()->height()) & m_canvas->rect();
}

void WeekCalendar::edit(const TimeEntry &entry)
{
    // The notice says why the entry cannot change: running, or its project completed.
    if (readOnly(entry)) {
        showNotice(!entry.endedAt ? QStringLiteral("This is the running timer. Stop it to change its times.")
                                  : QStringLiteral("This project is completed. Reopen it to change its time."));
        return;
    }
    // spawn runs the form's task; this call does not wait for it.
    spawn(m_editors.openEntryForm(this, m_scope.data(), editRequest(entry)));
}

void WeekCalendar::create(WallClock day, MinuteRange range)
{
    // Only the start and end are filled, from the day's minutes.
    EntryFormRequest request;
    request.initialStart = atMinutes(day, range.start);
    request.initialEnd = atMinutes(day, range.end);
    spawn(m_editors.openEntryForm(this, m_scope.data(), request));
}

QCoro::Task<> WeekCalendar::save(TimeEntry entry, WallClock start, WallClock end)
{
    // m_scope is a QPointer, so a destroyed scope leaves it null and nothing is saved.
    if (!m_scope)
        co_return;
    const Instant now = Instant::fromMs(m_clock());
    const auto times = changedTimes(entry, start, end, now);
    // Nothing is written when changedTimes finds no change.
    if (!times)
        co_return;
    // The entry itself is left out of its own overlap check.
    const auto overlaps = findOverlaps(start, end, scopeEntries(*m_scope), now, entry.id);
    const TimeEntryFields fields = fieldsWithTimes(entry, *times);
    SaveWithOverlapCheck write = entrySave(m_scope, entry.id, fields);
    // Awaited here so an ApiException from the save becomes a notice instead of leaving the task.
    try {
        auto saving = m_editors.saveCheckingOverlaps(this, overlaps, std::move(write));
        co_await std::move(saving);
    } catch (const ApiException &e) {
        showNotice(e.message());
    }
}

} // namespace corvane
