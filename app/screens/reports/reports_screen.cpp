/*
 * Shows a workspace report for a date range and an optional project, task and tag, loading it from
 * the workspace API and rebuilding the whole page whenever what it shows changes. Each load()
 * takes a new fetch number, and a result is kept only if no later load has started. rebuild()
 * swaps the scroll area's page for a skeleton, a failure card or the report, keeping the scroll
 * position. Filter pills and the range button call setFilters or setRange, which reset the entry
 * count and reload. Scrolling, resizing and a pull past the top drive batched entry rows and
 * reloads through the event filter.
 */
#include "screens/reports/reports_screen.h"

#include "api/api_exception.h"
#include "api/workspace_api.h"
#include "screens/reports/report_summary.h"
#include "screens/shell/home_pages.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/button_look.h"
#include "widgets/date_pickers.h"
#include "widgets/empty_state.h"
#include "widgets/flow_layout.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/page_body.h"
#include "widgets/plain_label.h"
#include "widgets/popup_menu.h"
#include "widgets/shown_text.h"
#include "widgets/skeleton.h"
#include "widgets/surface_card.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <exception>
#include <utility>

namespace corvane {

namespace {

// How far below the view the built entry rows reach before more are built.
constexpr int kMoreRowsMargin = 400;

// Used as the failure text when the fetch throws a network error; buildFailure pairs it with the
// connection heading.
const QString offlineText = QStringLiteral(
    "Your time is saved on this computer and syncs when you're back online. Can't reach Corvane. Check your "
    "connection and try again.");

// Section captions such as "BY PROJECT"; the top margin of 8 adds to the column's spacing of 12 to
// set sections apart.
QLabel *heading(const QString &text, QWidget *parent)
{
    QLabel *l = plainLabel(text, appFont(12, QFont::DemiBold), colours::secondaryText, parent);
    QFont f = l->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    l->setFont(f);
    l->setContentsMargins(4, 8, 0, 0);
    return l;
}

// The service's exact instant when it sent one, else the wall-clock time read in the user's time.
Instant startOf(const ReportDate &date)
{
    return date.instant ? *date.instant : fromUserTime(date.wall);
}

// The start of the calendar day after the date.
Instant dayAfter(const ReportDate &date)
{
    return fromUserTime(WallClock::fromDate(date.wall.date().addDays(1)));
}

// Stands in for one figure of the totals: a short caption bar over a taller, wider value bar.
QWidget *statSkeleton(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(new SkeletonBox(72, 10, 4, box));
    v->addWidget(new SkeletonBox(110, 24, 6, box));
    return box;
}

// Each placeholder row is a stretching name bar and a fixed 56 px time bar at the right, 40 px
// apart.
QWidget *skeletonRows(int count, QWidget *parent)
{
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(18);
    for (int i = 0; i < count; ++i) {
        auto *row = new QHBoxLayout;
        row->addWidget(new SkeletonBox(std::nullopt, 14, 4, content), 1);
        row->addSpacing(40);
        row->addWidget(new SkeletonBox(56, 14, 4, content));
        v->addLayout(row);
    }
    return new SurfaceCard(content, 0, Qt::white, 1, parent);
}

} // namespace

// ---------------------------------------------------------------------------
// Filter pill

ReportFilterPill::ReportFilterPill(const QString &label, bool active, const QString &tooltip,
                                   std::optional<Options> options, const QString &allLabel,
                                   std::function<void(std::optional<std::int64_t>)> onSelected, QWidget *parent)
    : QAbstractButton(parent), m_active(active), m_options(std::move(options)), m_allLabel(allLabel),
      m_onSelected(std::move(onSelected))
{
    setText(label);
    // The label may be a record's name, painted as typed: an "&" in it marks no shortcut.
    setShortcut(QKeySequence());
    setToolTip(toolTipText(tooltip));
    setAccessibleName(label);
    setAccessibleDescription(tooltip);
    setFont(appFont(13, active ? QFont::DemiBold : QFont::Normal));
    // A pill with no option list is disabled; the task pill is built that way while no project is
    // chosen.
    setEnabled(m_options.has_value());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    makeKeyboardButton(this);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &ReportFilterPill::openMenu);
}

