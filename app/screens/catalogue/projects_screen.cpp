/*
 * Shows the workspace's projects as a card list: a header with a count and a New project button,
 * the active projects, then the completed ones in a collapsible group. The screen remembers
 * whether that group is open across rebuilds. Each ProjectListRow shows colour, name, client,
 * rate, and either this week's time or fixed-price progress, plus a default-project star and an
 * action menu. Row actions run through runAction, which copies the project and holds the screen
 * and scope in QPointer before awaiting. Editing and deletion go back to ProjectsScreen::openForm
 * and confirmDelete. rebuild() asks for fresh card content and recreates every row from the
 * scope's lists.
 */
#include "screens/catalogue/projects_screen.h"

#include "api/api_exception.h"
#include "screens/catalogue/project_form_dialog.h"
#include "screens/catalogue/tasks_screen.h"
#include "screens/shell/home_pages.h"
#include "screens/showing_refusal.h"
#include "state/app_messages.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/text_cut.h"
#include "widgets/confirm_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/empty_state.h"
#include "widgets/focus_ring.h"
#include "widgets/hex_colour.h"
#include "widgets/icon_button.h"
#include "widgets/icons.h"
#include "widgets/list_divider.h"
#include "widgets/list_header.h"
#include "widgets/menu_entry.h"
#include "widgets/pill.h"
#include "widgets/plain_label.h"
#include "widgets/popup_menu.h"
#include "widgets/project_label.h"
#include "widgets/row_menu.h"
#include "widgets/wrapping_text.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

// Resolved once and shared by outline icons and secondary text in this file.
const QColor secondary = colour(colours::secondaryText);

Icon actionIcon(ProjectAction action)
{
    switch (action) {
    case ProjectAction::tasks:
        return Icon::ticket;
    case ProjectAction::edit:
        return Icon::edit;
    case ProjectAction::complete:
        return Icon::checkCircle;
    case ProjectAction::reopen:
        return Icon::replay;
    case ProjectAction::remove:
        return Icon::remove;
    }
    // Returned only for an action outside the five cases.
    return Icon::check;
}

} // namespace

std::vector<ProjectAction> projectMenuActions(const Project &project, bool isOwner)
{
    // Non-owners get Tasks only. Owners get four entries, where the third is Reopen for a
    // completed project and Mark as completed otherwise.
    if (!isOwner)
        return {ProjectAction::tasks};
    return {ProjectAction::tasks, ProjectAction::edit,
            project.isCompleted ? ProjectAction::reopen : ProjectAction::complete, ProjectAction::remove};
}

QString projectActionLabel(ProjectAction action)
{
    switch (action) {
    case ProjectAction::tasks:
        return QStringLiteral("Tasks");
    case ProjectAction::edit:
        return QStringLiteral("Edit project");
    case ProjectAction::reopen:
        return QStringLiteral("Reopen");
    case ProjectAction::complete:
        return QStringLiteral("Mark as completed");
    case ProjectAction::remove:
        return QStringLiteral("Delete project");
    }
    return {};
}

QString deleteProjectMessage(const QString &name, const ProjectTotals &totals)
{
    const QString quoted = quotedName(name);
    // A count of zero or less gives the short message without totals.
    if (totals.count <= 0)
        return quoted + QStringLiteral(" will be deleted. You can't undo this.");
    // A count of 1 reads "1 time entry"; 3 reads "3 time entries". The logged duration follows in
    // parentheses.
    const QString count = totals.count == 1 ? QStringLiteral("1 time entry")
                                            : QString::number(totals.count) + QStringLiteral(" time entries");
    return quoted + QStringLiteral(" has ") + count + QStringLiteral(" (") + formatDurationHm(totals.seconds) +
           QStringLiteral("). Deleting the project can't be undone.");
}

// ---- Fixed-price progress -----------------------------------------------------

