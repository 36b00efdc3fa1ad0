/*
 * Builds the timesheet screen: a header card with week navigation and a Week/Calendar switch, a
 * thin loading bar, an error line, and a stacked body holding either a WeekGrid or a WeekCalendar.
 * Its state is the week start, the selected day, the view, a count of loads in flight, the last
 * error and per-week extra rows. Each change sets that state and calls redraw(), which refreshes
 * the header and creates or updates the one live view. A week change also starts load() for that
 * week. The view choice is saved to preferences and restored from them, and the scope's changed
 * signal redraws the screen.
 */
#include "screens/timesheet/timesheet_screen.h"

#include "api/api_exception.h"
#include "desktop/desktop_settings_store.h"
#include "platform/preferences.h"
#include "screens/shell/home_pages.h"
#include "screens/timesheet/calendar/week_calendar.h"
#include "screens/timesheet/week_grid.h"
#include "state/auth_provider.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/busy_action.h"
#include "widgets/button_look.h"
#include "widgets/elided_label.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/plain_label.h"
#include "widgets/square_icon_button.h"
#include "widgets/surface_card.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// The preference strings: "calendar" for the calendar view and "week" for anything else.
const char *viewName(TimesheetView view)
{
    return view == TimesheetView::calendar ? "calendar" : "week";
}

QPushButton *segment(Icon icon, const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(makeIcon(icon, colour(colours::secondaryText)), text, parent);
    b->setObjectName(name);
    // Checkable so a segment can show as selected. redraw() sets the check state, and clicks only
    // call setView.
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        themedSheet(QStringLiteral(
            "QPushButton { border: 1px solid @border; background: @surface; color: @secondaryText; padding: 5px 12px;"
            " font-weight: 500; }"
            "QPushButton:checked { background: @lightAccent; color: @accent; border-color: @accent; }")) +
        focusRingRule(QStringLiteral("QPushButton")));
    makeKeyboardButton(b);
    return b;
}

} // namespace

