#pragma once

// The offline store of one signed-in user over its LocalDatabase.
//
// Every operation exists twice: a synchronous form taking the worker's
// Connection first (to be run inside a job or a transaction of the caller,
// e.g. the sync engine's per-page transaction), and a coroutine form that runs
// it as one job (one transaction for the edits) and awaits it on the UI loop.
// Broken rules fail with ApiException; the edit's transaction then rolls back.

#include "api/api_client.h"
#include "api/api_exception.h"
#include "api/entry_list_update.h"
#include "models/project.h"
#include "models/project_rate.h"
#include "models/tag.h"
#include "models/task.h"
#include "models/time_entry.h"
#include "models/time_entry_fields.h"
#include "offline/local_database.h"
#include "offline/outbox.h"
#include "offline/record_kind.h"
#include "offline/server_changes.h"
#include "offline/store_snapshot.h"
#include "offline/tables.h"
#include "utils/clock.h"
#include "utils/time_types.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// Makes random version-4 uuids in lower-case 8-4-4-4-12 form.
using UuidSource = std::function<std::string()>;
// Gives a uniformly random index in [0, bound).
using RandomSource = std::function<std::uint32_t(std::uint32_t bound)>;

UuidSource systemUuids();
RandomSource systemRandom();

// Lifetime rule: the jobs that the coroutine forms send to the database
// worker hold this store by reference (its clock, uuid and random sources
// keep their state across calls, so they are not copied into each job). A
// store must therefore outlive every job it queued: its owner closes the
// LocalDatabase, which finishes the queued jobs and joins the worker, before
// the store is destroyed (OfflineSession::close does so). The same holds for
// its outbox and server changes, which are parts of it.
class LocalStore {
public:
    LocalStore(LocalDatabase &database, std::int64_t userId, Clock clock = systemClock(),
               UuidSource uuids = systemUuids(), RandomSource random = systemRandom());

    LocalStore(const LocalStore &) = delete;
    LocalStore &operator=(const LocalStore &) = delete;

    LocalDatabase &database() const { return m_database; }
    std::int64_t userId() const { return m_userId; }
    // The queued changes, refused changes and sync notices.
    LocalOutbox &outbox() { return m_outbox; }
    const LocalOutbox &outbox() const { return m_outbox; }
    // Applying the service's records and removing workspaces.
    ServerChanges &serverChanges() { return m_serverChanges; }
    const ServerChanges &serverChanges() const { return m_serverChanges; }

    static const std::vector<QString> &projectPalette();
    static const std::vector<QString> &tagPalette();

    // ---- meta and identity -------------------------------------------------
    std::optional<std::string> meta(Connection &db, const std::string &key) const;
    void setMeta(Connection &db, const std::string &key, const std::optional<std::string> &value) const;
    bool isReady(Connection &db, std::int64_t workspaceId) const;
    // The next local id (-1, -2, ...); run it inside the inserting transaction.
    std::int64_t nextLocalId(Connection &db) const;
    std::optional<EntryRow> entryRowById(Connection &db, std::int64_t workspaceId, std::int64_t id) const;
    // The id the record of the kind once shown as `id` shows now (its server
    // id, else its local id), following a local id to the record the service
    // answered it with; none when not known.
    std::optional<std::int64_t> currentId(Connection &db, RecordKind kind, std::int64_t workspaceId,
                                          std::int64_t id) const;
    std::optional<TimeEntry> entryModel(Connection &db, std::int64_t workspaceId, const std::string &uuid) const;

    QCoro::Task<std::optional<std::string>> meta(std::string key);
    QCoro::Task<> setMeta(std::string key, std::optional<std::string> value);
    QCoro::Task<bool> isReady(std::int64_t workspaceId);

    // ---- reads -------------------------------------------------------------
    std::vector<Project> projects(Connection &db, std::int64_t workspaceId) const;
    std::vector<Task> tasks(Connection &db, std::int64_t workspaceId, std::int64_t projectId) const;
    std::vector<Tag> tags(Connection &db, std::int64_t workspaceId) const;
    std::vector<TimeEntry> entries(Connection &db, std::int64_t workspaceId, std::optional<Instant> from,
                                   std::optional<Instant> to) const;
    std::optional<TimeEntry> runningEntry(Connection &db, std::int64_t workspaceId) const;
    // The finished entries brought up to date from the read that gave the
    // token `since`: the whole list without a token, for a token other than
    // the workspace's last read gave, or once the projects, tasks or tags changed.
    EntryListUpdate entryChanges(Connection &db, std::int64_t workspaceId, std::optional<std::uint64_t> since) const;

    QCoro::Task<std::vector<Project>> projects(std::int64_t workspaceId);
    QCoro::Task<std::vector<Task>> tasks(std::int64_t workspaceId, std::int64_t projectId);
    QCoro::Task<std::vector<Tag>> tags(std::int64_t workspaceId);
    QCoro::Task<std::vector<TimeEntry>> entries(std::int64_t workspaceId, std::optional<Instant> from = std::nullopt,
                                                std::optional<Instant> to = std::nullopt);
    QCoro::Task<std::optional<TimeEntry>> runningEntry(std::int64_t workspaceId);
    QCoro::Task<EntryListUpdate> entryChanges(std::int64_t workspaceId, std::optional<std::uint64_t> since);