FixedPriceProgress::FixedPriceProgress(const Project &project, const ProjectRate &rate, const QString &currency,
                                       QWidget *parent)
    : QWidget(parent), m_line(new StyledText(this))
{
    setObjectName(QStringLiteral("fixedPriceProgress"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_line);
    // A project with no logged time counts as 0 seconds.
    const std::int64_t logged = project.loggedSeconds.value_or(0);
    QString first = formatDurationHm(logged);
    if (rate.estimatedHours) {
        first += QStringLiteral(" of ") + formatHoursAmount(*rate.estimatedHours);
        // Over means the logged seconds exceed the estimate in seconds. With an estimate of 10 h
        // (36000 s), 36001 s is over and exactly 36000 s is not.
        m_over = double(logged) > *rate.estimatedHours * 3600.0;
    }
    const QFont normal = appFont(12.5);
    std::vector<TextRun> runs;
    // When over, the time text turns bold and accent-coloured, and a tooltip explains why.
    if (m_over)
        runs.push_back({first, appFont(12.5, QFont::DemiBold), colour(colours::accent)});
    else
        runs.push_back({first, normal, secondary});
    if (project.effectiveHourlyRate) {
        // The effective rate is rounded to whole units before compact formatting, so 47.6 shows as
        // 48.
        runs.push_back({QStringLiteral(" · ") + formatMoneyCompact(currency, std::round(*project.effectiveHourlyRate)) +
                            QStringLiteral("/hr"),
                        normal, secondary});
    }
    m_line->setRuns(std::move(runs));
    m_line->setMaxLines(1);
    if (m_over)
        setToolTip(QStringLiteral("Over the estimate"));
}

// ---- Row ------------------------------------------------------------------------

ProjectListRow::ProjectListRow(Project project, WorkspaceScope &scope, ProjectsScreen *screen, QWidget *parent)
    : QWidget(parent), m_project(std::move(project)), m_scope(&scope), m_screen(screen)
{
    setObjectName(QStringLiteral("projectRow_") + QString::number(m_project.id));
    setAccessibleName(m_project.name);
    const bool isDefault = scope.defaultProjectId() == m_project.id;
    // Only owners get the pointer cursor and keyboard activation. mouseReleaseEvent still reaches
    // openForm for everyone, but openForm checks ownership again.
    if (scope.isOwner()) {
        setCursor(Qt::PointingHandCursor);
        makeKeyboardRow(this, [this] { openForm(); });
    }

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(12);
    row->addWidget(new ProjectDot(colorFromHex(m_project.color), 12, this), 0, Qt::AlignVCenter);

    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    // The name and client stand centred in the row, as its other parts do.
    names->addStretch(1);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    auto *name = new WrappingText(m_project.name, appFont(14, QFont::Medium), colour(colours::ink), this);
    name->setObjectName(QStringLiteral("projectName"));
    nameLine->addWidget(name);
    if (isDefault) {
        QLabel *tag = pill(QStringLiteral("Default"), colour(colours::accent), colour(colours::lightAccent), this);
        tag->setObjectName(QStringLiteral("defaultPill"));
        nameLine->addWidget(tag, 0, Qt::AlignVCenter);
    }
    nameLine->addStretch(1);
    names->addLayout(nameLine);
    // The client line appears only when distinctClient returns a value for this name and client.
    if (const std::optional<QString> client = distinctClient(m_project.name, m_project.client)) {
        auto *clientLabel = new ElidedLabel(*client, this);
        clientLabel->setObjectName(QStringLiteral("projectClient"));
        clientLabel->setFont(appFont(12.5));
        clientLabel->setStyleSheet(themedSheet(QStringLiteral("color: @secondaryText;")));
        names->addWidget(clientLabel);
    }
    names->addStretch(1);
    row->addLayout(names, 1);

    const QString currency = scope.workspace().currency;
    const ProjectRate rate = ProjectRate::of(m_project);
    auto *figures = new QVBoxLayout;
    figures->setSpacing(2);
    QLabel *rateLabel = plainLabel(rate.label(currency), appFont(13, QFont::Medium), colours::ink, this);
    rateLabel->setObjectName(QStringLiteral("rateText"));
    rateLabel->setAlignment(Qt::AlignRight);
    figures->addWidget(rateLabel, 0, Qt::AlignRight);
    // Fixed-price projects show progress against the estimate; every other type shows this week's
    // time.
    if (rate.type == BillingType::fixed) {
        figures->addWidget(new FixedPriceProgress(m_project, rate, currency, this), 0, Qt::AlignRight);
    } else {
        QLabel *week = plainLabel(formatDurationHm(scope.secondsThisWeek(m_project.id)) + QStringLiteral(" this week"),
                                  appFont(12.5), colours::secondaryText, this);
        week->setObjectName(QStringLiteral("weekText"));
        week->setAlignment(Qt::AlignRight);
        figures->addWidget(week, 0, Qt::AlignRight);
    }
    row->addLayout(figures);

    m_star =
        iconButton(isDefault ? makeIcon(Icon::star, colour(colours::accent)) : makeIcon(Icon::starOutline, secondary),
                   isDefault ? QStringLiteral("Unset default project") : QStringLiteral("Set as default project"),
                   this);
    m_star->setObjectName(QStringLiteral("defaultStar"));
    m_star->setProperty("filled", isDefault);
    // The target is fixed when the row is built: a filled star sends none, which unsets the
    // default, and an outline star sends this project's id.
    const std::optional<std::int64_t> starTarget = isDefault ? std::nullopt : std::optional<std::int64_t>(m_project.id);
    connect(m_star, &QToolButton::clicked, this, [this, starTarget] {
        // The scope is held in a QPointer, so a click after the scope is gone does nothing.
        if (m_scope)
            spawn(m_scope->setDefaultProject(starTarget));
    });
    row->addWidget(m_star);

    m_more = moreButton(QStringLiteral("Project actions"), this);
    // fillMenu is the row menu's fill callback, so the owner check runs when the menu is filled,
    // not when the row is built.
    new RowMenu(m_more, QStringLiteral("projectMenu"), [this](QMenu *menu) { fillMenu(menu); });
    row->addWidget(m_more);
}

void ProjectListRow::fillMenu(QMenu *menu)
{
    const bool owner = m_scope && m_scope->isOwner();
    for (ProjectAction action : projectMenuActions(m_project, owner)) {
        // Delete is the only entry drawn in the error colour.
        const bool danger = action == ProjectAction::remove;
        const QColor c = danger ? colour(colours::error) : colour(colours::ink);
        QAction *item = addMenuEntry(menu, makeIcon(actionIcon(action), c), projectActionLabel(action), c);
        connect(item, &QAction::triggered, this, [this, action] { spawn(runAction(action)); });
    }
}

void ProjectListRow::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // The form opens only when the left button is released inside the row. Pressing and then
    // dragging out of the row cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openForm();
}

