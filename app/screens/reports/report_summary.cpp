/*
 * Turns a Report into the summary part of the reports screen. ReportSummary::of first works out
 * per-project seconds, totals, billing types and a sorted project order once. The builders then
 * read that summary to make the totals block, the project rows that can expand to show their
 * tasks, the tag rows and the entry list. ReportShareBar draws the projects' shares as one
 * segmented bar, and ReportEntryList adds entry rows in batches as more are asked for. A row's
 * billing type comes from the row itself if it has one, then from the matching project, and
 * otherwise from whether its hourly rate is positive.
 */
#include "screens/reports/report_summary.h"

#include "models/project_rate.h"
#include "theme/theme.h"
#include "utils/formats.h"
#include "widgets/empty_state.h"
#include "widgets/entry_meta.h"
#include "widgets/entry_title.h"
#include "widgets/focus_ring.h"
#include "widgets/hex_colour.h"
#include "widgets/icons.h"
#include "widgets/plain_label.h"
#include "widgets/project_label.h"
#include "widgets/proportional_widths.h"
#include "widgets/share_meter.h"
#include "widgets/styled_text.h"
#include "widgets/surface_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

namespace corvane {

namespace {

bool byTime(BillingType type)
{
    // Only hourly and daily types earn by time; their costs count toward the billable total and
    // appear on entry rows.
    return type == BillingType::hourly || type == BillingType::daily;
}

QLabel *label(const QString &text, qreal size, QFont::Weight weight, QRgb rgba, QWidget *parent,
              const QString &name = {})
{
    QLabel *l = plainLabel(text, appFont(size, weight), rgba, parent);
    // An empty name leaves the object name unset.
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// One line of text cut with an ellipsis.
StyledText *oneLine(const QString &text, qreal size, QFont::Weight weight, QRgb rgba, QWidget *parent)
{
    auto *t = new StyledText(parent);
    t->setRuns({TextRun{text, appFont(size, weight), colour(rgba)}});
    t->setMaxLines(1);
    t->setToolTipWhenCut(text);
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return t;
}

QFont tabular(qreal size, QFont::Weight weight)
{
    return appFont(size, weight);
}

// A white card holding the rows, inset dividers between them.
QWidget *rowsCard(const std::vector<QWidget *> &rows, QWidget *after, const QString &name, QWidget *parent)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A divider goes before every row except the first, so n rows get n − 1 dividers. Its 16-pixel
    // inset matches the rows' left margin.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto *divider = new QWidget(content);
            divider->setFixedHeight(1);
            divider->setStyleSheet(themedSheet(QStringLiteral("background: @border;")));
            auto *inset = new QHBoxLayout;
            inset->setContentsMargins(16, 0, 0, 0);
            inset->addWidget(divider);
            layout->addLayout(inset);
        }
        layout->addWidget(rows[i]);
    }
    // The optional trailing widget follows the last row with no divider.
    if (after)
        layout->addWidget(after);
    auto *card = new SurfaceCard(content, 0, Qt::white, 1, parent);
    card->setObjectName(name);
    return card;
}

} // namespace

// Per project, prefers the exact totalSeconds. Otherwise it uses the sum of that project's entry
// durations when that sum is within 18 seconds per entry, plus one, of approxSeconds. Failing
// both, approxSeconds stands. For example, approx 3600 with four entries summing to 3630 gives
// |30| ≤ 90, so 3630 is used; a sum of 3700 gives 100 > 90, so 3600 stays.
std::map<std::int64_t, std::int64_t> reportProjectSeconds(const Report &report)
{
    struct Sum {
        std::int64_t seconds = 0;
        std::int64_t rows = 0;
    };
    std::unordered_map<std::int64_t, Sum> sums;
    for (const ReportEntryRow &entry : report.entryRows) {
        // operator[] creates a zeroed Sum the first time a project appears among the entries.
        Sum &sum = sums[entry.projectId];
        sum.seconds += entry.durationSeconds();
        ++sum.rows;
    }
    std::map<std::int64_t, std::int64_t> out;
    for (const ReportProjectRow &row : report.projectRows) {
        std::int64_t seconds = row.approxSeconds();
        if (row.totalSeconds) {
            seconds = *row.totalSeconds;
        } else if (const auto found = sums.find(row.projectId); found != sums.end()) {
            const Sum &sum = found->second;
            if (std::llabs(sum.seconds - row.approxSeconds()) <= 18 * (sum.rows + 1))
                seconds = sum.seconds;
        }
        // Only projects listed in projectRows get a value; a repeated id keeps the last row's
        // seconds.
        out[row.projectId] = seconds;
    }
    return out;
}

