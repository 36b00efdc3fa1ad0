#pragma once

// The texts of the notices a sync run leaves for the user, built from the
// service's records and the queued changes with the shared display formats.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvane::syncNotices {

using Json = nlohmann::ordered_json;

// An entry as a notice names it: its task and description joined by " · ",
// else its project's name, else "an entry".
QString entryName(const Json &entry);
// The time of day of an ISO-8601 value in the user's zone; "the time" when
// there is none.
QString timeOf(const Json *value);

// A queued running timer that the service stopped because a later one started on the web.
QString timerStoppedOnWeb(const Json &record);
// A timer running on the web that the service stopped when this computer's started.
QString webTimerStopped(const Json &other);

// A queued change to an entry, described from its payload (its description
// and start) and, for an empty description, the service's copy of the entry.
QString localChangeDescription(const Json &payload, const std::optional<Json> &serverCopy);
QString changeReplacedByDeletion(const QString &description);
QString changeReplacedByNewerEdit(const QString &description);

} // namespace corvane::syncNotices
