#pragma once

// The "Projects" tab: the workspace's projects with their billing terms and
// this week's time (fixed-price ones against their estimate), the default
// star and each project's actions. Everything is read from and changed
// through the workspace scope; the tab rebuilds whenever the scope changes.

#include "models/project.h"
#include "models/project_rate.h"
#include "screens/scope_page.h"
#include "state/workspace_scope.h"
#include "widgets/styled_text.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ProjectsScreen;

// The row menu's actions, in menu order.
enum class ProjectAction { tasks, edit, complete, reopen, remove };

// The entries of a project's menu for the user: "Tasks" for everyone, the
// rest for owners only.
std::vector<ProjectAction> projectMenuActions(const Project &project, bool isOwner);
QString projectActionLabel(ProjectAction action);

// The delete question's message over the project's loaded entries.
QString deleteProjectMessage(const QString &name, const ProjectTotals &totals);

// One line of a fixed-price project: the logged time, " of " and the
// estimate when there is one (in accent when over it), then the effective
// hourly rate when known.
class FixedPriceProgress : public QWidget {
    Q_OBJECT
public:
    FixedPriceProgress(const Project &project, const ProjectRate &rate, const QString &currency,
                       QWidget *parent = nullptr);
    bool isOver() const { return m_over; }
    QString text() const { return m_line->text(); }
    const std::vector<TextRun> &runs() const { return m_line->runs(); }

private:
    // The line sets its own tooltip only when cut; the over-estimate tooltip
    // sits here, where its tooltip events arrive.
    StyledText *m_line;
    bool m_over = false;
};

class ProjectListRow : public QWidget {
    Q_OBJECT
public:
    ProjectListRow(Project project, WorkspaceScope &scope, ProjectsScreen *screen, QWidget *parent = nullptr);
    const Project &project() const { return m_project; }
    QToolButton *starButton() const { return m_star; }
    QToolButton *actionsButton() const { return m_more; }

    QCoro::Task<> runAction(ProjectAction action);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void fillMenu(QMenu *menu);
    void openForm();

    Project m_project;
    QPointer<WorkspaceScope> m_scope;
    QPointer<ProjectsScreen> m_screen;
    QToolButton *m_star = nullptr;
    QToolButton *m_more = nullptr;
};

// The completed projects under a title "Completed (n)" with a chevron;
// collapsed when first shown.
class CompletedGroup : public QWidget {
    Q_OBJECT
public:
    CompletedGroup(std::vector<ProjectListRow *> rows, bool expanded, QWidget *parent = nullptr);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString title() const;

signals:
    void expandedChanged(bool expanded);

private:
    QWidget *m_body;
    QPushButton *m_header;
    bool m_expanded;
    int m_count;
};

class ProjectsScreen : public ScopePage {
    Q_OBJECT
public:
    explicit ProjectsScreen(WorkspaceScope &scope, QWidget *parent = nullptr);

    std::vector<ProjectListRow *> rows() const;
    CompletedGroup *completedGroup() const;

    // Shows the project form (none: a new project).
    QCoro::Task<> openForm(std::optional<Project> project);
    // Asks, then deletes the project.
    QCoro::Task<> confirmDelete(Project project);

protected:
    void rebuild() override;

private:
    // The completed group's state, kept while the group is shown.
    bool m_completedExpanded = false;
};

} // namespace corvane