// Left padding 14, text capped at 160, then 4 + 6 + 16 + 10 for the gap, arrow and right padding.
// For example, text 200 px wide gives 14 + 160 + 36 = 210 by 32.
QSize ReportFilterPill::sizeHint() const
{
    const QFontMetrics fm(font());
    const int textWidth = std::min(160, fm.horizontalAdvance(text()));
    return QSize(14 + textWidth + 4 + 6 + 16 + 10, 32);
}

void ReportFilterPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = colour(colours::outline);
    QColor fill = colour(colours::page);
    QColor ink = colour(colours::secondaryText);
    if (m_active) {
        border = colour(colours::accent);
        fill = colour(colours::lightAccent);
        ink = colour(colours::accent);
    }
    if (!isEnabled())
        ink = colour(colours::hint);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(font());
    p.setPen(ink);
    const QFontMetrics fm(font());
    // The text gets the width left after the paddings and arrow, capped at 164. For example, at
    // 210 px wide that is 210 − 46 = 164, matching sizeHint's 160 plus its 4 gap.
    const int available = std::min(164, width() - 14 - 6 - 16 - 10);
    const QString shown = elideToWidth(fm, text(), available);
    p.drawText(QRect(14, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    // The drop-down arrow.
    const QPointF tip(width() - 10 - 8, height() / 2.0 + 2.5);
    QPainterPath arrow;
    arrow.moveTo(tip.x() - 4.5, tip.y() - 4.5);
    arrow.lineTo(tip);
    arrow.lineTo(tip.x() + 4.5, tip.y() - 4.5);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
    // The ring's corner radius matches the pill's rounded ends.
    paintFocusRingIfShown(p, this, rect(), height() / 2.0);
}

void ReportFilterPill::openMenu()
{
    if (!m_options)
        return;
    // A menu left from an earlier click is scheduled for deletion before the new one takes its
    // place.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("reportFilterMenu"));
    // The menu deletes itself once closed, so no menu outlives its use.
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto choose = [this](std::optional<std::int64_t> id) {
        // Copied first: the choice may rebuild the screen and delete this pill later.
        auto onSelected = m_onSelected;
        if (onSelected)
            onSelected(id);
    };
    // The first entry clears this filter by passing no id.
    QAction *all = m_menu->addAction(m_allLabel);
    connect(all, &QAction::triggered, this, [choose] { choose(std::nullopt); });
    const QFontMetrics fm(m_menu->font());
    for (const auto &[id, name] : *m_options) {
        // The name is fitted to 280 px of the menu's font, while the tooltip keeps it whole.
        QAction *action = m_menu->addAction(menuEntryText(fm, name, 280));
        action->setData(QVariant::fromValue(id));
        action->setToolTip(toolTipText(name));
        // Copied out because a structured binding can't be captured by a lambda in C++17.
        const std::int64_t chosen = id;
        connect(action, &QAction::triggered, this, [choose, chosen] { choose(chosen); });
    }
    popupMenu(m_menu, this, Qt::AlignLeft, 4);
}

// ---------------------------------------------------------------------------
// Screen

ReportsScreen::ReportsScreen(WorkspaceScope &scope, QWidget *parent) : QWidget(parent), m_scope(scope)
{
    setObjectName(QStringLiteral("reportsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("reportsScroll"));
    // Lets the page follow the viewport's width, with the horizontal bar always off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    // The filter watches the viewport for resizes and wheel pulls.
    m_scroll->viewport()->installEventFilter(this);
    // Each scroll may bring the end of the entry list near enough to need more rows.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ReportsScreen::queueRowsCheck);
    layout->addWidget(m_scroll);
    // scopeChanged rebuilds only when the lists the page shows have changed.
    connect(&m_scope, &WorkspaceScope::changed, this, &ReportsScreen::scopeChanged);
    // A page exists before load() runs; load() then rebuilds at once to show the loading state.
    rebuild();
    spawn(load());
}

QCoro::Task<> ReportsScreen::load()
{
    QPointer<ReportsScreen> self(this);
    // Each call takes a new number. latest() later drops this call's results once another load has
    // started or the screen is gone.
    const std::uint64_t fetch = ++m_fetch;
    m_loading = true;
    m_error.reset();
    m_offline = false;
    // With no report yet this shows the skeleton; with one it keeps the report and adds the
    // reloading bar.
    rebuild();

    const auto latest = [&] { return self && self->m_fetch == fetch; };
    // Read after a wait only once latest() has found the screen there (see m_scope).
    WorkspaceScope *scope = &m_scope;
    const std::int64_t workspaceId = m_scope.workspace().id;
    // The range and filters are copied before the first wait, so changes made while it waits don't
    // alter this request.
    const std::optional<WallClock> from = m_from ? std::optional(WallClock::fromDate(*m_from)) : std::nullopt;
    const std::optional<WallClock> to = m_to ? std::optional(WallClock::fromDate(*m_to)) : std::nullopt;
    const auto projectId = m_projectId;
    const auto tagId = m_tagId;
    const auto taskId = m_taskId;
    try {
        auto fetching = scope->api()->getReport(workspaceId, from, projectId, tagId, taskId, to);
        Report report = co_await std::move(fetching);
        // A stale result is dropped, but its fetch still reports that it ended.
        if (!latest()) {
            if (self)
                emit self->fetchEnded();
            co_return;
        }
        // Counts unsynced time from the start of the first day up to the start of the day after
        // the last. A range ending on one day counts up to the midnight that begins the next.
        auto counting = scope->unsyncedSeconds(startOf(report.from), dayAfter(report.to));
        const std::int64_t unsynced = co_await std::move(counting);
        if (latest()) {
            // The shown range is taken from the report, so dates the service chose when none were
            // sent become the picker's starting range.
            m_from = report.from.wall.date();
            m_to = report.to.wall.date();
            m_unsyncedSeconds = unsynced;
            m_report = std::move(report);
        }
    } catch (const NetworkException &) {
        if (latest()) {
            m_offline = true;
            m_error = offlineText;
        }
    } catch (const ApiException &e) {
        if (latest())
            m_error = e.message();
    } catch (...) {
        if (latest()) {
            m_loading = false;
            rebuild();
        }
        if (self)
            emit self->fetchEnded();
        throw;
    }
    // If the screen was deleted during a wait, nothing more is touched or emitted.
    if (!self)
        co_return;
    if (latest()) {
        m_loading = false;
        rebuild();
    }
    emit fetchEnded();
}

void ReportsScreen::setFilters(std::optional<std::int64_t> project, std::optional<std::int64_t> tag,
                               std::optional<std::int64_t> task)
{
    m_projectId = project;
    m_tagId = tag;
    m_taskId = task;
    // A new report starts again with one batch of entry rows.
    m_entryRows = 0;
    rebuild();
    // Loads the chosen project's tasks so the task pill can list them; the scope's change then
    // rebuilds the page.
    if (project)
        spawn(m_scope.ensureTasks(*project));
    spawn(load());
}

void ReportsScreen::setRange(QDate from, QDate to)
{
    m_from = from;
    m_to = to;
    m_entryRows = 0;
    rebuild();
    spawn(load());
}

QCoro::Task<> ReportsScreen::pickRange()
{
    QPointer<ReportsScreen> self(this);
    const QDate today = QDate::currentDate();
    std::optional<DateRange> initial;
    if (m_from && m_to)
        initial = DateRange{*m_from, *m_to};
    // The picker spans from 1 January five years back to 1 January of next year. In year Y that is
    // Y−5 to Y+1.
    auto picking = showDateRangePicker(this, QDate(today.year() - 5, 1, 1), QDate(today.year() + 1, 1, 1), initial);
    const std::optional<DateRange> picked = co_await std::move(picking);
    // The screen may be gone after the picker closes, and a cancelled picker gives no range.
    if (!self || !picked)
        co_return;
    setRange(picked->start, picked->end);
}

bool ReportsScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The rows' list grows as rows are laid out; the view may grow too.
    if (event->type() == QEvent::Resize && (watched == m_entries || watched == m_scroll->viewport()))
        queueRowsCheck();
    // Pulling down past the top (wheel or touchpad) reloads.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = m_scroll->verticalScrollBar();
        // Only upward wheel turns while at the top with a report shown add up. 360 is three
        // standard notches of 120.
        if (wheel->angleDelta().y() > 0 && bar->value() == bar->minimum() && m_report) {
            m_pull += wheel->angleDelta().y();
            if (m_pull >= 360) {
                m_pull = 0;
                spawn(load());
            }
        } else {
            // Any other wheel event, or one away from the top, starts the pull over.
            m_pull = 0;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReportsScreen::queueRowsCheck()
{
    // Many scroll and resize events in a row queue just one check, and none is queued when every
    // row is already built.
    if (m_rowsCheckQueued || !m_entries || !m_entries->hasMore())
        return;
    m_rowsCheckQueued = true;
    // Queued, so the check runs after the current event has been handled.
    QMetaObject::invokeMethod(this, &ReportsScreen::showRowsInView, Qt::QueuedConnection);
}

void ReportsScreen::showRowsInView()
{
    m_rowsCheckQueued = false;
    if (!m_entries || !m_entries->hasMore())
        return;
    QWidget *viewport = m_scroll->viewport();
    // The list's bottom edge in viewport coordinates.
    const int end = m_entries->mapTo(viewport, QPoint(0, m_entries->height())).y();
    // More rows are built only when the list ends within 400 px below the view. For example, with
    // a 600 px viewport, an end at 1100 waits, while 900 adds a batch. The list's resize then
    // queues another check, so batches continue until the margin is passed or the rows run out.
    if (end > viewport->height() + kMoreRowsMargin)
        return;
    m_entries->showMore();
    // Remembered so a rebuild builds as many rows as were shown.
    m_entryRows = m_entries->shownCount();
}

void ReportsScreen::scopeChanged()
{
    if (m_scope.projects() != m_shownProjects || m_scope.tags() != m_shownTags ||
        m_scope.tasksByProject() != m_shownTasks)
        rebuild();
}

void ReportsScreen::rebuild()
{
    // Once the scope is disposed the page is left as it is.
    if (m_scope.disposed())
        return;
    // Kept so scopeChanged can tell whether a change affects what is shown.
    m_shownProjects = m_scope.projects();
    m_shownTags = m_scope.tags();
    m_shownTasks = m_scope.tasksByProject();
    const int position = m_scroll->verticalScrollBar()->value();
    // Cleared first because it points into the old page, which is about to be deleted.
    m_entries = nullptr;
    // Deleted later because rebuild can run from a handler of a widget on that page, such as a
    // pill's menu choice.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("reportsPage"));
    page->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 16);
    QWidget *body = buildBody();
    body->setParent(page);
    // The body is capped at PageBody::maxWidth and centred between the two equal stretches.
    body->setMaximumWidth(PageBody::maxWidth);
    centre->addStretch(0);
    centre->addWidget(body, 1);
    centre->addStretch(0);
    m_scroll->setWidget(page);
    // Restores the earlier position; the scroll bar clamps it if the new page is shorter.
    m_scroll->verticalScrollBar()->setValue(position);
}

QWidget *ReportsScreen::buildBody()
{
    // The skeleton and failure card appear only while there is no report. Once one is held, it
    // stays on screen through reloads and errors.
    if (m_loading && !m_report)
        return buildSkeleton();
    if (m_error && !m_report)
        return buildFailure();
    return buildReport();
}

// Mirrors the report's layout: range button, two figures and share bar, then project and entry
// cards.
QWidget *ReportsScreen::buildSkeleton()
{
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    auto *summary = new QWidget;
    auto *s = new QVBoxLayout(summary);
    s->setContentsMargins(16, 16, 16, 16);
    s->setSpacing(16);
    s->addWidget(new SkeletonBox(200, 34, 8, summary));
    auto *stats = new QHBoxLayout;
    stats->addWidget(statSkeleton(summary), 1);
    stats->addWidget(statSkeleton(summary), 1);
    s->addLayout(stats);
    s->addWidget(new SkeletonBox(std::nullopt, 12, 4, summary));
    v->addWidget(new SurfaceCard(summary, 0, Qt::white, 2, column));
    v->addWidget(heading(QStringLiteral("BY PROJECT"), column));
    v->addWidget(skeletonRows(3, column));
    v->addWidget(heading(QStringLiteral("ENTRIES"), column));
    v->addWidget(skeletonRows(4, column));
    v->addStretch(1);

    // The pulse wraps the whole column and names it for assistive tools.
    auto *pulse = new SkeletonPulse(column);
    pulse->setObjectName(QStringLiteral("reportsSkeleton"));
    pulse->setAccessibleName(QStringLiteral("Loading report"));
    return pulse;
}

QWidget *ReportsScreen::buildFailure()
{
    auto *outer = new QWidget;
    auto *v = new QVBoxLayout(outer);
    v->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *c = new QVBoxLayout(content);
    c->setContentsMargins(24, 28, 24, 24);
    c->setSpacing(16);
    auto *empty =
        new EmptyState(Icon::cloudOff,
                       m_offline ? QStringLiteral("Reports need a connection") : QStringLiteral("Couldn't load report"),
                       m_error, content);
    empty->setObjectName(QStringLiteral("reportsFailure"));
    c->addWidget(empty);
    auto *retry = new QPushButton(QStringLiteral("Try again"), content);
    retry->setObjectName(QStringLiteral("reportsTryAgain"));
    setButtonLook(retry, ButtonLook::outlined);
    // Starts a fresh load, which rebuilds into the skeleton.
    connect(retry, &QPushButton::clicked, this, [this] { spawn(load()); });
    c->addWidget(retry, 0, Qt::AlignHCenter);
    auto *card = new SurfaceCard(content, 0, Qt::white, 1, outer);
    // Kept at most 520 wide, centred at the top of the page.
    card->setMaximumWidth(520);
    v->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    v->addStretch(1);
    return outer;
}

QWidget *ReportsScreen::buildFilters(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("reportFilters"));
    auto *flow = new FlowLayout(box, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);

    const auto projects = m_scope.projects();
    // If the chosen project isn't among the loaded ones, the pill reads "All projects" and isn't
    // shown as active.
    const std::optional<Project> project = m_projectId ? m_scope.projectById(*m_projectId) : std::nullopt;
    ReportFilterPill::Options projectOptions;
    for (const Project &p : *projects)
        projectOptions.emplace_back(p.id, p.name);
    const auto tagId = m_tagId;
    auto *projectPill = new ReportFilterPill(
        project ? project->name : QStringLiteral("All projects"), project.has_value(),
        QStringLiteral("Filter by project"), projectOptions, QStringLiteral("All projects"),
        [this, tagId](std::optional<std::int64_t> id) { setFilters(id, tagId, std::nullopt); }, box);
    projectPill->setObjectName(QStringLiteral("reportProjectFilter"));
    flow->addWidget(projectPill);

    std::optional<ReportFilterPill::Options> taskOptions;
    std::optional<QString> taskName;
    if (m_projectId) {
        taskOptions.emplace();
        const SharedList<Task> tasks = m_scope.tasksFor(*m_projectId);
        for (const Task &t : *tasks) {
            taskOptions->emplace_back(t.id, t.name);
            // The first task with the chosen id names the pill; with no match it reads "All tasks"
            // and isn't active.
            if (m_taskId && t.id == *m_taskId && !taskName)
                taskName = t.name;
        }
    }
    const auto projectId = m_projectId;
    auto *taskPill = new ReportFilterPill(
        taskName.value_or(QStringLiteral("All tasks")), taskName.has_value(),
        m_projectId ? QStringLiteral("Filter by task") : QStringLiteral("Choose a project to filter by task"),
        taskOptions, QStringLiteral("All tasks"),
        [this, projectId, tagId](std::optional<std::int64_t> id) { setFilters(projectId, tagId, id); }, box);
    taskPill->setObjectName(QStringLiteral("reportTaskFilter"));
    flow->addWidget(taskPill);

    const std::optional<Tag> tag = m_tagId ? m_scope.tagById(*m_tagId) : std::nullopt;
    ReportFilterPill::Options tagOptions;
    const SharedList<Tag> tags = m_scope.tags();
    for (const Tag &t : *tags)
        tagOptions.emplace_back(t.id, t.name);
    const auto taskId = m_taskId;
    auto *tagPill = new ReportFilterPill(
        tag ? tag->name : QStringLiteral("All tags"), tag.has_value(), QStringLiteral("Filter by tag"), tagOptions,
        QStringLiteral("All tags"),
        [this, projectId, taskId](std::optional<std::int64_t> id) { setFilters(projectId, id, taskId); }, box);
    tagPill->setObjectName(QStringLiteral("reportTagFilter"));
    flow->addWidget(tagPill);
    return box;
}

QWidget *ReportsScreen::buildReport()
{
    const Report &report = *m_report;
    const SharedList<Project> projectList = m_scope.projects();
    const std::vector<Project> &projects = *projectList;
    const Workspace &workspace = m_scope.workspace();
    const QString &currency = workspace.currency;
    const ReportSummary summary =
        ReportSummary::of(report, projects, workspace, m_taskId.has_value() || m_tagId.has_value());

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("reportView"));
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    // A card appears only when time is waiting to sync within the report's range.
    if (m_unsyncedSeconds > 0) {
        auto *content = new QWidget;
        auto *line = new QHBoxLayout(content);
        line->setContentsMargins(16, 12, 16, 12);
        line->setSpacing(10);
        auto *icon = new QLabel(content);
        icon->setPixmap(makeIcon(Icon::upload, colour(colours::accent)).pixmap(QSize(20, 20), devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);
        QLabel *text = plainLabel(QStringLiteral("Doesn't include ") + formatDurationHm(m_unsyncedSeconds) +
                                      QStringLiteral(" waiting to sync."),
                                  appFont(14, QFont::Medium), colours::ink, content);
        text->setObjectName(QStringLiteral("reportUnsynced"));
        text->setWordWrap(true);
        line->addWidget(text, 1);
        v->addWidget(new SurfaceCard(content, 0, Qt::white, 1, column));
    }

    auto *summaryContent = new QWidget;
    auto *s = new QVBoxLayout(summaryContent);
    s->setContentsMargins(16, 16, 16, 16);
    s->setSpacing(14);
    auto *range =
        new QPushButton(formatDateShort(report.from.wall) + QStringLiteral(" – ") + formatDateShort(report.to.wall),
                        summaryContent);
    range->setObjectName(QStringLiteral("reportRange"));
    range->setIcon(makeIcon(Icon::dateRange, colour(colours::accent)));
    setButtonLook(range, ButtonLook::outlined);
    // The range button opens the date picker; a picked range reloads the report.
    connect(range, &QPushButton::clicked, this, [this] { spawn(pickRange()); });
    s->addWidget(range, 0, Qt::AlignLeft);
    s->addWidget(buildFilters(summaryContent));
    s->addWidget(buildReportTotals(summary, currency, summaryContent));
    // An indeterminate 2 px bar shows a reload under an existing report.
    if (m_loading) {
        auto *bar = new QProgressBar(summaryContent);
        bar->setObjectName(QStringLiteral("reportReloading"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(2);
        s->addWidget(bar);
    }
    // The share bar appears only when the report has some time to share.
    if (summary.totalSeconds > 0)
        s->addWidget(new ReportShareBar(summary.sortedRows, summary.seconds, summaryContent));
    auto *summaryCard = new SurfaceCard(summaryContent, 0, Qt::white, 2, column);
    summaryCard->setObjectName(QStringLiteral("reportSummary"));
    v->addWidget(summaryCard);

    v->addWidget(heading(QStringLiteral("BY PROJECT"), column));
    QPointer<ReportsScreen> self(this);
    v->addWidget(buildProjectSection(
        summary, currency, m_expanded,
        [self](std::int64_t id, bool open) {
            // The rows may call back after the screen is gone.
            if (!self)
                return;
            // The open rows are remembered, so the next rebuild opens the same ones.
            if (open)
                self->m_expanded.insert(id);
            else
                self->m_expanded.erase(id);
        },
        column));
    if (!report.tagRows.empty()) {
        v->addWidget(heading(QStringLiteral("BY TAG"), column));
        v->addWidget(buildTagSection(report, summary.totalSeconds, column));
    }
    v->addWidget(heading(QStringLiteral("ENTRIES"), column));
    QWidget *entries =
        buildEntrySection(report, summary, projects, currency, std::max(m_entryRows, ReportEntryList::batch), column);
    v->addWidget(entries);
    // The list is kept so scrolling can grow it, and its resizes are watched to chain more
    // batches.
    m_entries = entries->findChild<ReportEntryList *>();
    if (m_entries) {
        m_entryRows = m_entries->shownCount();
        m_entries->installEventFilter(this);
    }
    v->addStretch(1);
    return column;
}

QWidget *createReportsScreen(const HomeContext &context, QWidget *parent)
{
    return new ReportsScreen(context.scope, parent);
}

} // namespace corvane
