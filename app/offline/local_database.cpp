#include "offline/local_database.h"

#include "offline/tables.h"

namespace corvane {

Worker::Worker() : thread_([this] { loop(); }) {}

Worker::~Worker()
{
    close();
}

bool Worker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        if (closing_)
            return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void Worker::close()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void Worker::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

LocalDatabase::LocalDatabase(std::string path, Connection::StatementHook hook)
    : path_(std::move(path)), hook_(std::move(hook))
{
}

LocalDatabase::~LocalDatabase()
{
    close();
}

const std::vector<SchemaEntity> &LocalDatabase::allSchemaEntities()
{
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

Connection &LocalDatabase::connection()
{
    if (!connection_) {
        auto c = std::make_unique<Connection>(path_);
        c->setStatementHook(hook_);
        openSteps(*c);
        connection_ = std::move(c);
    }
    return *connection_;
}

void LocalDatabase::openSteps(Connection &c)
{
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
    } else if (version != schemaVersion) {
        throw DatabaseError("the offline database has schema version " + std::to_string(version) + ", expected "
                            + std::to_string(schemaVersion));
    }
    c.scalarText("PRAGMA journal_mode = WAL");
    c.execute("PRAGMA synchronous = FULL");
}

void LocalDatabase::close()
{
    worker_.post([this] { connection_.reset(); });
    worker_.close();
    connection_.reset();
}

} // namespace corvane