BillingType reportBillingType(const std::optional<BillingType> &own, std::int64_t projectId, double hourlyRate,
                              const std::vector<Project> &projects)
{
    // Tried in order: the row's own type, then the first project with the same id, then the hourly
    // rate. No own type, no matching project and a rate of 0 give nonBillable.
    if (own)
        return *own;
    for (const Project &project : projects) {
        if (project.id == projectId)
            return ProjectRate::of(project).type;
    }
    return hourlyRate > 0 ? BillingType::hourly : BillingType::nonBillable;
}

QString reportAmountLabel(const ReportProjectRow &row, BillingType type, const QString &currency)
{
    // Hourly and daily rows show their cost; fixed rows show the fee, or 0 when it is missing.
    // Non-billable rows, and any value outside the enum, fall through to the text after the
    // switch.
    switch (type) {
    case BillingType::hourly:
    case BillingType::daily:
        return formatCurrency(currency, row.totalCost);
    case BillingType::fixed:
        return formatMoneyCompact(currency, row.fixedFee.value_or(0)) + QStringLiteral(" fixed");
    case BillingType::nonBillable:
        break;
    }
    return QStringLiteral("Non-billable");
}

ReportSummary ReportSummary::of(const Report &report, const std::vector<Project> &projects, const Workspace &workspace,
                                bool taskOrTagFilter)
{
    ReportSummary s;
    s.seconds = reportProjectSeconds(report);
    // The total covers only the projects in projectRows, because it sums the same map the rows
    // use.
    for (const auto &[id, seconds] : s.seconds)
        s.totalSeconds += seconds;

    double billedByTime = 0;
    bool anyFixed = false;
    for (const ReportProjectRow &row : report.projectRows) {
        const BillingType type = reportBillingType(row.billingType, row.projectId, row.hourlyRate, projects);
        if (byTime(type))
            billedByTime += row.totalCost;
        anyFixed = anyFixed || type == BillingType::fixed;
    }
    // A billable figure from the report wins; otherwise it is the sum of the by-time costs
    // gathered above.
    s.billable = report.billable.value_or(billedByTime);
    s.fixed = report.fixedPrice.value_or(0);
    s.fixedInProgress = report.fixedInProgress.value_or(0);
    // The note is shown only when a task or tag filter is on, the report gave no fixed price and
    // at least one row bills as fixed.
    s.fixedNotSplit = taskOrTagFilter && !report.fixedPrice && anyFixed;

    s.sortedRows = report.projectRows;
    // Sorts by descending seconds, and the stable sort keeps report order for ties. It relies on
    // s.seconds, which must be filled first.
    std::stable_sort(s.sortedRows.begin(), s.sortedRows.end(),
                     [&s](const ReportProjectRow &a, const ReportProjectRow &b) {
                         return s.secondsOf(a.projectId) > s.secondsOf(b.projectId);
                     });
    // sortedTypes runs parallel to sortedRows, so index i of each describes the same project.
    for (const ReportProjectRow &row : s.sortedRows)
        s.sortedTypes.push_back(reportBillingType(row.billingType, row.projectId, row.hourlyRate, projects));

    // A known member count decides the user column. Without one, users are shown as soon as any
    // entry names a different user than the first; with no entries the loop never runs, so front()
    // is never called.
    if (workspace.memberCount) {
        s.showUsers = *workspace.memberCount > 1;
    } else {
        for (const ReportEntryRow &entry : report.entryRows) {
            if (entry.userName != report.entryRows.front().userName) {
                s.showUsers = true;
                break;
            }
        }
    }
    return s;
}

