#pragma once

// Pieces the time tracker's card and the time entry dialog share.

#include "models/project.h"
#include "models/tag.h"
#include "models/task.h"
#include "utils/clock.h"
#include "utils/time_types.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QMenu;

namespace corvane {

class WorkspaceScope;

// Follows a view's chosen tags and task made offline (local ids are
// negative) to the service's ids once they have synced and the scope lists
// them so, so that the view shows, and sends, what the scope lists. Held by
// the view (the timer card, the entry form), over its own members.
class ChoiceFollower {
public:
    // `followed` runs after a lookup has replaced ids; `where` names the view in the log.
    ChoiceFollower(QObject *view, std::vector<std::int64_t> &tagIds, std::optional<TaskRef> &task,
                   const std::optional<Project> &project, std::function<void()> followed, const char *where);

    // Looks up the chosen ids the scope no longer lists; while a lookup runs,
    // once it ends (a pick or a sync meanwhile may have brought others).
    void follow(QPointer<WorkspaceScope> scope);

private:
    struct Unlisted {
        std::vector<std::int64_t> tagIds;
        std::optional<std::int64_t> taskId;
    };
    QCoro::Task<> run(QPointer<WorkspaceScope> scope, Unlisted ids);

    QPointer<QObject> m_view;
    std::vector<std::int64_t> &m_tagIds;
    std::optional<TaskRef> &m_task;
    const std::optional<Project> &m_project;
    std::function<void()> m_followed;
    const char *m_where;
    bool m_running = false;
    bool m_again = false;
};

// Creating from a picker through a scope that may have closed meanwhile.
QCoro::Task<Task> createTaskIn(QPointer<WorkspaceScope> scope, std::int64_t projectId, QString name);
QCoro::Task<Tag> createTagIn(QPointer<WorkspaceScope> scope, QString name);
// The scope, or a logic error once it has gone.
WorkspaceScope &liveScope(const QPointer<WorkspaceScope> &scope);

// The pickers of an entry's fields. Each gives none when dismissed or when
// `context` has closed meanwhile.
// A task of the project (its list loaded first); the inner none is "No task".
QCoro::Task<std::optional<std::optional<TaskRef>>> pickEntryTask(QWidget *context, QPointer<WorkspaceScope> scope,
                                                                 std::int64_t projectId,
                                                                 std::optional<std::int64_t> selectedId);
QCoro::Task<std::optional<std::vector<std::int64_t>>> pickEntryTags(QWidget *context, QPointer<WorkspaceScope> scope,
                                                                    std::vector<std::int64_t> selectedIds);
// A date from 1 January 2020 to the clock's tomorrow.
QCoro::Task<std::optional<QDate>> pickEntryDate(QWidget *context, Clock clock, QDate initial);
QCoro::Task<std::optional<QTime>> pickEntryTime(QWidget *context, QTime initial);

// An entry's date and its start and end times of day, as typed.
struct TypedEntryTimes {
    QDate date;
    QTime start;
    QTime end;
};
enum class EntryTimePart { date, start, end };
// What the date and time pickers give their choice to.
struct EntryTimeSetters {
    std::function<void(QDate)> setDate;
    std::function<void(QTime)> setStart;
    std::function<void(QTime)> setEnd;
};
// Opens the picker of `part` over `context` at its value in `times` and gives
// the choice to the part's setter, unless it is dismissed or `context` has
// closed meanwhile.
QCoro::Task<> pickEntryTimePart(QWidget *context, Clock clock, TypedEntryTimes times, EntryTimePart part,
                                EntryTimeSetters setters);

// Takes a rebuilt view out of its window at once and deletes it once the
// event that may have sent it here has finished.
void retire(QWidget *widget);

// A menu of projects, each shown as its colour dot, name and distinct client;
// `starredId` gets a star after its name. Choosing one calls `onChoose`.
QMenu *projectMenu(const std::vector<Project> &projects, std::optional<std::int64_t> starredId,
                   std::function<void(const Project &)> onChoose, QWidget *parent);

} // namespace corvane