TimesheetScreen::TimesheetScreen(WorkspaceScope &scope, std::shared_ptr<Preferences> preferences, Clock clock,
                                 TimesheetEditors editors, const DesktopSettingsStore *settings, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_preferences(std::move(preferences)), m_clock(std::move(clock)),
      m_editors(std::move(editors)), m_settings(settings)
{
    setObjectName(QStringLiteral("timesheetScreen"));
    // Both start at today's user-time date; the first redraw() reads them.
    m_weekStart = weekStartFor(userToday(m_clock));
    m_day = userToday(m_clock);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 0);
    layout->setSpacing(0);

    auto *header = new QWidget;
    m_headerLayout = new QGridLayout(header);
    m_headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->setHorizontalSpacing(12);
    m_headerLayout->setVerticalSpacing(10);

    m_navigation = new QWidget(header);
    auto *nav = new QHBoxLayout(m_navigation);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(6);
    auto *previous = new SquareIconButton(
        Icon::chevronLeft, QStringLiteral("Previous week"), [this] { goToWeek(addWeeks(m_weekStart, -1)); }, false,
        m_navigation);
    previous->setObjectName(QStringLiteral("previousWeek"));
    m_weekLabel = new ElidedLabel(QString(), m_navigation);
    m_weekLabel->setMinimumTextWidth(60);
    // The full label stays reachable through the accessible name that redraw() sets.
    m_weekLabel->setToolTipWhenCut(false);
    m_weekLabel->setFont(appFont(15, QFont::DemiBold));
    {
        QPalette pal = m_weekLabel->palette();
        pal.setColor(QPalette::WindowText, colour(colours::ink));
        m_weekLabel->setPalette(pal);
    }
    m_weekLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_weekLabel->setObjectName(QStringLiteral("weekLabel"));
    m_weekLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *next = new SquareIconButton(
        Icon::chevronRight, QStringLiteral("Next week"), [this] { goToWeek(addWeeks(m_weekStart, 1)); }, false,
        m_navigation);
    next->setObjectName(QStringLiteral("nextWeek"));
    m_thisWeek = new QPushButton(QStringLiteral("This week"), m_navigation);
    m_thisWeek->setObjectName(QStringLiteral("thisWeek"));
    setButtonLook(m_thisWeek, ButtonLook::text);
    // Jumps to the week holding today; redraw() disables the button when that week is already
    // shown.
    connect(m_thisWeek, &QPushButton::clicked, this, [this] { goToWeek(weekStartFor(userToday(m_clock))); });
    nav->addWidget(previous);
    nav->addWidget(m_weekLabel);
    nav->addWidget(next);
    nav->addWidget(m_thisWeek);
    // Spare width goes after the group, so the arrows stay beside the label.
    nav->addStretch(1);

    m_switch = new QWidget(header);
    auto *sw = new QHBoxLayout(m_switch);
    sw->setContentsMargins(0, 0, 0, 0);
    sw->setSpacing(0);
    m_weekSegment = segment(Icon::table, QStringLiteral("Week"), QStringLiteral("viewWeek"), m_switch);
    m_calendarSegment = segment(Icon::calendar, QStringLiteral("Calendar"), QStringLiteral("viewCalendar"), m_switch);
    // One is checked, as redraw() sets them; not a button group, which would
    // give Tab only the checked one.
    sw->addWidget(m_weekSegment);
    sw->addWidget(m_calendarSegment);
    connect(m_weekSegment, &QAbstractButton::clicked, this, [this] { setView(TimesheetView::week); });
    connect(m_calendarSegment, &QAbstractButton::clicked, this, [this] { setView(TimesheetView::calendar); });

    m_headerCard = new SurfaceCard(header, 12, Qt::white, 1);
    m_headerCard->setObjectName(QStringLiteral("timesheetHeader"));
    layout->addWidget(m_headerCard);
    // Called before any layout, width() is still 0, which picks the one-row arrangement.
    // resizeEvent places the header again once the real width is known.
    placeHeader();

    auto *progressSlot = new QWidget(this);
    // The slot's height is fixed, so showing or hiding the bar inside it never shifts the content
    // below.
    progressSlot->setFixedHeight(2);
    auto *progressLayout = new QVBoxLayout(progressSlot);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QProgressBar(progressSlot);
    bar->setObjectName(QStringLiteral("timesheetProgress"));
    // A 0..0 range makes QProgressBar show an indeterminate busy animation instead of a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(2);
    bar->setStyleSheet(themedSheet(QStringLiteral("QProgressBar { border: none; background: @lightAccent; }"
                                                  "QProgressBar::chunk { background: @accent; }")));
    progressLayout->addWidget(bar);
    m_progress = bar;
    layout->addSpacing(6);
    layout->addWidget(progressSlot);

    m_errorLabel = plainLabel(QString(), appFont(13), colours::error, this);
    m_errorLabel->setObjectName(QStringLiteral("timesheetError"));
    m_errorLabel->setWordWrap(true);
    layout->addWidget(m_errorLabel);

    auto *body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    layout->addWidget(body, 1);

    // redraw() fills the body before either task starts. restoreView may switch the view
    // afterwards, and load() fetches the current week.
    connect(&scope, &WorkspaceScope::changed, this, [this] { redraw(); });
    redraw();
    spawn(restoreView());
    spawn(load());
}

TimesheetScreen::~TimesheetScreen() = default;

std::vector<RowKey> TimesheetScreen::extraRows(WallClock weekStart) const
{
    // Extra rows are keyed by the week start's fieldMs; a week with none gives an empty list.
    return m_extraRows.value(weekStart.fieldMs());
}

