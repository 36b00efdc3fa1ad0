#pragma once

// The typed table layer: a table is described once by its column list, from
// which its DDL text, the mapping of a result row to its row struct, the
// columns of a value set and the INSERT / UPDATE / upsert texts are generated.
// Generated SQL consists of the literal names in the column lists only.

#include "offline/connection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

// One column of a value set: absent, or present with a value (which is
// std::optional for a nullable column, so a present none writes NULL).
template <typename T> struct Slot {
    bool present = false;
    T value{};

    Slot() = default;
    Slot(T v) : present(true), value(std::move(v)) {}
    template <typename U>
    requires std::is_constructible_v<T, U &&> &&(!std::is_same_v<std::decay_t<U>, Slot>)Slot(U &&v)
        : present(true), value(std::forward<U>(v))
    {
    }
    static Slot absent() { return Slot(); }
    // Makes the slot present with `v`, assigned in place: a text keeps its
    // buffer, so a value set reused for many rows does not allocate anew.
    template <typename U> void set(U &&v)
    {
        present = true;
        value = std::forward<U>(v);
    }
};

enum class SqlType { integer, text, boolean };

// A value-set write refused before any SQL ran; lists the row fields at fault.
class InvalidDataError : public std::runtime_error {
public:
    InvalidDataError(const std::string &table, std::vector<std::string> fields);
    const std::vector<std::string> &fields() const { return m_fields; }

private:
    std::vector<std::string> m_fields;
};

namespace typed {

template <typename T> struct ValueTraits;
template <> struct ValueTraits<std::int64_t> {
    static constexpr bool nullable = false;
};
template <> struct ValueTraits<bool> {
    static constexpr bool nullable = false;
};
template <> struct ValueTraits<std::string> {
    static constexpr bool nullable = false;
};
template <typename T> struct ValueTraits<std::optional<T>> {
    static constexpr bool nullable = true;
};

inline SqlValue toSql(std::int64_t v)
{
    return v;
}
inline SqlValue toSql(bool v)
{
    return std::int64_t(v ? 1 : 0);
}
inline SqlValue toSql(const std::string &v)
{
    return v;
}
template <typename T> SqlValue toSql(const std::optional<T> &v)
{
    return v ? toSql(*v) : SqlValue(nullptr);
}

inline void bindValue(Query &q, int i, std::int64_t v)
{
    q.bind(i, v);
}
inline void bindValue(Query &q, int i, bool v)
{
    q.bind(i, std::int64_t(v ? 1 : 0));
}
inline void bindValue(Query &q, int i, const std::string &v)
{
    q.bindStatic(i, v);
}
template <typename T> void bindValue(Query &q, int i, const std::optional<T> &v)
{
    if (v)
        bindValue(q, i, *v);
    else
        q.bind(i, nullptr);
}

inline void read(const Query &q, int column, std::int64_t &out)
{
    out = q.integer(column);
}
inline void read(const Query &q, int column, std::string &out)
{
    out = q.text(column);
}
inline void read(const Query &q, int column, bool &out)
{
    const auto v = q.integer(column);
    if (v != 0 && v != 1)
        throw DatabaseError("boolean column holds " + std::to_string(v));
    out = v == 1;
}
template <typename T> void read(const Query &q, int column, std::optional<T> &out)
{
    if (q.isNull(column)) {
        out.reset();
        return;
    }
    T v{};
    read(q, column, v);
    out = std::move(v);
}

} // namespace typed

// A column: SQL name, row field name, SQL type, default literal, column
// constraint, and the row / value-set members it maps to.
template <typename Row, typename Companion, typename T> struct Column {
    const char *name;
    const char *field;
    SqlType type;
    T Row::*rowMember;
    Slot<T> Companion::*slotMember;
    const char *defaultSql = nullptr;
    const char *constraint = nullptr;
    bool autoIncrement = false;

    static constexpr bool nullable = typed::ValueTraits<T>::nullable;
    // Must be given on insert: NOT NULL, no default, not autoincrement.
    constexpr bool required() const { return !nullable && !defaultSql && !autoIncrement; }
};

template <typename Row, typename Companion, typename T>
constexpr Column<Row, Companion, T> column(const char *name, const char *field, SqlType type, T Row::*row,
                                           Slot<T> Companion::*slot, const char *defaultSql = nullptr,
                                           const char *constraint = nullptr, bool autoIncrement = false)
{
    return {name, field, type, row, slot, defaultSql, constraint, autoIncrement};
}

