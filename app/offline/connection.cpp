/*
 * Wraps one SQLite database for the thread that owns it. Connection opens the file, caches
 * prepared statements by SQL text (or by the address of a long-lived string), classifies failures
 * as a StorageFault and reports changed rows through a hook. Query borrows a cached statement,
 * binds parameters, steps it and reads columns. Its destructor resets the statement and clears its
 * bindings, so the next Query on the same SQL starts fresh. Preparing, setting the row hook and
 * releasing cache first check the calling thread.
 */
#include "offline/connection.h"

#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

#include <cerrno>

namespace corvane {

StorageFault storageFaultOf(int code, int systemErrno)
{
    // Masking to the low byte turns an extended code into its primary one, so every extended I/O
    // code lands in the SQLITE_IOERR case.
    switch (code & 0xff) {
    case SQLITE_FULL:
        return StorageFault::full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return StorageFault::readOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StorageFault::damaged;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        // SQLite keeps the system error only for these two; for the others it may be stale.
        if (systemErrno == ENOSPC || systemErrno == EDQUOT)
            return StorageFault::full;
        if (systemErrno == EACCES || systemErrno == EPERM || systemErrno == EROFS)
            return StorageFault::readOnly;
        // No errno matched, so the I/O and cannot-open faults stay apart.
        return (code & 0xff) == SQLITE_IOERR ? StorageFault::io : StorageFault::cannotOpen;
    default:
        return StorageFault::other;
    }
}

namespace {

// The fault of the database at `path`. A file that may not be created is
// retried read-only, and that retry's "no such file" is what SQLite keeps:
// a folder that cannot be written is then the cause (root, to whom
// permission bits mean nothing, meets an immutable or read-only mounted one).
StorageFault faultAt(const std::string &path, int code, int systemErrno)
{
    // Only cannotOpen is looked at further.
    const StorageFault fault = storageFaultOf(code, systemErrno);
    if (fault != StorageFault::cannotOpen)
        return fault;
    const QFileInfo folder(QFileInfo(QString::fromStdString(path)).absolutePath());
    // Example: a database in an existing folder that cannot be written turns cannotOpen into
    // readOnly, while a missing folder stays cannotOpen.
    return folder.isDir() && !folder.isWritable() ? StorageFault::readOnly : fault;
}

} // namespace

// IMMEDIATE takes the write lock when the transaction begins rather than at its first write.
const std::string Connection::kBeginSql = "BEGIN IMMEDIATE";
const std::string Connection::kCommitSql = "COMMIT";

Connection::Connection(const std::string &path) : m_path(path)
{
    // NOMUTEX opens the connection without its own mutex, so every use must stay on one thread.
    const int rc =
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still leave a handle holding the message and errno. Without one, only
        // the code's text is known. The handle is closed here because the destructor does not run
        // when a constructor throws.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        const int systemErrno = m_db ? sqlite3_system_errno(m_db) : 0;
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError("cannot open " + path + ": " + message, rc, faultAt(path, rc, systemErrno));
    }
    // Errors after opening carry extended codes, which storageFaultOf masks back to primary ones.
    sqlite3_extended_result_codes(m_db, 1);
}

Connection::~Connection()
{
    // Cached statements are finalized first, since sqlite3_close refuses to close while statements
    // remain.
    for (auto &[sql, statement] : m_cache)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void Connection::setRowHook(RowHook hook)
{
    checkThread();
    m_rowHook = std::move(hook);
    // An empty hook unregisters the callback instead of leaving SQLite to call an empty function.
    if (!m_rowHook) {
        sqlite3_update_hook(m_db, nullptr, nullptr);
        return;
    }
    // The callback captures nothing, so it converts to a C function pointer; `this` travels as the
    // context and the table name and rowid reach m_rowHook.
    sqlite3_update_hook(
        m_db,
        [](void *self, int, const char *, const char *table, sqlite3_int64 rowid) {
            static_cast<Connection *>(self)->m_rowHook(table, rowid);
        },
        this);
}

void Connection::releaseCacheAbove(int keepBytes)
{
    checkThread();
    int used = 0;
    int highest = 0;
    // Example: with keepBytes at 1 MiB and 3 MiB of cache in use, the unused cache pages are
    // released; at 512 KiB nothing happens.
    if (sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) == SQLITE_OK && used > keepBytes)
        sqlite3_db_release_memory(m_db);
}

void Connection::fail(const std::string &what) const
{
    const int code = sqlite3_extended_errcode(m_db);
    // The extended code and the current errno are passed so the fault can be classified.
    throw DatabaseError(what + ": " + sqlite3_errmsg(m_db), code, faultAt(m_path, code, sqlite3_system_errno(m_db)));
}

