#pragma once

// One SQLite connection, used only on the thread that opened it (the database
// worker): a statement prepared on any other thread fails. Statements
// are prepared once per SQL text and cached; SQL text comes only from literals
// (or is generated from the column lists), and every value is bound.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane {

// What a database failure means for the data on this computer.
enum class StorageFault {
    // The disk has no room left.
    full,
    // The folder or the file may not be written.
    readOnly,
    // The file cannot be opened (missing folder, a folder in its place, ...).
    cannotOpen,
    // The file is not a database, or its pages are corrupt.
    damaged,
    // The disk failed to read or write.
    io,
    // Anything else: a lock held elsewhere, a broken rule of the schema, ...
    other,
};

// The fault of SQLite's (extended) result code; `systemErrno` is the error
// of the failed system call, read for I/O and open failures only.
StorageFault storageFaultOf(int code, int systemErrno);

// A failure reported by SQLite (or injected by a statement hook).
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string &message, int code = 1)
        : DatabaseError(message, code, storageFaultOf(code, 0))
    {
    }
    DatabaseError(const std::string &message, int code, StorageFault fault)
        : std::runtime_error(message), m_code(code), m_fault(fault)
    {
    }
    int code() const { return m_code; }
    StorageFault fault() const { return m_fault; }

private:
    int m_code;
    StorageFault m_fault;
};

// A bound value: NULL, a 64-bit integer or UTF-8 text.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

class Connection;

// A running statement: bind, then step through the rows. The prepared
// statement is reset when the query ends.
class Query {
public:
    // Marks a text whose address stays valid and whose content never changes
    // for as long as the connection lives (looked up by address).
    struct StableText {};

    Query(Connection &connection, const std::string &sql);
    Query(Connection &connection, const std::string &sql, StableText);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Query &bind(int index, const SqlValue &value);
    // Binds text without copying it; it must outlive the query.
    Query &bindStatic(int index, const std::string &value);
    Query &bind(int index, std::int64_t value);
    Query &bind(int index, std::string_view value);
    Query &bind(int index, std::nullptr_t);
    Query &bind(int index, const std::string &value) { return bind(index, std::string_view(value)); }
    Query &bind(int index, const char *value) { return bind(index, std::string_view(value)); }
    Query &bind(int index, bool value) { return bind(index, std::int64_t(value ? 1 : 0)); }
    template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> &&
             !std::is_same_v<I, std::int64_t>) Query &bind(int index, I value)
    {
        return bind(index, std::int64_t(value));
    }
    Query &bind(int index, const std::optional<std::int64_t> &value);
    Query &bind(int index, const std::optional<std::string> &value);
    // Binds the arguments to ?1, ?2, ...
    template <typename... Args> Query &bindAll(const Args &...args)
    {
        int i = 1;
        (bind(i++, args), ...);
        return *this;
    }

    // Steps to the next row; false when there is none.
    bool next();
    // Runs the statement to its end.
    void run();
    // Readies the statement to run again, as a new statement (the hook sees
    // it again); the bindings stay until they are bound anew.
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::optional<std::string> optionalText(int column) const;

private:
    Connection &m_connection;
    std::pair<const std::string *, sqlite3_stmt *> m_entry;
    sqlite3_stmt *m_statement;
    const std::string &m_sql;
    bool m_started = false;
    bool m_done = false;
};

class Connection {
public:
    // Called before each statement starts to run, with its SQL text; a hook
    // that throws makes that statement fail before it runs. ROLLBACK is exempt.
    using StatementHook = std::function<void(std::string_view sql)>;

    // Opens (or creates) the file.
    explicit Connection(const std::string &path);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setStatementHook(StatementHook hook) { m_hook = std::move(hook); }

    // Called with the table and rowid of each row a statement inserts, updates
    // or deletes. SQLite does not report rows that a REPLACE conflict or a
    // DELETE without WHERE removes.
    using RowHook = std::function<void(std::string_view table, std::int64_t rowid)>;
    void setRowHook(RowHook hook);

    // Runs one statement to its end with the given arguments; gives the number
    // of rows it changed.
    template <typename... Args> int execute(const std::string &sql, const Args &...args)
    {
        Query query(*this, sql);
        query.bindAll(args...);
        query.run();
        return changes();
    }

    // The first column of the first row, or none.
    template <typename... Args> std::optional<std::int64_t> scalar(const std::string &sql, const Args &...args)
    {
        Query query(*this, sql);
        query.bindAll(args...);
        if (!query.next() || query.isNull(0))
            return std::nullopt;
        return query.integer(0);
    }
    template <typename... Args> std::optional<std::string> scalarText(const std::string &sql, const Args &...args)
    {
        Query query(*this, sql);
        query.bindAll(args...);
        if (!query.next())
            return std::nullopt;
        return query.optionalText(0);
    }

    // Runs `body` in one transaction: committed when it returns, rolled back
    // when it (or the commit) throws. Inside a transaction it simply runs.
    template <typename F> auto transaction(F &&body) -> decltype(body())
    {
        if (m_depth > 0)
            return body();
        execute(kBeginSql);
        ++m_depth;
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                execute(kCommitSql);
                --m_depth;
            } else {
                auto result = body();
                execute(kCommitSql);
                --m_depth;
                return result;
            }
        } catch (...) {
            --m_depth;
            rollback();
            throw;
        }
    }

    bool inTransaction() const { return m_depth > 0; }
    int changes() const;
    std::int64_t lastInsertRowId() const;
    sqlite3 *handle() const { return m_db; }
    // Gives the page cache's memory back when it holds more than `keepBytes`;
    // the pages are read from the file again when next needed.
    void releaseCacheAbove(int keepBytes);

private:
    friend class Query;
    static const std::string kBeginSql;
    static const std::string kCommitSql;

    // The cached statement of the text, with the cached copy of the text.
    std::pair<const std::string *, sqlite3_stmt *> prepared(const std::string &sql);
    std::pair<const std::string *, sqlite3_stmt *> preparedStable(const std::string &sql);
    void beforeStatement(const std::string &sql);
    // Throws std::logic_error off the opening thread: the connection is opened
    // without SQLite's own locking, so a second thread would corrupt it.
    void checkThread() const;
    void rollback();
    [[noreturn]] void fail(const std::string &what) const;

    std::string m_path;
    sqlite3 *m_db = nullptr;
    std::thread::id m_owner = std::this_thread::get_id();
    StatementHook m_hook;
    RowHook m_rowHook;
    int m_depth = 0;
    std::unordered_map<std::string, sqlite3_stmt *> m_cache;
    std::unordered_map<const std::string *, std::pair<const std::string *, sqlite3_stmt *>> m_byAddress;
};

} // namespace corvane
