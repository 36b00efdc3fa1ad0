#include "offline/connection.h"

#include <sqlite3.h>

namespace corvane {

const std::string Connection::beginSql = "BEGIN IMMEDIATE";
const std::string Connection::commitSql = "COMMIT";

Connection::Connection(const std::string &path)
{
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("cannot open " + path + ": " + message, rc);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection()
{
    for (auto &[sql, statement] : cache_)
        sqlite3_finalize(statement);
    sqlite3_close(db_);
}

void Connection::fail(const std::string &what) const
{
    throw DatabaseError(what + ": " + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

void Connection::checkThread() const
{
    if (std::this_thread::get_id() != owner_)
        throw std::logic_error("a database statement ran outside the database worker");
}

std::pair<const std::string *, sqlite3_stmt *> Connection::prepared(const std::string &sql)
{
    checkThread();
    auto found = cache_.find(sql);
    if (found != cache_.end())
        return {&found->first, found->second};
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        != SQLITE_OK)
        fail("cannot prepare \"" + sql + "\"");
    const auto inserted = cache_.emplace(sql, statement).first;
    return {&inserted->first, statement};
}

std::pair<const std::string *, sqlite3_stmt *> Connection::preparedStable(const std::string &sql)
{
    checkThread();
    auto found = byAddress_.find(&sql);
    if (found != byAddress_.end())
        return found->second;
    const auto entry = prepared(sql);
    byAddress_.emplace(&sql, entry);
    return entry;
}

void Connection::beforeStatement(const std::string &sql)
{
    if (hook_)
        hook_(sql);
}

void Connection::rollback()
{
    if (sqlite3_get_autocommit(db_))
        return;
    char *error = nullptr;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, &error);
    sqlite3_free(error);
}

int Connection::changes() const
{
    return sqlite3_changes(db_);
}

std::int64_t Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(db_);
}

Query::Query(Connection &connection, const std::string &sql)
    : connection_(connection), entry_(connection.prepared(sql)), statement_(entry_.second), sql_(*entry_.first)
{
}

Query::Query(Connection &connection, const std::string &sql, StableText)
    : connection_(connection), entry_(connection.preparedStable(sql)), statement_(entry_.second), sql_(*entry_.first)
{
}

Query::~Query()
{
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

namespace {

void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK)
        throw DatabaseError(std::string("cannot bind: ") + sqlite3_errmsg(db), rc);
}

} // namespace

Query &Query::bind(int index, std::int64_t value)
{
    check(connection_.db_, sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Query &Query::bind(int index, std::string_view value)
{
    check(connection_.db_, sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                               SQLITE_UTF8));
    return *this;
}

Query &Query::bindStatic(int index, const std::string &value)
{
    check(connection_.db_, sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_STATIC,
                                               SQLITE_UTF8));
    return *this;
}

Query &Query::bind(int index, std::nullptr_t)
{
    check(connection_.db_, sqlite3_bind_null(statement_, index));
    return *this;
}

Query &Query::bind(int index, const SqlValue &value)
{
    if (const auto *i = std::get_if<std::int64_t>(&value))
        return bind(index, *i);
    if (const auto *s = std::get_if<std::string>(&value))
        return bind(index, std::string_view(*s));
    return bind(index, nullptr);
}

Query &Query::bind(int index, const std::optional<std::int64_t> &value)
{
    return value ? bind(index, *value) : bind(index, nullptr);
}

Query &Query::bind(int index, const std::optional<std::string> &value)
{
    return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

bool Query::next()
{
    if (done_)
        return false;
    if (!started_) {
        connection_.beforeStatement(sql_);
        started_ = true;
    }
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    done_ = true;
    if (rc != SQLITE_DONE)
        connection_.fail("\"" + sql_ + "\" failed");
    return false;
}

void Query::run()
{
    while (next()) {
    }
}

bool Query::isNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Query::integer(int column) const
{
    if (isNull(column))
        throw DatabaseError("column " + std::to_string(column) + " of \"" + sql_ + "\" is NULL");
    return sqlite3_column_int64(statement_, column);
}

std::string Query::text(int column) const
{
    if (isNull(column))
        throw DatabaseError("column " + std::to_string(column) + " of \"" + sql_ + "\" is NULL");
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement_, column));
    return std::string(data, std::size_t(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::int64_t> Query::optionalInteger(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return sqlite3_column_int64(statement_, column);
}

std::optional<std::string> Query::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

} // namespace corvane