std::int64_t ReportSummary::secondsOf(std::int64_t projectId) const
{
    const auto found = seconds.find(projectId);
    // A project with no entry in the map counts as 0 seconds.
    return found == seconds.end() ? 0 : found->second;
}

std::optional<double> reportEntryCost(const ReportEntryRow &row, const std::vector<Project> &projects)
{
    // Only by-time rows get a cost; other entries get nullopt and show just their date.
    if (byTime(reportBillingType(row.billingType, row.projectId, row.hourlyRate, projects)))
        return row.cost;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Summary card pieces

QWidget *buildReportTotals(const ReportSummary &summary, const QString &currency, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("reportTotals"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *stats = new QHBoxLayout;
    stats->setSpacing(16);
    // Each stat is a caption above a large figure; the object name goes on the figure label.
    const auto stat = [box](const QString &caption, const QString &value, const QString &name) {
        auto *column = new QWidget(box);
        auto *v = new QVBoxLayout(column);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        QLabel *c = label(caption, 11.5, QFont::DemiBold, colours::secondaryText, column);
        QFont f = c->font();
        // Adds 0.6 pixels of letter spacing to the caption.
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        c->setFont(f);
        v->addWidget(c);
        QLabel *figure = plainLabel(value, tabular(26, QFont::Medium), colours::ink, column);
        figure->setObjectName(name);
        v->addWidget(figure);
        return column;
    };
    // Equal stretch gives both stats the same width.
    stats->addWidget(stat(QStringLiteral("TOTAL TIME"), formatDurationHm(summary.totalSeconds),
                          QStringLiteral("reportTotalTime")),
                     1);
    stats->addWidget(stat(QStringLiteral("BILLABLE AMOUNT"), formatCurrency(currency, summary.billable),
                          QStringLiteral("reportBillable")),
                     1);
    layout->addLayout(stats);

    // Each note appears only when it applies, and fixed amounts of zero are left out.
    if (summary.fixedNotSplit)
        layout->addWidget(label(QStringLiteral("Fixed-price projects: Not split by task or tag"), 14, QFont::Medium,
                                colours::secondaryText, box, QStringLiteral("reportFixedNote")));
    if (summary.fixed > 0)
        layout->addWidget(label(QStringLiteral("Fixed-price projects: ") + formatCurrency(currency, summary.fixed), 14,
                                QFont::Medium, colours::secondaryText, box, QStringLiteral("reportFixed")));
    if (summary.fixedInProgress > 0)
        layout->addWidget(
            label(QStringLiteral("Fixed-price in progress: ") + formatCurrency(currency, summary.fixedInProgress), 13.5,
                  QFont::Normal, colours::secondaryText, box, QStringLiteral("reportFixedInProgress")));
    return box;
}

ReportShareBar::ReportShareBar(std::vector<ReportProjectRow> rows, std::map<std::int64_t, std::int64_t> seconds,
                               QWidget *parent)
    : QWidget(parent), m_rows(std::move(rows)), m_seconds(std::move(seconds))
{
    setObjectName(QStringLiteral("reportShareBar"));
    // The bar has a fixed height of 12 pixels and stretches horizontally.
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

std::vector<ReportShareBar::Segment> ReportShareBar::segments() const
{
    // Segments are worked out again from the current width on every paint and tooltip, so a resize
    // needs no extra step. Projects with zero seconds get no segment.
    std::vector<const ReportProjectRow *> shown;
    std::vector<double> values;
    for (const ReportProjectRow &row : m_rows) {
        const auto found = m_seconds.find(row.projectId);
        const std::int64_t s = found == m_seconds.end() ? 0 : found->second;
        if (s > 0) {
            shown.push_back(&row);
            values.push_back(double(s));
        }
    }
    std::vector<Segment> out;
    if (shown.empty())
        return out;
    // Adjacent segments are separated by 2-pixel gaps; the width left for segments never goes
    // below 0. Three projects on a 300-pixel bar leave 296 pixels for proportionalWidths.
    const double gaps = 2.0 * double(shown.size() - 1);
    const std::vector<double> widths = proportionalWidths(values, std::max(0.0, width() - gaps));
    double x = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QString tip = shown[i]->projectName + QStringLiteral(" · ") + formatDurationHm(std::int64_t(values[i]));
        out.push_back(Segment{QRectF(x, 0, widths[i], height()), tip, colorFromHex(shown[i]->projectColor)});
        // Each segment starts 2 pixels after the end of the previous one.
        x += widths[i] + 2;
    }
    return out;
}

void ReportShareBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    // Clipping to a rounded rectangle of radius 4 rounds both ends of the bar, while the segments
    // themselves stay square.
    p.setClipPath(clip);
    for (const Segment &segment : segments())
        p.fillRect(segment.rect, segment.colour);
}

bool ReportShareBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        for (const Segment &segment : segments()) {
            // Each hit area is widened by 2 pixels to the right, so a pointer over the gap after a
            // segment still shows that segment's tooltip.
            if (segment.rect.adjusted(0, 0, 2, 0).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), segment.toolTip, this);
                return true;
            }
        }
        // Outside every segment the tooltip is hidden and the event is ignored. Returning true
        // still stops the base class from handling the event.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------