    // ---- local time entries and the timer (one transaction each) ------------
    // Without an end the entry is left running.
    TimeEntry createEntry(Connection &db, std::int64_t workspaceId, const TimeEntryFields &fields) const;
    TimeEntry startTimer(Connection &db, std::int64_t workspaceId, std::optional<QString> description,
                         std::int64_t projectId, const std::vector<std::int64_t> &tagIds,
                         std::optional<std::int64_t> taskId) const;
    TimeEntry stopTimer(Connection &db, std::int64_t workspaceId, std::int64_t entryId) const;
    TimeEntry updateRunning(Connection &db, std::int64_t workspaceId, std::int64_t entryId,
                            std::optional<QString> description, std::optional<std::vector<std::int64_t>> tagIds,
                            std::optional<std::int64_t> taskId, bool updateDescription = true,
                            bool updateTask = false) const;
    // The fields must carry an end.
    TimeEntry updateEntry(Connection &db, std::int64_t workspaceId, std::int64_t entryId,
                          const TimeEntryFields &fields) const;
    void deleteEntry(Connection &db, std::int64_t workspaceId, std::int64_t entryId) const;

    QCoro::Task<TimeEntry> createEntry(std::int64_t workspaceId, TimeEntryFields fields);
    QCoro::Task<TimeEntry> startTimer(std::int64_t workspaceId, std::optional<QString> description,
                                      std::int64_t projectId, std::vector<std::int64_t> tagIds,
                                      std::optional<std::int64_t> taskId);
    QCoro::Task<TimeEntry> stopTimer(std::int64_t workspaceId, std::int64_t entryId);
    QCoro::Task<TimeEntry> updateRunning(std::int64_t workspaceId, std::int64_t entryId,
                                         std::optional<QString> description,
                                         std::optional<std::vector<std::int64_t>> tagIds,
                                         std::optional<std::int64_t> taskId, bool updateDescription = true,
                                         bool updateTask = false);
    QCoro::Task<TimeEntry> updateEntry(std::int64_t workspaceId, std::int64_t entryId, TimeEntryFields fields);
    QCoro::Task<> deleteEntry(std::int64_t workspaceId, std::int64_t entryId);

    // ---- local projects, tasks and tags -------------------------------------
    Project createProject(Connection &db, std::int64_t workspaceId, std::optional<QString> client,
                          std::optional<QString> color, QString name, const ProjectRate &rate) const;
    Project setProjectStatus(Connection &db, std::int64_t workspaceId, std::int64_t projectId, bool completed) const;
    Task createTask(Connection &db, std::int64_t workspaceId, std::int64_t projectId, QString name) const;
    Tag createTag(Connection &db, std::int64_t workspaceId, std::optional<QString> color, QString name) const;
    void forgetById(Connection &db, std::int64_t workspaceId, RecordKind kind, std::int64_t id) const;
    std::optional<std::int64_t> serverIdOf(Connection &db, std::int64_t workspaceId, RecordKind kind,
                                           std::int64_t id) const;

    QCoro::Task<Project> createProject(std::int64_t workspaceId, std::optional<QString> client,
                                       std::optional<QString> color, QString name, ProjectRate rate);
    QCoro::Task<Project> setProjectStatus(std::int64_t workspaceId, std::int64_t projectId, bool completed);
    QCoro::Task<Task> createTask(std::int64_t workspaceId, std::int64_t projectId, QString name);
    QCoro::Task<Tag> createTag(std::int64_t workspaceId, std::optional<QString> color, QString name);
    QCoro::Task<> forgetById(std::int64_t workspaceId, RecordKind kind, std::int64_t id);
    QCoro::Task<std::optional<std::int64_t>> serverIdOf(std::int64_t workspaceId, RecordKind kind, std::int64_t id);

    // ---- retry and discard ---------------------------------------------------
    void retry(Connection &db, std::int64_t seq, bool allowOverlap = false) const;
    void discard(Connection &db, std::int64_t workspaceId, std::int64_t seq) const;

    QCoro::Task<> retry(std::int64_t seq, bool allowOverlap = false);
    QCoro::Task<> discard(std::int64_t workspaceId, std::int64_t seq);

    static ApiException notFound(const QString &message);
    static ApiException projectNotFound();
    static ApiException invalid(const QString &message);
    // Trimmed; none for none or an empty result.
    static std::optional<QString> clean(const std::optional<QString> &text);

private:
    std::int64_t now() const { return m_clock(); }
    const ProjectRow &projectForNewTime(StoreSnapshot &snapshot, std::int64_t projectId,
                                        const std::optional<std::string> &currentProjectUuid) const;
    const TaskRow *taskIn(StoreSnapshot &snapshot, const ProjectRow &project, std::optional<std::int64_t> taskId) const;
    std::vector<std::string> tagUuids(StoreSnapshot &snapshot, const std::vector<std::int64_t> &tagIds) const;
    void queueEntry(Connection &db, std::int64_t workspaceId, const std::string &uuid,
                    std::optional<OverlapCheck> overlap) const;
    // The same with the row just written (saves reading it back).
    void queueEntry(Connection &db, std::int64_t workspaceId, const EntryRow &row,
                    std::optional<OverlapCheck> overlap) const;
    // The timer's entry after an edit; not found when no read shows it.
    TimeEntry runningModel(Connection &db, std::int64_t workspaceId, const std::string &uuid) const;
    void markDependants(Connection &db, const std::string &uuid, const std::string &kind,
                        const std::string &name) const;

    LocalDatabase &m_database;
    std::int64_t m_userId;
    Clock m_clock;
    UuidSource m_uuids;
    RandomSource m_random;
    LocalOutbox m_outbox;
    ServerChanges m_serverChanges;
};

} // namespace corvane