void TimesheetScreen::placeHeader()
{
    // Both widgets are taken out first, so re-adding them never leaves one in two cells.
    m_headerLayout->removeWidget(m_navigation);
    m_headerLayout->removeWidget(m_switch);
    // The needed width is both size hints plus the 12 spacing and 24 more, measured against the
    // width less 32 for the 16-unit side margins. With hints of 500 and 200 the need is 736, so at
    // 760 (728 usable) the switch drops to a second row.
    const int needed = m_navigation->sizeHint().width() + m_switch->sizeHint().width() + 12 + 24;
    if (width() > 0 && width() - 32 < needed) {
        m_headerLayout->addWidget(m_navigation, 0, 0);
        m_headerLayout->addWidget(m_switch, 1, 0, Qt::AlignLeft);
    } else {
        m_headerLayout->addWidget(m_navigation, 0, 0);
        m_headerLayout->addWidget(m_switch, 0, 1, Qt::AlignRight);
    }
}

void TimesheetScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Each resize checks the header's arrangement again, then redraws.
    placeHeader();
    redraw();
}

void TimesheetScreen::redraw()
{
    if (!m_scope)
        return;
    const QString label = formatWeekLabel(m_weekStart);
    m_weekLabel->setFullText(label);
    m_weekLabel->setAccessibleName(label);
    m_thisWeek->setEnabled(m_weekStart != weekStartFor(userToday(m_clock)));
    m_weekSegment->setChecked(m_view == TimesheetView::week);
    m_calendarSegment->setChecked(m_view == TimesheetView::calendar);
    // m_loads counts loads in flight, so with overlapping loads the bar stays up until the last
    // one ends.
    m_progress->setVisible(m_loads > 0);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));

    // Only one view exists at a time. Switching deletes the other view and builds the chosen one
    // afresh, so a view's own state does not survive a switch.
    if (m_view == TimesheetView::week) {
        if (m_calendar) {
            m_stack->removeWidget(m_calendar);
            m_calendar->deleteLater();
            m_calendar = nullptr;
        }
        if (!m_grid) {
            m_grid = new WeekGrid(*m_scope, m_clock, m_editors);
            m_grid->setOnAddRow([this](RowKey key) { addRow(std::move(key)); });
            m_grid->setOnCopyLastWeek([this] { spawn(copyLastWeek()); });
            m_stack->addWidget(m_grid);
        }
        m_stack->setCurrentWidget(m_grid);
        // Every redraw() passes the week again, together with that week's extra rows.
        m_grid->setWeek(m_weekStart, extraRows(m_weekStart));
    } else {
        if (m_grid) {
            m_stack->removeWidget(m_grid);
            m_grid->deleteLater();
            m_grid = nullptr;
        }
        if (!m_calendar) {
            m_calendar = new WeekCalendar(*m_scope, m_clock, m_editors);
            m_calendar->setOnDay([this](WallClock day) { setDay(day); });
            m_stack->addWidget(m_calendar);
        }
        m_stack->setCurrentWidget(m_calendar);
        // Without a settings store the calendar uses the default desktop settings.
        m_calendar->setSettings(m_settings ? m_settings->settings() : defaultDesktopSettings);
        m_calendar->setWeek(m_weekStart, m_day);
    }
}

void TimesheetScreen::setView(TimesheetView view)
{
    m_view = view;
    redraw();
    // The choice is saved in the background and nothing waits on the result.
    if (m_preferences)
        spawn(m_preferences->setString(viewPreference, QString::fromLatin1(viewName(view))));
}

QCoro::Task<> TimesheetScreen::restoreView()
{
    if (!m_preferences)
        co_return;
    QPointer<TimesheetScreen> self(this);
    const auto stored = co_await m_preferences->getString(viewPreference);
    if (!self || !stored)
        co_return;
    // A stored string that matches neither name leaves the view unchanged.
    for (TimesheetView v : {TimesheetView::week, TimesheetView::calendar}) {
        if (*stored == QLatin1String(viewName(v))) {
            m_view = v;
            redraw();
        }
    }
}

