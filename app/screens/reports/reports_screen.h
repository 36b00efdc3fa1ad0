#pragma once

// The "Reports" tab: the service's report of a date range for the open
// workspace, narrowed by project, task and tag, with the time of the range
// still waiting to sync.

#include "models/report.h"
#include "state/workspace_scope.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QDate>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QScrollArea;

namespace corvane {

class ReportEntryList;

// A stadium-shaped pill naming the filter's choice; tapping it opens a menu
// of the first item (all) and the options. Disabled without options.
class ReportFilterPill : public QAbstractButton {
    Q_OBJECT
public:
    using Options = std::vector<std::pair<std::int64_t, QString>>;

    ReportFilterPill(const QString &label, bool active, const QString &tooltip, std::optional<Options> options,
                     const QString &allLabel, std::function<void(std::optional<std::int64_t>)> onSelected,
                     QWidget *parent = nullptr);
    bool isActive() const { return m_active; }
    // The menu shown now, or none.
    QMenu *shownMenu() const { return m_menu; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openMenu();

    bool m_active;
    std::optional<Options> m_options;
    QString m_allLabel;
    std::function<void(std::optional<std::int64_t>)> m_onSelected;
    QPointer<QMenu> m_menu;
};

class ReportsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ReportsScreen(WorkspaceScope &scope, QWidget *parent = nullptr);

    const std::optional<Report> &report() const { return m_report; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    bool offline() const { return m_offline; }
    std::int64_t unsyncedSeconds() const { return m_unsyncedSeconds; }
    std::optional<QDate> from() const { return m_from; }
    std::optional<QDate> to() const { return m_to; }
    std::optional<std::int64_t> projectId() const { return m_projectId; }
    std::optional<std::int64_t> taskId() const { return m_taskId; }
    std::optional<std::int64_t> tagId() const { return m_tagId; }

    // Fetches the report for the current range and filters. Of fetches that
    // overlap only the latest one's answer is shown.
    QCoro::Task<> load();
    // Sets the three filters and reloads.
    void setFilters(std::optional<std::int64_t> project, std::optional<std::int64_t> tag,
                    std::optional<std::int64_t> task);
    // Sets the range and reloads; the filters stay.
    void setRange(QDate from, QDate to);
    QCoro::Task<> pickRange();

signals:
    // A fetch ended (its answer shown or dropped).
    void fetchEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Rebuilds when a list the page names from changed (not for the sync status or the entries).
    void scopeChanged();
    void rebuild();
    QWidget *buildBody();
    QWidget *buildSkeleton();
    QWidget *buildFailure();
    QWidget *buildReport();
    QWidget *buildFilters(QWidget *parent);
    // Soon (once the layout has settled): more entry rows while the built ones end near the view.
    void queueRowsCheck();
    void showRowsInView();

    // The home's scope: the home deletes this screen in the call that deletes
    // the scope, so a screen still there after a wait still has it.
    WorkspaceScope &m_scope;
    std::optional<Report> m_report;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_offline = false;
    std::int64_t m_unsyncedSeconds = 0;
    std::optional<QDate> m_from;
    std::optional<QDate> m_to;
    std::optional<std::int64_t> m_projectId;
    std::optional<std::int64_t> m_taskId;
    std::optional<std::int64_t> m_tagId;
    // The number of the latest fetch; an older one's answer is dropped.
    std::uint64_t m_fetch = 0;
    std::set<std::int64_t> m_expanded;
    int m_pull = 0;
    QScrollArea *m_scroll = nullptr;
    // The scope's lists the page was last built from.
    SharedList<Project> m_shownProjects;
    SharedList<Tag> m_shownTags;
    std::shared_ptr<const TaskLists> m_shownTasks;
    QPointer<ReportEntryList> m_entries;
    // Entry rows built so far: a rebuild builds as many, so that the scroll place holds.
    int m_entryRows = 0;
    bool m_rowsCheckQueued = false;
};

} // namespace corvane
