/*
 * Shared pieces for the time entry views. ChoiceFollower replaces a view's negative (offline) tag
 * and task ids with the ids the sync feed reports once they are no longer listed locally. The
 * create helpers and pickers go through a guarded scope pointer. Each picker returns none when
 * dismissed or when its context has closed while it was awaited. Also provides retire() for views
 * that are being rebuilt and a project menu.
 */
#include "screens/entry/entry_pickers.h"

#include "api/api_exception.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/user_time.h"
#include "widgets/date_pickers.h"
#include "widgets/hex_colour.h"
#include "widgets/pickers.h"
#include "widgets/project_label.h"
#include "widgets/shown_text.h"
#include "widgets/time_picker.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace corvane {

namespace {

// A 16×16 transparent icon with an 8 px antialiased dot, centred from 4 to 12, filled with the
// project's hex colour.
QIcon dotIcon(const QString &hex)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colorFromHex(hex));
    p.drawEllipse(QRectF(4, 4, 8, 8));
    return QIcon(pixmap);
}

} // namespace

ChoiceFollower::ChoiceFollower(QObject *view, std::vector<std::int64_t> &tagIds, std::optional<TaskRef> &task,
                               const std::optional<Project> &project, std::function<void()> followed, const char *where)
    : m_view(view), m_tagIds(tagIds), m_task(task), m_project(project), m_followed(std::move(followed)), m_where(where)
{
}

void ChoiceFollower::follow(QPointer<WorkspaceScope> scope)
{
    // A second lookup would write the same referenced members, so the request is queued and run()
    // follows again once it ends.
    if (m_running) {
        m_again = true;
        return;
    }
    if (!scope || !scope->syncFeed())
        return;
    Unlisted ids;
    for (const std::int64_t id : m_tagIds) {
        // Only local (negative) ids need a lookup, and only once the scope no longer lists a tag
        // under that id.
        if (id < 0 && !scope->tagById(id))
            ids.tagIds.push_back(id);
    }
    // A task counts once its project's list is loaded.
    if (m_task && m_task->id < 0 && m_project && scope->hasLoadedTasks(m_project->id)) {
        const SharedList<Task> tasks = scope->tasksFor(m_project->id);
        if (std::none_of(tasks->begin(), tasks->end(), [&](const Task &t) { return t.id == m_task->id; }))
            ids.taskId = m_task->id;
    }
    // Nothing unlisted: no lookup starts and m_running stays false.
    if (ids.tagIds.empty() && !ids.taskId)
        return;
    // Set before spawning, so any follow() arriving while run() is suspended is queued through
    // m_again.
    m_running = true;
    spawn(run(std::move(scope), std::move(ids)));
}

// Looks up each unlisted id in the feed, then rewrites the view's current choice with the ids
// found and calls `followed`.
QCoro::Task<> ChoiceFollower::run(QPointer<WorkspaceScope> scope, Unlisted ids)
{
    // The view owns this follower: both are there while it is.
    const QPointer<QObject> view = m_view;
    // Copied into the frame, because members cannot be read after a suspension unless the view is
    // known to still exist.
    const char *where = m_where;
    // Guarded: the scope's feed goes with its session.
    QPointer<SyncFeed> feed = scope->syncFeed();
    const std::int64_t workspaceId = scope->workspace().id;
    std::vector<std::pair<std::int64_t, std::int64_t>> tagsNow;
    std::optional<std::int64_t> taskNow;
    try {
        for (const std::int64_t id : ids.tagIds) {
            // Stops asking once the feed or the view has gone; the results gathered so far are
            // still applied.
            if (!feed || !view)
                break;
            auto asking = feed->currentId(RecordKind::tag, workspaceId, id);
            const std::optional<std::int64_t> found = co_await std::move(asking);
            // A tag the feed has no current id for keeps its local id.
            if (found)
                tagsNow.emplace_back(id, *found);
        }
        if (ids.taskId && feed && view) {
            auto asking = feed->currentId(RecordKind::task, workspaceId, *ids.taskId);
            taskNow = co_await std::move(asking);
        }
    } catch (...) {
        // Any failure is only logged; the results found before it still apply.
        logIgnoredFailure(where);
    }
    // The follower goes with the view, so no member may be touched once the view has gone.
    if (!view)
        co_return;
    // Cleared before the callback and the re-follow, so the follow() below starts a run instead of
    // only setting m_again.
    m_running = false;
    // Applied to the choice as it stands now: a pick made meanwhile stays.
    std::vector<std::int64_t> tagIds;
    // Maps each chosen id through the lookup results and drops duplicates; for example, with a
    // choice of [-3, 7] where -3 is now 7, the result is [7].
    for (const std::int64_t id : m_tagIds) {
        std::int64_t now = id;
        for (const auto &[before, after] : tagsNow) {
            if (before == id)
                now = after;
        }
        if (std::find(tagIds.begin(), tagIds.end(), now) == tagIds.end())
            tagIds.push_back(now);
    }
    m_tagIds = std::move(tagIds);
    // Replaced only if the chosen task is still the one that was looked up, so a task picked
    // meanwhile is kept.
    if (taskNow && m_task && m_task->id == *ids.taskId)
        m_task->id = *taskNow;
    if (m_followed)
        m_followed();
    // Runs the follow() that was queued while this lookup ran, against the same scope.
    if (std::exchange(m_again, false))
        follow(scope);
}