void ProjectListRow::openForm()
{
    // ownership is checked again because mouse releases reach here for every user.
    if (m_scope && m_scope->isOwner() && m_screen)
        spawn(m_screen->openForm(m_project));
}

QCoro::Task<> ProjectListRow::runAction(ProjectAction action)
{
    // Rows can be destroyed by a rebuild while an action awaits, so the screen, scope and project
    // are copied into locals first.
    QPointer<ProjectsScreen> screen = m_screen;
    QPointer<WorkspaceScope> scope = m_scope;
    const Project project = m_project;
    if (!screen || !scope)
        co_return;
    try {
        switch (action) {
        case ProjectAction::tasks: {
            auto showing = pushTasksPage(screen, scope, project);
            co_await showing;
            break;
        }
        case ProjectAction::edit:
            // Edit and delete start their own tasks and are not awaited; their failures are not
            // caught by the handler below.
            spawn(screen->openForm(project));
            break;
        case ProjectAction::complete: {
            auto completing = scope->completeProject(project.id);
            co_await completing;
            break;
        }
        case ProjectAction::reopen: {
            auto reopening = scope->reopenProject(project.id);
            co_await reopening;
            break;
        }
        case ProjectAction::remove:
            spawn(screen->confirmDelete(project));
            break;
        }
    } catch (const ApiException &e) {
        // API failures from the awaited actions appear as an app message, and only while the
        // screen still exists.
        if (screen)
            showAppMessage(e.message());
    }
}

// ---- Completed group ------------------------------------------------------------

