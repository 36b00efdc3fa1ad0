#pragma once

// What the workspace scope's files share (private to workspace_scope*.cpp):
// the scope's one order of its lists and the one way a published list changes.

#include "state/workspace_scope.h"

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace corvane {

namespace {

using Self = QPointer<WorkspaceScope>;

// The scope was deleted or disposed while a call was under way.
inline bool gone(const Self &self)
{
    return !self || self->disposed();
}

template <typename T> SharedList<T> share(std::vector<T> list)
{
    return std::make_shared<const std::vector<T>>(std::move(list));
}

// The scope keeps its lists in one order of its own, whatever order the api
// answers in, so a saved record takes its place at once and a reload of the
// same records moves no row: by name (lower-cased), then by id; tasks that
// are done after the others.
template <typename T> void sortByName(std::vector<T> &list)
{
    std::sort(list.begin(), list.end(), [](const T &a, const T &b) { return namedBefore(a.name, a.id, b.name, b.id); });
}

inline void putInOrder(std::vector<Project> &list)
{
    sortByName(list);
}

inline void putInOrder(std::vector<Tag> &list)
{
    sortByName(list);
}

inline void putInOrder(std::vector<Task> &list)
{
    sortByName(list);
    std::stable_partition(list.begin(), list.end(), [](const Task &t) { return !t.isDone; });
}

// Time entries keep the api's order (newest first).
inline void putInOrder(std::vector<TimeEntry> &) {}

// `list` in the scope's order, published.
template <typename T> SharedList<T> ordered(std::vector<T> list)
{
    putInOrder(list);
    return share(std::move(list));
}

// A copy of `published` changed by `edit`: the scope never changes a list it
// has published.
template <typename T, typename Edit> std::vector<T> editedCopy(const std::vector<T> &published, Edit &&edit)
{
    std::vector<T> list = published;
    std::forward<Edit>(edit)(list);
    return list;
}

// What each edit of a published list does: copy it, change the copy, put it
// in the scope's order and publish it.
template <typename T, typename Edit> SharedList<T> edited(const std::vector<T> &published, Edit &&edit)
{
    return ordered(editedCopy(published, std::forward<Edit>(edit)));
}

// The edits: `record` in place of the record whose id is `id`; `record`
// added (first: the order then puts it in its place, and time entries, newest
// first, keep it first); the record whose id is `id` removed.
template <typename T> auto replacing(std::int64_t id, const T &record)
{
    return [id, &record](std::vector<T> &list) {
        for (T &held : list) {
            if (held.id == id)
                held = record;
        }
    };
}

template <typename T> auto adding(const T &record)
{
    return [&record](std::vector<T> &list) { list.insert(list.begin(), record); };
}

inline auto removing(std::int64_t id)
{
    return [id](auto &list) { std::erase_if(list, [id](const auto &record) { return record.id == id; }); };
}

} // namespace

} // namespace corvane