// Generic operations over a table description `Table` with
//   using Row, Companion; static constexpr const char *name, *key;
//   static constexpr auto columns (a tuple of Column); static constexpr bool keyConstraint.
template <typename Table> struct Typed {
    using Row = typename Table::Row;
    using Companion = typename Table::Companion;

    template <typename F> static void eachColumn(F &&f)
    {
        std::apply([&](const auto &...c) { (f(c), ...); }, Table::columns);
    }

    static std::string quoted(const char *identifier) { return std::string("\"") + identifier + "\""; }

    static std::string createSql()
    {
        std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + quoted(Table::name) + " (";
        bool first = true;
        eachColumn([&](const auto &c) {
            if (!first)
                sql += ", ";
            first = false;
            sql += quoted(c.name);
            sql += c.type == SqlType::text ? " TEXT" : " INTEGER";
            sql += c.nullable ? " NULL" : " NOT NULL";
            if (c.defaultSql) {
                sql += " DEFAULT ";
                sql += c.defaultSql;
            }
            if (c.constraint) {
                sql += " ";
                sql += c.constraint;
            }
        });
        if (Table::keyConstraint)
            sql += std::string(", PRIMARY KEY (") + quoted(Table::key) + ")";
        sql += ")";
        return sql;
    }

    // Reads a row whose columns start at `first` in declaration order.
    static Row map(const Query &q, int first = 0)
    {
        Row row{};
        int i = first;
        eachColumn([&](const auto &c) { typed::read(q, i++, row.*(c.rowMember)); });
        return row;
    }

    // The present slots as (SQL column name, bound value), in column order.
    static std::vector<std::pair<const char *, SqlValue>> toColumns(const Companion &values)
    {
        std::vector<std::pair<const char *, SqlValue>> out;
        eachColumn([&](const auto &c) {
            const auto &slot = values.*(c.slotMember);
            if (slot.present)
                out.emplace_back(c.name, typed::toSql(slot.value));
        });
        return out;
    }

    // Field names of required columns that are absent (when inserting).
    static void validateIntegrity(const Companion &values, bool isInserting = false)
    {
        std::vector<std::string> reports;
        eachColumn([&](const auto &c) {
            if (isInserting && c.required() && !(values.*(c.slotMember)).present)
                reports.emplace_back(c.field);
        });
        if (!reports.empty())
            throw InvalidDataError(Table::name, std::move(reports));
    }

    // Bit i set when the i-th column's slot is present.
    static std::uint64_t presence(const Companion &values)
    {
        std::uint64_t mask = 0;
        int i = 0;
        eachColumn([&](const auto &c) {
            if ((values.*(c.slotMember)).present)
                mask |= std::uint64_t(1) << i;
            ++i;
        });
        return mask;
    }

    // Binds the present slots in column order (text without copying).
    static int bindPresent(Query &q, const Companion &values, int first = 1)
    {
        int i = first;
        eachColumn([&](const auto &c) {
            const auto &slot = values.*(c.slotMember);
            if (slot.present)
                typed::bindValue(q, i++, slot.value);
        });
        return i;
    }

    static std::vector<const char *> presentNames(std::uint64_t mask)
    {
        std::vector<const char *> names;
        int i = 0;
        eachColumn([&](const auto &c) {
            if (mask & (std::uint64_t(1) << i))
                names.push_back(c.name);
            ++i;
        });
        return names;
    }

    static std::string insertText(std::uint64_t mask)
    {
        std::string names, marks;
        for (const char *name : presentNames(mask)) {
            if (!names.empty()) {
                names += ", ";
                marks += ", ";
            }
            names += quoted(name);
            marks += "?";
        }
        return "INSERT INTO " + quoted(Table::name) + " (" + names + ") VALUES (" + marks + ")";
    }

    // INSERT of the present columns; gives the new rowid.
    static std::int64_t insert(Connection &db, const Companion &values)
    {
        validateIntegrity(values, true);
        const auto mask = presence(values);
        thread_local std::unordered_map<std::uint64_t, std::string> texts;
        auto found = texts.find(mask);
        if (found == texts.end())
            found = texts.emplace(mask, insertText(mask)).first;
        Query q(db, found->second, Query::StableText{});
        bindPresent(q, values);
        q.run();
        return db.lastInsertRowId();
    }

    // Insert, or on a conflict of the primary key write the present columns
    // over the stored row. `keepOnConflict` (a literal list) names columns
    // that are only inserted.
    static void upsert(Connection &db, const Companion &values, std::initializer_list<const char *> keepOnConflict = {})
    {
        upsert(db, values, maskOf(keepOnConflict));
    }

    // The column bits of the named columns.
    static std::uint64_t maskOf(std::initializer_list<const char *> names)
    {
        std::uint64_t mask = 0;
        int i = 0;
        eachColumn([&](const auto &c) {
            for (const char *k : names)
                if (std::string_view(k) == c.name)
                    mask |= std::uint64_t(1) << i;
            ++i;
        });
        return mask;
    }

    static void upsert(Connection &db, const Companion &values, std::uint64_t keepMask)
    {
        validateIntegrity(values, true);
        Query q(db, upsertText(presence(values), keepMask), Query::StableText{});
        bindPresent(q, values);
        q.run();
    }

    // The upsert of many value sets that all have the same present slots (a
    // page of rows): the statement is looked up once and only bound and run
    // for each. Lives inside one store operation.
    class Upsert {
    public:
        Upsert(Connection &db, std::uint64_t present, std::uint64_t keepMask)
            : m_present(present), m_query(db, upsertText(present, keepMask), Query::StableText{})
        {
        }

        void operator()(const Companion &values)
        {
            validateIntegrity(values, true);
            // The statement's parameters are the prepared slots, in column order.
            if (presence(values) != m_present)
                throw std::logic_error(std::string("a value set of ") + Table::name +
                                       " does not have the prepared upsert's slots");
            // Reset before (a failed run leaves the statement finished) and after
            // (the cached statement is free for other queries between rows).
            m_query.reset();
            bindPresent(m_query, values);
            m_query.run();
            m_query.reset();
        }

    private:
        std::uint64_t m_present;
        Query m_query;
    };

    // "INSERT ... ON CONFLICT DO UPDATE" of the present columns but the kept
    // ones, made once per pair of masks.
    static const std::string &upsertText(std::uint64_t present, std::uint64_t keepMask)
    {
        thread_local std::unordered_map<std::uint64_t, std::unordered_map<std::uint64_t, std::string>> texts;
        auto &byKeep = texts[keepMask];
        auto found = byKeep.find(present);
        if (found == byKeep.end()) {
            std::string sql = insertText(present) + " ON CONFLICT (" + quoted(Table::key) + ") DO ";
            std::string sets;
            for (const char *name : presentNames(present & ~keepMask)) {
                if (std::string_view(name) == Table::key)
                    continue;
                if (!sets.empty())
                    sets += ", ";
                sets += quoted(name) + " = excluded." + quoted(name);
            }
            sql += sets.empty() ? "NOTHING" : "UPDATE SET " + sets;
            found = byKeep.emplace(present, std::move(sql)).first;
        }
        return found->second;
    }

    // UPDATE of the present columns of the rows matching `where` (a literal
    // condition whose parameters follow the set values); gives the changed count.
    template <typename... Args>
    static int update(Connection &db, const Companion &values, const char *where, const Args &...args)
    {
        validateIntegrity(values, false);
        const auto mask = presence(values);
        if (!mask)
            return 0;
        std::string sets;
        for (const char *name : presentNames(mask)) {
            if (!sets.empty())
                sets += ", ";
            sets += quoted(name) + " = ?";
        }
        Query q(db, "UPDATE " + quoted(Table::name) + " SET " + sets + " WHERE " + where);
        int i = bindPresent(q, values);
        (q.bind(i++, args), ...);
        q.run();
        return db.changes();
    }

    // "SELECT * FROM <table> WHERE <where>", made once per literal condition.
    static const std::string &selectText(const char *where)
    {
        thread_local std::unordered_map<const char *, std::string> texts;
        auto found = texts.find(where);
        if (found == texts.end())
            found = texts.emplace(where, "SELECT * FROM " + quoted(Table::name) + " WHERE " + where).first;
        return found->second;
    }

    // "SELECT rowid, <columns> FROM <table> WHERE <where>", with the nullable
    // column `unread` read as NULL.
    static const std::string &rowidSelectText(const char *unread, const char *where)
    {
        thread_local std::map<std::pair<const char *, const char *>, std::string> texts;
        const auto key = std::make_pair(unread, where);
        auto found = texts.find(key);
        if (found == texts.end()) {
            std::string columns = "rowid";
            eachColumn([&](const auto &c) {
                columns += ", ";
                if (std::string_view(c.name) == unread) {
                    if (!c.nullable)
                        throw DatabaseError(std::string("column ") + c.name + " is not nullable");
                    columns += "NULL";
                } else {
                    columns += quoted(c.name);
                }
            });
            found = texts.emplace(key, "SELECT " + columns + " FROM " + quoted(Table::name) + " WHERE " + where).first;
        }
        return found->second;
    }

    // Rows matching `where` (a literal condition, possibly with ORDER BY / LIMIT).
    template <typename... Args> static std::vector<Row> select(Connection &db, const char *where, const Args &...args)
    {
        std::vector<Row> rows;
        each(
            db, where, [&rows](Row row) { rows.push_back(std::move(row)); }, args...);
        return rows;
    }

    // Hands each row matching `where` to `take` as it is read: one row held at a time.
    template <typename Take, typename... Args>
    static void each(Connection &db, const char *where, Take &&take, const Args &...args)
    {
        Query q(db, selectText(where), Query::StableText{});
        q.bindAll(args...);
        while (q.next())
            take(map(q));
    }

    // Hands take(rowid, row) each row matching `where`, with the nullable
    // column `unread` left empty: for reads that do not need a large text the
    // rows carry.
    template <typename Take, typename... Args>
    static void eachWithRowid(Connection &db, const char *unread, const char *where, Take &&take, const Args &...args)
    {
        Query q(db, rowidSelectText(unread, where), Query::StableText{});
        q.bindAll(args...);
        while (q.next())
            take(q.integer(0), map(q, 1));
    }

    template <typename... Args>
    static std::optional<Row> selectOne(Connection &db, const char *where, const Args &...args)
    {
        Query q(db, selectText(where), Query::StableText{});
        q.bindAll(args...);
        if (!q.next())
            return std::nullopt;
        return map(q);
    }
};

} // namespace corvane