WorkspaceScope &liveScope(const QPointer<WorkspaceScope> &scope)
{
    if (!scope)
        throw std::logic_error("The workspace has closed");
    return *scope;
}

// liveScope throws before any request is made if the workspace has already closed.
QCoro::Task<Task> createTaskIn(QPointer<WorkspaceScope> scope, std::int64_t projectId, QString name)
{
    Task task = co_await liveScope(scope).createTask(projectId, std::move(name));
    co_return task;
}

QCoro::Task<Tag> createTagIn(QPointer<WorkspaceScope> scope, QString name)
{
    Tag tag = co_await liveScope(scope).createTag(std::move(name));
    co_return tag;
}

// The result has three outcomes: an outer none for dismissed or closed, an inner none for "No
// task", or a task reference.
QCoro::Task<std::optional<std::optional<TaskRef>>> pickEntryTask(QWidget *context, QPointer<WorkspaceScope> scope,
                                                                 std::int64_t projectId,
                                                                 std::optional<std::int64_t> selectedId)
{
    const QPointer<QWidget> view(context);
    // Loading the tasks can take long enough for the view to be hidden or the scope to close, so
    // both are checked again before the picker opens.
    co_await liveScope(scope).ensureTasks(projectId);
    if (!view || !view->isVisible() || !scope)
        co_return std::nullopt;
    // The guarded pointer is captured, so creating a task after the workspace has closed throws
    // instead of touching a destroyed scope.
    auto create = [scope, projectId](QString name) { return createTaskIn(scope, projectId, std::move(name)); };
    const std::optional<TaskChoice> choice =
        co_await showTaskPicker(view.data(), create, selectedId, scope->activeTasksFor(projectId));
    if (!view || !choice)
        co_return std::nullopt;
    std::optional<TaskRef> task;
    if (choice->task)
        task = TaskRef::of(*choice->task);
    co_return task;
}

QCoro::Task<std::optional<std::vector<std::int64_t>>> pickEntryTags(QWidget *context, QPointer<WorkspaceScope> scope,
                                                                    std::vector<std::int64_t> selectedIds)
{
    const QPointer<QWidget> view(context);
    // A copy of the tags as they are when the picker opens.
    std::vector<Tag> tags = *liveScope(scope).tags();
    auto create = [scope](QString name) { return createTagIn(scope, std::move(name)); };
    std::optional<std::vector<std::int64_t>> chosen =
        co_await showTagPicker(context, create, std::move(selectedIds), std::move(tags));
    if (!view)
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<std::optional<QDate>> pickEntryDate(QWidget *context, Clock clock, QDate initial)
{
    const QPointer<QWidget> view(context);
    const std::optional<QDate> chosen =
        co_await showAppDatePicker(context, initial, QDate(2020, 1, 1), userNowBy(clock).addDays(1).date());
    if (!view)
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<std::optional<QTime>> pickEntryTime(QWidget *context, QTime initial)
{
    const QPointer<QWidget> view(context);
    const std::optional<QTime> chosen = co_await showAppTimePicker(context, initial);
    if (!view)
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<> pickEntryTimePart(QWidget *context, Clock clock, TypedEntryTimes times, EntryTimePart part,
                                EntryTimeSetters setters)
{
    // A date choice goes to setDate; otherwise the part selects which time is shown first and
    // which setter receives the result.
    if (part == EntryTimePart::date) {
        const std::optional<QDate> date = co_await pickEntryDate(context, std::move(clock), times.date);
        if (date)
            setters.setDate(*date);
        co_return;
    }
    const bool start = part == EntryTimePart::start;
    const std::optional<QTime> time = co_await pickEntryTime(context, start ? times.start : times.end);
    if (!time)
        co_return;
    if (start)
        setters.setStart(*time);
    else
        setters.setEnd(*time);
}

void retire(QWidget *widget)
{
    // Left with its parent: under the application's style sheet a new parent
    // re-polishes every widget of the view. Nameless, so lookups by name find
    // only the new view.
    widget->hide();
    widget->setObjectName(QString());
    // findChildren searches recursively by default, so nested children lose their names too.
    for (QObject *child : widget->findChildren<QObject *>())
        child->setObjectName(QString());
    widget->deleteLater();
}

// The widest a project's entry in the project menu is, before its icon and padding.
constexpr int kProjectMenuText = 320;

QMenu *projectMenu(const std::vector<Project> &projects, std::optional<std::int64_t> starredId,
                   std::function<void(const Project &)> onChoose, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("projectMenu"));
    // The menu deletes itself once it is closed, so the caller does not have to free it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QFontMetrics metrics(menu->font());
    for (const Project &project : projects) {
        QString text = project.name;
        if (const auto client = distinctClient(project.name, project.client))
            text += QStringLiteral("  ·  ") + *client;
        if (starredId && *starredId == project.id)
            text += QStringLiteral("  ★");
        // The visible text is fitted to kProjectMenuText by menuEntryText, and the full text is
        // kept in the tooltip.
        QAction *action = menu->addAction(dotIcon(project.color), menuEntryText(metrics, text, kProjectMenuText));
        action->setToolTip(toolTipText(text));
        action->setData(QVariant::fromValue<qlonglong>(project.id));
        // The project is captured by value, so the handler does not depend on the lifetime of the
        // vector it came from.
        QObject::connect(action, &QAction::triggered, menu, [onChoose, project] { onChoose(project); });
    }
    return menu;
}

} // namespace corvane
