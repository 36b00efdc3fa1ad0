#pragma once

// What a report shows: seconds per project, billing types, the totals and
// amounts, and the views of the summary card and the three sections, all
// derived afresh from the report, the workspace's projects and the filters.

#include "models/billing_type.h"
#include "models/project.h"
#include "models/report.h"
#include "models/workspace.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QLabel;

namespace corvane {

// Seconds of each project row, keyed by project id: the service's total when
// sent; else the entry rows' sum unless it strays from the rounded hours by
// more than 18 s per entry row plus 18 s, in which case (or without entry
// rows) the rounded hours.
std::map<std::int64_t, std::int64_t> reportProjectSeconds(const Report &report);

// A row's own billing type, else that of the loaded project, else hourly
// when its hourly rate is above 0, else non-billable.
BillingType reportBillingType(const std::optional<BillingType> &own, std::int64_t projectId, double hourlyRate,
                              const std::vector<Project> &projects);

// "£1,250" by time, "£900 fixed", "Non-billable".
QString reportAmountLabel(const ReportProjectRow &row, BillingType type, const QString &currency);

// The figures of one report.
struct ReportSummary {
    std::map<std::int64_t, std::int64_t> seconds;
    std::int64_t totalSeconds = 0;
    // The service's billable amount, else the costs of the rows billed by time.
    double billable = 0;
    double fixed = 0;
    double fixedInProgress = 0;
    // "Fixed-price projects: Not split by task or tag" is due.
    bool fixedNotSplit = false;
    // The project rows, most seconds first.
    std::vector<ReportProjectRow> sortedRows;
    // Each sorted row's billing type, in the same order.
    std::vector<BillingType> sortedTypes;
    // Entry rows name their user.
    bool showUsers = false;

    static ReportSummary of(const Report &report, const std::vector<Project> &projects, const Workspace &workspace,
                            bool taskOrTagFilter);

    std::int64_t secondsOf(std::int64_t projectId) const;
};

// The cost shown on an entry row: its cost when billed by the hour or the day, else none.
std::optional<double> reportEntryCost(const ReportEntryRow &row, const std::vector<Project> &projects);

// "TOTAL TIME" and "BILLABLE AMOUNT" side by side, then the fixed-price lines.
QWidget *buildReportTotals(const ReportSummary &summary, const QString &currency, QWidget *parent);

// One bar of the projects' shares, each segment carrying the project's name
// and time as its tooltip.
class ReportShareBar : public QWidget {
    Q_OBJECT
public:
    ReportShareBar(std::vector<ReportProjectRow> rows, std::map<std::int64_t, std::int64_t> seconds,
                   QWidget *parent = nullptr);
    struct Segment {
        QRectF rect;
        QString toolTip;
        QColor colour;
    };
    // The segments at the current width, in order.
    std::vector<Segment> segments() const;
    QSize sizeHint() const override { return QSize(200, 12); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    std::vector<ReportProjectRow> m_rows;
    std::map<std::int64_t, std::int64_t> m_seconds;
};

// A project's line: name, time, amount, share meter and percentage; rows with
// tasks and time open to show the task lines.
class ReportProjectRowView : public QWidget {
    Q_OBJECT
public:
    ReportProjectRowView(const ReportProjectRow &row, std::int64_t seconds, std::int64_t totalSeconds,
                         const QString &amount, const std::optional<QString> &effectiveRate, bool expanded,
                         QWidget *parent = nullptr);
    bool canOpen() const { return m_canOpen; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

signals:
    void toggled(bool expanded);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The focus ring over the row while it has the keys.
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_canOpen;
    bool m_expanded = false;
    QWidget *m_tasks = nullptr;
    QLabel *m_chevron = nullptr;
};

// The entry rows of a report, built as they come into view: `initial` rows
// at first and a batch more on each showMore(). Dividers are painted between them.
class ReportEntryList : public QWidget {
    Q_OBJECT
public:
    static constexpr int batch = 20;

    ReportEntryList(const Report &report, const ReportSummary &summary, const std::vector<Project> &projects,
                    const QString &currency, int initial, QWidget *parent = nullptr);
    int shownCount() const { return m_shown; }
    bool hasMore() const { return m_shown < int(m_rows.size()); }
    void showMore();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showUpTo(int count);

    std::vector<ReportEntryRow> m_rows;
    std::vector<std::optional<double>> m_costs;
    QString m_currency;
    bool m_showUsers = false;
    int m_shown = 0;
};

// The section cards below the summary. `expanded` holds the ids of the open
// project rows; `onToggled` hears of each change.
QWidget *buildProjectSection(const ReportSummary &summary, const QString &currency,
                             const std::set<std::int64_t> &expanded,
                             std::function<void(std::int64_t projectId, bool expanded)> onToggled, QWidget *parent);
QWidget *buildTagSection(const Report &report, std::int64_t totalSeconds, QWidget *parent);
// The entry card; its rows are a ReportEntryList showing `initialRows` at first.
QWidget *buildEntrySection(const Report &report, const ReportSummary &summary, const std::vector<Project> &projects,
                           const QString &currency, int initialRows, QWidget *parent);

} // namespace corvane