// Project section

ReportProjectRowView::ReportProjectRowView(const ReportProjectRow &row, std::int64_t seconds, std::int64_t totalSeconds,
                                           const QString &amount, const std::optional<QString> &effectiveRate,
                                           bool expanded, QWidget *parent)
    : QWidget(parent), m_canOpen(!row.tasks.empty() && seconds > 0)
{
    // m_canOpen holds only when the project has tasks and more than 0 seconds; the chevron, the
    // task list and the focus handling exist only in that case.
    setObjectName(QStringLiteral("reportProjectRow"));
    setAccessibleName(row.projectName);
    // The share is 0 when the total is 0. 1800 of 7200 seconds gives 0.25, shown as "25%".
    const double share = totalSeconds > 0 ? double(seconds) / double(totalSeconds) : 0.0;
    const QColor projectColour = colorFromHex(row.projectColor);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);

    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    auto *name = new ProjectLabel(row.projectColor, row.projectName, std::nullopt, 14, 2, this);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name, 1);
    if (m_canOpen) {
        m_chevron = new QLabel(this);
        m_chevron->setObjectName(QStringLiteral("reportRowChevron"));
        first->addWidget(m_chevron);
    }
    QLabel *time = plainLabel(formatDurationHm(seconds), tabular(14, QFont::Medium), colours::ink, this);
    time->setObjectName(QStringLiteral("reportRowTime"));
    first->addWidget(time);
    auto *money = new QWidget(this);
    // A fixed width keeps amounts aligned in one right-hand column across rows.
    money->setFixedWidth(112);
    auto *moneyLayout = new QVBoxLayout(money);
    moneyLayout->setContentsMargins(0, 0, 0, 0);
    moneyLayout->setSpacing(0);
    QLabel *amountLabel = plainLabel(amount, tabular(13.5, QFont::Medium), colours::ink, money);
    amountLabel->setObjectName(QStringLiteral("reportRowAmount"));
    amountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    moneyLayout->addWidget(amountLabel);
    if (effectiveRate) {
        QLabel *rate = plainLabel(*effectiveRate, appFont(12), colours::secondaryText, money);
        rate->setObjectName(QStringLiteral("reportRowEffectiveRate"));
        rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        moneyLayout->addWidget(rate);
    }
    first->addWidget(money);
    layout->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(8);
    auto *meter = new ShareMeter(share, projectColour, this);
    meter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    second->addWidget(meter, 1);
    QLabel *percent = plainLabel(QString::number(std::lround(share * 100)) + QStringLiteral("%"),
                                 tabular(12.5, QFont::Normal), colours::secondaryText, this);
    percent->setObjectName(QStringLiteral("reportRowPercent"));
    percent->setFixedWidth(44);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    second->addWidget(percent);
    layout->addLayout(second);

    if (m_canOpen) {
        m_tasks = new QWidget(this);
        m_tasks->setObjectName(QStringLiteral("reportRowTasks"));
        auto *tasks = new QVBoxLayout(m_tasks);
        tasks->setContentsMargins(18, 4, 0, 0);
        tasks->setSpacing(6);
        for (const ReportTaskRow &task : row.tasks) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            StyledText *taskName =
                task.taskName ? oneLine(*task.taskName, 13, QFont::Normal, colours::ink, m_tasks)
                              : oneLine(QStringLiteral("No task"), 13, QFont::Normal, colours::secondaryText, m_tasks);
            line->addWidget(taskName, 1);
            // Here seconds is always greater than 0, because m_canOpen requires it. Unlike tag
            // shares, this share is not clamped.
            auto *taskMeter = new ShareMeter(double(task.totalSeconds) / double(seconds), projectColour, m_tasks);
            taskMeter->setFixedWidth(72);
            line->addWidget(taskMeter);
            QLabel *taskTime =
                plainLabel(formatDurationHm(task.totalSeconds), tabular(13, QFont::Normal), colours::ink, m_tasks);
            taskTime->setFixedWidth(64);
            taskTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(taskTime);
            tasks->addLayout(line);
        }
        layout->addWidget(m_tasks);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    // Applies the initial state once the chevron and the task list exist.
    setExpanded(expanded);
}