CompletedGroup::CompletedGroup(std::vector<ProjectListRow *> rows, bool expanded, QWidget *parent)
    : QWidget(parent), m_expanded(expanded), m_count(int(rows.size()))
{
    setObjectName(QStringLiteral("completedGroup"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new QPushButton(title(), this);
    m_header->setObjectName(QStringLiteral("completedHeader"));
    m_header->setFlat(true);
    m_header->setCursor(Qt::PointingHandCursor);
    // Right-to-left direction puts the chevron icon after the text, while the style's left text
    // alignment keeps the title at the left edge.
    m_header->setLayoutDirection(Qt::RightToLeft);
    m_header->setFont(appFont(12, QFont::DemiBold));
    m_header->setStyleSheet(
        themedSheet(QStringLiteral("QPushButton { border: none; border-radius: 0px; background: transparent;"
                                   " color: @secondaryText; text-align: left; padding: 12px 16px; }"
                                   "QPushButton:hover { background: @page; }")) +
        focusRingRule(QStringLiteral("QPushButton")));
    makeKeyboardButton(m_header);
    connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    column->addWidget(m_header);
    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Dividers go only between rows, not before the first one.
        if (i > 0)
            body->addWidget(listDivider(true, m_body));
        // The rows were created under the screen's card content and are moved into the collapsible
        // body here.
        rows[i]->setParent(m_body);
        body->addWidget(rows[i]);
    }
    column->addWidget(m_body);
    // Starting from the opposite value makes setExpanded pass its equality check, so the first
    // call still sets visibility, chevron and description.
    m_expanded = !expanded;
    setExpanded(expanded);
}

QString CompletedGroup::title() const
{
    // For example "Completed (3)"; the count is fixed when the group is built.
    return QStringLiteral("Completed (") + QString::number(m_count) + QLatin1Char(')');
}

void CompletedGroup::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_body->setVisible(expanded);
    // The chevron is rendered at the widget's device pixel ratio to stay sharp, then turned 90
    // degrees to point down when open.
    QPixmap chevron = makeIcon(Icon::chevronRight, secondary).pixmap(QSize(18, 18), devicePixelRatioF());
    if (expanded)
        chevron = chevron.transformed(QTransform().rotate(90));
    m_header->setIcon(QIcon(chevron));
    m_header->setIconSize(QSize(18, 18));
    m_header->setAccessibleDescription(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    // The screen listens to this signal to remember the open state for its next rebuild.
    emit expandedChanged(expanded);
}

// ---- Screen ---------------------------------------------------------------------

ProjectsScreen::ProjectsScreen(WorkspaceScope &scope, QWidget *parent) : ScopePage(scope, parent)
{
    setObjectName(QStringLiteral("projectsScreen"));
    addCard(QStringLiteral("projectsCard"));
    // The list is built once here. Later changes show only when rebuild() is called again.
    rebuild();
}

void ProjectsScreen::rebuild()
{
    // With the scope gone, the current content is left as it is.
    if (scopeGone())
        return;
    QVBoxLayout *column = renewCardContent();
    QWidget *content = cardContent();
    WorkspaceScope &scope = *m_scope;
    const SharedList<Project> all = scope.projects();
    // A missing project list counts as empty.
    const std::size_t total = all ? all->size() : 0;
    column->addWidget(listHeader(
        countText(qsizetype(total), QStringLiteral("PROJECT"), QStringLiteral("PROJECTS")),
        QStringLiteral("New project"), QStringLiteral("newProjectButton"), [this] { spawn(openForm(std::nullopt)); },
        content));
    column->addWidget(listDivider(false, content));
    if (total == 0) {
        column->addWidget(new EmptyState(Icon::folder, QStringLiteral("No projects yet"),
                                         QStringLiteral("Create a project to start tracking time against it."),
                                         content));
        // Resetting here means a completed group that appears later starts collapsed.
        m_completedExpanded = false;
    } else {
        const std::vector<Project> active = scope.activeProjects();
        for (std::size_t i = 0; i < active.size(); ++i) {
            if (i > 0)
                column->addWidget(listDivider(true, content));
            column->addWidget(new ProjectListRow(active[i], scope, this, content));
        }
        std::vector<ProjectListRow *> completed;
        // Completed rows follow the order of the full project list, filtered by isCompleted.
        for (const Project &project : *all) {
            if (project.isCompleted)
                completed.push_back(new ProjectListRow(project, scope, this, content));
        }
        if (!completed.empty()) {
            // The full divider between the sections appears only when both sections have rows.
            if (!active.empty())
                column->addWidget(listDivider(false, content));
            auto *group = new CompletedGroup(std::move(completed), m_completedExpanded, content);
            connect(group, &CompletedGroup::expandedChanged, this, [this](bool on) { m_completedExpanded = on; });
            column->addWidget(group);
        } else {
            // With no completed projects the remembered state is reset, so the group starts
            // collapsed when it comes back.
            m_completedExpanded = false;
        }
    }
}

std::vector<ProjectListRow *> ProjectsScreen::rows() const
{
    std::vector<ProjectListRow *> out;
    if (!cardContent())
        return out;
    // The search is recursive, so it also finds rows inside the completed group, even while that
    // group is collapsed.
    for (ProjectListRow *row : cardContent()->findChildren<ProjectListRow *>())
        out.push_back(row);
    return out;
}

CompletedGroup *ProjectsScreen::completedGroup() const
{
    // Returns the first completed group found, or null when there is no content or no completed
    // project.
    return cardContent() ? cardContent()->findChild<CompletedGroup *>() : nullptr;
}

QCoro::Task<> ProjectsScreen::openForm(std::optional<Project> project)
{
    auto showing = openProjectForm(this, m_scope, std::move(project));
    co_await showing;
}

QCoro::Task<> ProjectsScreen::confirmDelete(Project project)
{
    QPointer<ProjectsScreen> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    if (!scope)
        co_return;
    // The entry totals are read before the dialog opens, so the message reflects the time when
    // deletion was asked for.
    const QString message = deleteProjectMessage(project.name, scope->entryTotalsFor(project.id));
    auto asking =
        confirmDestructive(this, QStringLiteral("Delete project?"), message, QStringLiteral("Delete project"));
    const bool confirmed = co_await asking;
    // Both the screen and the scope can vanish while the confirmation is open, so both are checked
    // again after it.
    if (!confirmed || !self || !scope)
        co_return;
    auto deleting = showingRefusal(self, scope->deleteProject(project.id));
    co_await deleting;
}

QWidget *createProjectsScreen(const HomeContext &context, QWidget *parent)
{
    return new ProjectsScreen(context.scope, parent);
}

} // namespace corvane
