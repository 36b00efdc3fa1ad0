#pragma once

// The floors' side of the benchmarks: a raw SQLite connection on a file made
// with the offline database's schema and the same pragmas.
#include "offline/local_database.h"

#include "support/coro.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace corvane::bench {

struct RawBed {
    QTemporaryDir dir;
    std::string path = dir.filePath("raw.db").toStdString();
    sqlite3 *db = nullptr;

    RawBed()
    {
        {
            LocalDatabase schema(path);
            test::await(schema.run([](Connection &) { return 0; }));
        }
        sqlite3_open(path.c_str(), &db);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = FULL");
    }
    ~RawBed() { sqlite3_close(db); }
    RawBed(const RawBed &) = delete;
    RawBed &operator=(const RawBed &) = delete;

    void exec(const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    }
    // The first column of a one-row query, or -1.
    std::int64_t count(const char *sql)
    {
        sqlite3_stmt *s = prepare(sql);
        std::int64_t n = -1;
        if (sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    }
};

inline void text(sqlite3_stmt *s, int i, const std::string &v)
{
    sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
}

} // namespace corvane::bench