void ReportProjectRowView::setExpanded(bool expanded)
{
    // A row that cannot open is always collapsed. The right-pointing chevron is turned 90° to
    // point down when collapsed and −90° to point up when expanded.
    m_expanded = m_canOpen && expanded;
    if (m_tasks)
        m_tasks->setVisible(m_expanded);
    if (m_chevron) {
        QTransform turn;
        turn.rotate(m_expanded ? -90 : 90);
        m_chevron->setPixmap(makeIcon(Icon::chevronRight, colour(colours::secondaryText))
                                 .pixmap(QSize(18, 18), devicePixelRatioF())
                                 .transformed(turn));
        setAccessibleDescription(m_expanded ? QStringLiteral("Button, expanded") : QStringLiteral("Button, collapsed"));
    }
}

void ReportProjectRowView::mouseReleaseEvent(QMouseEvent *event)
{
    // Toggles only when the left button is released inside the row, so dragging off the row
    // cancels the click.
    if (m_canOpen && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        setExpanded(!m_expanded);
        emit toggled(m_expanded);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ReportProjectRowView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    // The focus ring is drawn after the normal painting, so it sits on top.
    paintFocusRingIfShown(p, this, rect(), 6);
}

void ReportProjectRowView::keyPressEvent(QKeyEvent *event)
{
    // Space, Return and Enter toggle the row just as a click does.
    if (m_canOpen &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        setExpanded(!m_expanded);
        emit toggled(m_expanded);
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget *buildProjectSection(const ReportSummary &summary, const QString &currency,
                             const std::set<std::int64_t> &expanded,
                             std::function<void(std::int64_t projectId, bool expanded)> onToggled, QWidget *parent)
{
    // With no project rows, the card holds a single empty-state message instead.
    if (summary.sortedRows.empty()) {
        auto *empty = new EmptyState(Icon::chart, QStringLiteral("No tracked time in this range"));
        empty->setContentsMargins(16, 24, 16, 24);
        return rowsCard({empty}, nullptr, QStringLiteral("reportProjects"), parent);
    }
    std::vector<QWidget *> rows;
    for (std::size_t i = 0; i < summary.sortedRows.size(); ++i) {
        const ReportProjectRow &row = summary.sortedRows[i];
        const BillingType type = summary.sortedTypes[i];
        std::optional<QString> effective;
        // An effective rate is shown only for fixed rows that have one, rounded to whole units:
        // 42.6 becomes 43, followed by "/hr effective".
        if (type == BillingType::fixed && row.effectiveHourlyRate)
            effective = formatMoneyCompact(currency, std::round(*row.effectiveHourlyRate)) +
                        QStringLiteral("/hr effective");
        auto *view = new ReportProjectRowView(row, summary.secondsOf(row.projectId), summary.totalSeconds,
                                              reportAmountLabel(row, type, currency), effective,
                                              expanded.count(row.projectId) > 0);
        const std::int64_t id = row.projectId;
        // onToggled may be empty, so it is checked before each call. The connection ends when the
        // row is deleted.
        QObject::connect(view, &ReportProjectRowView::toggled, view, [onToggled, id](bool open) {
            if (onToggled)
                onToggled(id, open);
        });
        rows.push_back(view);
    }
    return rowsCard(rows, nullptr, QStringLiteral("reportProjects"), parent);
}

// ---------------------------------------------------------------------------
// Tag section

QWidget *buildTagSection(const Report &report, std::int64_t totalSeconds, QWidget *parent)
{
    std::vector<QWidget *> rows;
    for (const ReportTagRow &tag : report.tagRows) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("reportTagRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 12, 16, 12);
        line->setSpacing(10);
        line->addWidget(new ProjectDot(colorFromHex(tag.tagColor), 10, row));
        line->addWidget(oneLine(tag.tagName, 14, QFont::Normal, colours::ink, row), 1);
        // Tag shares are clamped to [0, 1], because an entry with several tags counts toward each
        // of them. A tag with 9000 seconds against a total of 7200 gives 1.25, which is shown as
        // 1.
        const double share = totalSeconds > 0 ? std::clamp(double(tag.totalSeconds) / double(totalSeconds), 0.0, 1.0)
                                              : 0.0;
        auto *meter = new ShareMeter(share, colorFromHex(tag.tagColor), row);
        meter->setObjectName(QStringLiteral("reportTagMeter"));
        meter->setProperty("share", share);
        meter->setFixedWidth(90);
        line->addWidget(meter);
        QLabel *time = plainLabel(formatDurationHm(tag.totalSeconds), tabular(14, QFont::Medium), colours::ink, row);
        time->setFixedWidth(72);
        time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(time);
        rows.push_back(row);
    }
    QLabel *note = plainLabel(QStringLiteral("An entry with several tags counts towards each of them."), appFont(12.5),
                              colours::secondaryText, nullptr);
    note->setObjectName(QStringLiteral("reportTagNote"));
    note->setWordWrap(true);
    note->setContentsMargins(16, 4, 16, 12);
    // The note goes after the rows without a divider; with no tags, the card holds only the note.
    return rowsCard(rows, note, QStringLiteral("reportTags"), parent);
}

// ---------------------------------------------------------------------------
// Entry section

namespace {

QWidget *entryRow(const ReportEntryRow &entry, std::optional<double> cost, const QString &currency, bool showUser,
                  QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("reportEntryRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(12);

    auto *left = new QWidget(row);
    // The Ignored policy lets the text column shrink, so the duration and date column keeps its
    // width.
    left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new EntryTitle(entry.taskName, entry.description, 14, QStringLiteral("(no description)"), left));
    auto *leading = new QWidget;
    auto *lead = new QHBoxLayout(leading);
    lead->setContentsMargins(0, 0, 0, 0);
    lead->setSpacing(0);
    lead->addWidget(new ProjectLabel(entry.projectColor, entry.projectName, std::nullopt, 12.5, 1, leading));
    if (showUser) {
        QLabel *user =
            plainLabel(QStringLiteral("  ·  ") + entry.userName, appFont(12.5), colours::secondaryText, leading);
        user->setObjectName(QStringLiteral("reportEntryUser"));
        lead->addWidget(user);
    }
    column->addWidget(new EntryMeta(leading, entry.tags, left));
    line->addWidget(left, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    QLabel *duration =
        plainLabel(formatDurationHm(entry.durationSeconds()), tabular(14, QFont::Medium), colours::ink, row);
    duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(duration);
    QString when = formatDateShort(entry.date.wall);
    // The cost is added after the date only when the entry has one.
    if (cost)
        when += QStringLiteral(" · ") + formatCurrency(currency, *cost);
    QLabel *date = plainLabel(when, tabular(12.5, QFont::Normal), colours::secondaryText, row);
    date->setObjectName(QStringLiteral("reportEntryDate"));
    date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(date);
    right->addStretch();
    line->addLayout(right);
    return row;
}

} // namespace

QWidget *buildEntrySection(const Report &report, const ReportSummary &summary, const std::vector<Project> &projects,
                           const QString &currency, int initialRows, QWidget *parent)
{
    // With no entries, the card holds an empty-state message instead of the list.
    if (report.entryRows.empty()) {
        auto *empty = new EmptyState(Icon::list, QStringLiteral("No entries in this range"));
        empty->setContentsMargins(16, 24, 16, 24);
        return rowsCard({empty}, nullptr, QStringLiteral("reportEntries"), parent);
    }
    auto *entries = new ReportEntryList(report, summary, projects, currency, initialRows);
    // The whole list is the card's only row; ReportEntryList draws its own dividers between
    // entries.
    return rowsCard(std::vector<QWidget *>{entries}, nullptr, QStringLiteral("reportEntries"), parent);
}

ReportEntryList::ReportEntryList(const Report &report, const ReportSummary &summary,
                                 const std::vector<Project> &projects, const QString &currency, int initial,
                                 QWidget *parent)
    : QWidget(parent), m_rows(report.entryRows), m_currency(currency), m_showUsers(summary.showUsers)
{
    setObjectName(QStringLiteral("reportEntryList"));
    // Costs are computed once, one per row and in the same order, so showing more rows does not
    // look up billing types again.
    m_costs.reserve(m_rows.size());
    for (const ReportEntryRow &entry : m_rows)
        m_costs.push_back(reportEntryCost(entry, projects));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The gap holds the divider.
    layout->setSpacing(1);
    // Only the first `initial` rows are built now; the rest wait for showMore.
    showUpTo(initial);
}

void ReportEntryList::showMore()
{
    showUpTo(m_shown + batch);
}

void ReportEntryList::showUpTo(int count)
{
    // Never goes past the row count, and only appends rows beyond those already shown; a smaller
    // count does nothing. With 120 rows and 50 shown, showUpTo(100) adds rows 50 to 99.
    const int end = std::min(count, int(m_rows.size()));
    for (; m_shown < end; ++m_shown) {
        const std::size_t i = std::size_t(m_shown);
        layout()->addWidget(entryRow(m_rows[i], m_costs[i], m_currency, m_showUsers, this));
    }
}

void ReportEntryList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor line = colour(colours::border);
    // Every row after the first gets a one-pixel line in the gap just above it, starting 16 pixels
    // in. Layout items that are not widgets are skipped.
    for (int i = 1; i < layout()->count(); ++i) {
        const QWidget *row = layout()->itemAt(i)->widget();
        if (row)
            p.fillRect(QRect(16, row->y() - 1, width() - 16, 1), line);
    }
}

} // namespace corvane