void Connection::checkThread() const
{
    // m_owner is the thread allowed to use this connection.
    if (std::this_thread::get_id() != m_owner)
        throw std::logic_error("a database statement ran outside the database worker");
}

std::pair<const std::string *, sqlite3_stmt *> Connection::prepared(const std::string &sql)
{
    checkThread();
    // Cached statements are keyed by their full SQL text, and the returned pointer refers to the
    // stored key, which Query keeps as its text.
    auto found = m_cache.find(sql);
    if (found != m_cache.end())
        return {&found->first, found->second};
    sqlite3_stmt *statement = nullptr;
    // PERSISTENT marks the statement as long-lived. On failure fail() throws, so nothing is
    // cached.
    if (sqlite3_prepare_v3(m_db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK)
        fail("cannot prepare \"" + sql + "\"");
    const auto inserted = m_cache.emplace(sql, statement).first;
    return {&inserted->first, statement};
}

std::pair<const std::string *, sqlite3_stmt *> Connection::preparedStable(const std::string &sql)
{
    checkThread();
    // Looking up by address skips comparing the text. The string must stay alive at that address
    // and keep the same text for as long as the connection lasts.
    auto found = m_byAddress.find(&sql);
    if (found != m_byAddress.end())
        return found->second;
    const auto entry = prepared(sql);
    m_byAddress.emplace(&sql, entry);
    return entry;
}

void Connection::beforeStatement(const std::string &sql)
{
    // Called once per run of a statement, before its first step.
    if (m_hook)
        m_hook(sql);
}

void Connection::rollback()
{
    // In autocommit mode no transaction is open, so there is nothing to roll back. Any error text
    // is freed and ignored.
    if (sqlite3_get_autocommit(m_db))
        return;
    char *error = nullptr;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, &error);
    sqlite3_free(error);
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

std::int64_t Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

Query::Query(Connection &connection, const std::string &sql)
    : m_connection(connection), m_entry(connection.prepared(sql)), m_statement(m_entry.second), m_sql(*m_entry.first)
{
}

Query::Query(Connection &connection, const std::string &sql, StableText)
    : m_connection(connection), m_entry(connection.preparedStable(sql)), m_statement(m_entry.second),
      m_sql(*m_entry.first)
{
}

Query::~Query()
{
    // The statement stays in the cache, so it is reset and its bindings cleared for the next Query
    // using it.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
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
    check(m_connection.m_db, sqlite3_bind_int64(m_statement, index, value));
    return *this;
}

Query &Query::bind(int index, std::string_view value)
{
    check(m_connection.m_db,
          sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Query &Query::bindStatic(int index, const std::string &value)
{
    // SQLITE_STATIC uses the caller's bytes without copying, so `value` must stay alive and
    // unchanged until the statement is reset or rebound.
    check(m_connection.m_db,
          sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
    return *this;
}

Query &Query::bind(int index, std::nullptr_t)
{
    check(m_connection.m_db, sqlite3_bind_null(m_statement, index));
    return *this;
}

Query &Query::bind(int index, const SqlValue &value)
{
    // An integer or a string binds as itself; any other alternative binds NULL.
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
    if (m_done)
        return false;
    // The statement hook fires once per run, not once per row; reset() arms it again.
    if (!m_started) {
        m_connection.beforeStatement(m_sql);
        m_started = true;
    }
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    // After the last row or an error, further calls return false without stepping; an error throws
    // through fail().
    m_done = true;
    if (rc != SQLITE_DONE)
        m_connection.fail("\"" + m_sql + "\" failed");
    return false;
}

void Query::run()
{
    // Steps to the end and discards rows; used for statements whose result is not read.
    while (next()) {
    }
}

void Query::reset()
{
    // Bindings survive a reset, so a query can run again with the same parameters or be rebound.
    sqlite3_reset(m_statement);
    m_started = false;
    m_done = false;
}

bool Query::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t Query::integer(int column) const
{
    // A NULL in a column read as required throws instead of reading as 0.
    if (isNull(column))
        throw DatabaseError("column " + std::to_string(column) + " of \"" + m_sql + "\" is NULL");
    return sqlite3_column_int64(m_statement, column);
}

std::string Query::text(int column) const
{
    if (isNull(column))
        throw DatabaseError("column " + std::to_string(column) + " of \"" + m_sql + "\" is NULL");
    // sqlite3_column_text is called before sqlite3_column_bytes so the length matches the
    // converted text, and taking that length keeps any embedded NUL bytes.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return std::string(data, std::size_t(sqlite3_column_bytes(m_statement, column)));
}

std::optional<std::int64_t> Query::optionalInteger(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return sqlite3_column_int64(m_statement, column);
}

std::optional<std::string> Query::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

} // namespace corvane
