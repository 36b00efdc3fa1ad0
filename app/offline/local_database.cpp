/*
 * Implements a single-thread job queue and the lazily opened offline database that runs on it.
 * Worker runs posted closures in FIFO order on its own thread until closed. LocalDatabase opens
 * the Connection inside the first job: it creates the schema on a fresh file and feeds row changes
 * into the entry change log. It turns DatabaseErrors into storage exceptions, with a count of
 * unsynced changes when the file is damaged.
 */
#include "offline/local_database.h"

#include "offline/local_storage_exception.h"
#include "offline/tables.h"

#include <QDebug>

namespace corvane {

// m_thread is declared last, so the mutex, condition variable, queue and flag exist before loop
// starts using them.
Worker::Worker() : m_thread([this] { loop(); }) {}

Worker::~Worker()
{
    close();
}

bool Worker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        // Once close has begun, nothing more is queued, so the drain in loop ends.
        if (m_closing)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void Worker::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    // A job that calls close on its own worker only sets the flag; joining its own thread would
    // deadlock.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void Worker::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closing || !m_jobs.empty(); });
            // Woken with an empty queue can only mean closing, so queued jobs are all run before
            // the thread ends.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs outside the lock, so jobs can be posted while it runs.
        job();
    }
}

bool Worker::nothingQueued()
{
    std::lock_guard lock(m_mutex);
    // Called from inside a job, this sees only jobs posted after that job began.
    return m_jobs.empty();
}

// What the page cache may keep between bursts of work: a sync's pages or a
// read of every entry would otherwise stay held while nothing runs.
constexpr int kIdleCacheBytes = 256 * 1024;

LocalDatabase::LocalDatabase(std::string path, Connection::StatementHook hook)
    : m_path(std::move(path)), m_hook(std::move(hook))
{
}

void LocalDatabase::releaseIdleCache()
{
    // No connection exists when opening failed, since connection() keeps it only after openSteps
    // succeeds.
    if (m_connection)
        m_connection->releaseCacheAbove(kIdleCacheBytes);
}

LocalDatabase::~LocalDatabase()
{
    close();
}

const std::vector<SchemaEntity> &LocalDatabase::allSchemaEntities()
{
    // openSteps creates the tables in this order, before the indexes.
    static const std::vector<SchemaEntity> entities = {
        {LocalProjectsTable::name, Projects::createSql()}, {LocalTasksTable::name, Tasks::createSql()},
        {LocalTagsTable::name, Tags::createSql()},         {LocalEntriesTable::name, Entries::createSql()},
        {OutboxTable::name, Outbox::createSql()},          {MetaTable::name, Meta::createSql()},
        {NoticesTable::name, Notices::createSql()},
    };
    return entities;
}

const std::vector<std::string> &LocalDatabase::indexStatements()
{
    static const std::vector<std::string> statements = {
        "CREATE INDEX entries_by_start ON local_entries (workspace_id, started_at)",
        "CREATE INDEX outbox_by_uuid ON outbox (uuid)",
    };
    return statements;
}

std::exception_ptr LocalDatabase::storageFailure(const DatabaseError &error) const
{
    // A damaged file may still hold readable changes that have not synced;
    // the message says what moving it aside would lose. What it counts is
    // only what could be read: rows on damaged pages may not count.
    std::optional<std::int64_t> waiting;
    // Counting is tried only for a damaged file; if it fails too, `waiting` stays empty and the
    // exception carries no count.
    if (error.fault() == StorageFault::damaged && m_connection) {
        try {
            waiting = m_connection->scalar("SELECT count(*) FROM outbox").value_or(0);
        } catch (const DatabaseError &counting) {
            qDebug() << "LocalDatabase::storageFailure: the waiting changes can't be counted:" << counting.what();
        }
    }
    return std::make_exception_ptr(LocalStorageException::fromDatabase(error, QString::fromStdString(m_path), waiting));
}

Connection &LocalDatabase::connection()
{
    // If openSteps throws, `c` is discarded and the next job tries to open the file again. The
    // statement hook is set first, so opening statements can fail through it too. Cursors are
    // dropped because they describe reads made on an earlier connection.
    if (!m_connection) {
        auto c = std::make_unique<Connection>(m_path);
        c->setStatementHook(m_hook);
        openSteps(*c);
        m_entryChanges.forgetReaders();
        c->setRowHook([this](std::string_view table, std::int64_t rowid) { m_entryChanges.rowChanged(table, rowid); });
        m_connection = std::move(c);
    }
    return *m_connection;
}

void LocalDatabase::openSteps(Connection &c)
{
    // A new SQLite file has user_version 0. Version 1 is written at the end of the creating
    // transaction, so any other version throws and the connection is not kept.
    const auto version = c.scalar("PRAGMA user_version").value_or(0);
    if (version == 0) {
        // One transaction, so a crash part-way leaves a file that is created afresh.
        c.transaction([&] {
            for (const auto &entity : allSchemaEntities())
                c.execute(entity.createSql);
            for (const auto &statement : indexStatements())
                c.execute(statement);
            c.execute("PRAGMA user_version = 1");
        });
    } else if (version != kSchemaVersion) {
        throw DatabaseError("the offline database has schema version " + std::to_string(version) + ", expected " +
                            std::to_string(kSchemaVersion));
    }
    c.scalarText("PRAGMA journal_mode = WAL");
    c.execute("PRAGMA synchronous = FULL");
}

void LocalDatabase::close()
{
    // The connection is reset on the worker, its owning thread, after every queued job; the final
    // reset runs only after the worker has ended.
    m_worker.post([this] { m_connection.reset(); });
    m_worker.close();
    m_connection.reset();
}

} // namespace corvane