QCoro::Task<> TimesheetScreen::load()
{
    QPointer<WorkspaceScope> scope = m_scope;
    if (!scope)
        co_return;
    // The error is cleared as each load starts; runBusy's error callback sets a new one.
    m_error.reset();
    // The range is fixed when the load starts: one week from the week shown then, even if the user
    // moves on meanwhile.
    const WallClock from = m_weekStart;
    // The busy callback counts up when the load starts and down when it ends, redrawing each time
    // to show or hide the bar and error.
    BusyView shown{[this](bool busy) {
                       m_loads += busy ? 1 : -1;
                       redraw();
                   },
                   [this](const QString &message) { m_error = message; }};
    std::function<QCoro::Task<>()> action = [scope, from] { return scope->loadRange(from, addWeeks(from, 1)); };
    auto loading = runBusy(this, std::move(shown), std::move(action));
    co_await loading;
}

void TimesheetScreen::goToWeek(WallClock weekStart, std::optional<WallClock> day)
{
    const WallClock today = userToday(m_clock);
    m_weekStart = weekStart;
    // With no explicit day, the selection becomes today if the target week holds today, and
    // otherwise the week's first day.
    if (day)
        m_day = *day;
    else
        m_day = weekStartFor(today) == weekStart ? today : weekStart;
    redraw();
    spawn(load());
}

void TimesheetScreen::setDay(WallClock day)
{
    // A day in the shown week only moves the selection. A day outside it goes to that day's week,
    // which also loads it.
    if (weekStartFor(day) == m_weekStart) {
        m_day = day;
        redraw();
    } else {
        goToWeek(weekStartFor(day), day);
    }
}

void TimesheetScreen::addRow(RowKey key)
{
    // operator[] creates the week's list on first use.
    auto &rows = m_extraRows[m_weekStart.fieldMs()];
    // A row already added to this week is ignored.
    if (std::find(rows.begin(), rows.end(), key) != rows.end())
        return;
    rows.push_back(std::move(key));
    redraw();
}

QCoro::Task<> TimesheetScreen::copyLastWeek()
{
    QPointer<TimesheetScreen> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    if (!scope)
        co_return;
    const WallClock week = m_weekStart;
    const WallClock previous = addWeeks(week, -1);
    try {
        // The previous week is loaded first, so its entries are in the scope before the scan. On
        // an API error a notice is shown only if the screen still exists, and no rows are added.
        co_await scope->loadRange(previous, week);
    } catch (const ApiException &e) {
        if (self)
            showNotice(e.message());
        co_return;
    }
    if (!self || !scope)
        co_return;
    std::vector<RowKey> found;
    if (const auto entries = scope->timeEntries()) {
        for (const TimeEntry &e : *entries) {
            const WallClock start = entryStart(e);
            // Only entries that start within [previous, week) and belong to a project that is not
            // completed count.
            if (start < previous || start >= week || e.project->isCompleted)
                continue;
            const RowKey key = RowKey::of(e);
            // Duplicate RowKeys are skipped, keeping the order in which rows were first seen.
            if (std::find(found.begin(), found.end(), key) == found.end())
                found.push_back(key);
        }
    }
    if (found.empty()) {
        showNotice(QStringLiteral("No time last week to copy."));
        co_return;
    }
    // The rows go to the week captured before the await, even if the user moved to another week
    // meanwhile.
    auto &rows = m_extraRows[week.fieldMs()];
    for (const RowKey &key : found) {
        if (std::find(rows.begin(), rows.end(), key) == rows.end())
            rows.push_back(key);
    }
    redraw();
}

QWidget *createTimesheetScreen(const HomeContext &context, QWidget *parent)
{
    // The screen and its standard editors each get the system clock.
    return new TimesheetScreen(context.scope, context.auth.preferences(), systemClock(),
                               TimesheetEditors::standard(systemClock()), context.app.settingsStore, parent);
}

} // namespace corvane
