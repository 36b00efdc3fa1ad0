/*
 * Builds the English notice texts a push leaves for the user, from service records and queued
 * payloads. entryName and timeOf are the shared pieces. The timer and replacement messages embed
 * an entry's quoted name and a formatted time of day. They fall back to "an entry" and "the time"
 * when the JSON lacks usable members. Names are shortened with cutText to kNameInTextLimit.
 */
#include "offline/sync_notices.h"

#include "utils/formats.h"
#include "utils/json_read.h"
#include "utils/text_cut.h"
#include "utils/user_time.h"

#include <QStringList>

namespace corvane::syncNotices {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

QString textOf(const Json &object, std::string_view key)
{
    // An absent member reads as an empty string, which the callers treat as no text.
    return textMember(object, key).value_or(QString());
}

QString quoted(const QString &text)
{
    return QStringLiteral("'") + text + QStringLiteral("'");
}

} // namespace

QString entryName(const Json &entry)
{
    // When both the task name and the description are present, both appear. For example, task
    // "Design" and description " call " give "Design · call". The project's name is used only when
    // both are empty.
    QStringList parts;
    if (const Json *task = objectMember(entry, "task")) {
        if (const auto name = textMember(*task, "name"))
            parts << *name;
    }
    const QString description = textOf(entry, "description").trimmed();
    if (!description.isEmpty())
        parts << description;
    QString text = parts.join(kDot);
    if (text.isEmpty()) {
        if (const Json *project = objectMember(entry, "project"))
            text = textOf(*project, "name");
    }
    // Only a real name is cut. The fallback "an entry" is returned as it is.
    return text.isEmpty() ? QStringLiteral("an entry") : cutText(text, kNameInTextLimit);
}

QString timeOf(const Json *value)
{
    // A null pointer, a value that is not a string, or a string that does not parse as an ISO
    // instant all give "the time".
    if (value && value->is_string()) {
        if (const auto at = parseIsoInstant(std::string_view(value->get_ref<const std::string &>())))
            return formatTimeOfDay(*at);
    }
    return QStringLiteral("the time");
}

QString timerStoppedOnWeb(const Json &record)
{
    return QStringLiteral("Your timer for ") + quoted(entryName(record)) + QStringLiteral(" was stopped at ") +
           timeOf(member(record, "ended_at")) + QStringLiteral(", when a timer started later on the web.");
}

QString webTimerStopped(const Json &other)
{
    return QStringLiteral("The timer for ") + quoted(entryName(other)) +
           QStringLiteral(" running on the web was stopped at ") + timeOf(member(other, "ended_at")) +
           QStringLiteral(", when the timer on this computer started.");
}

QString localChangeDescription(const Json &payload, const std::optional<Json> &serverCopy)
{
    // The payload's own description comes first. The server copy is consulted only when that
    // description is empty after trimming and the copy is an object. entryName already supplies
    // "an entry" for an empty copy, so the next fallback only applies when no usable copy exists.
    QString text = cutText(textOf(payload, "description").trimmed(), kNameInTextLimit);
    if (text.isEmpty() && serverCopy && serverCopy->is_object())
        text = entryName(*serverCopy);
    if (text.isEmpty())
        text = QStringLiteral("an entry");
    QString out = quoted(text);
    const Json *started = member(payload, "started_at");
    // The " on " date suffix, in the EEE d MMM pattern of the user's zone, is added only when
    // started_at parses. Otherwise the quoted description stands alone.
    if (started && started->is_string()) {
        if (const auto start = parseIsoInstant(std::string_view(started->get_ref<const std::string &>())))
            out += QStringLiteral(" on ") + formatDatePattern(u"EEE d MMM", toUserTime(*start));
    }
    return out;
}

QString changeReplacedByDeletion(const QString &description)
{
    return QStringLiteral("Your change to ") + description +
           QStringLiteral(" was replaced: the entry was deleted on the web.");
}

QString changeReplacedByNewerEdit(const QString &description)
{
    return QStringLiteral("Your change to ") + description +
           QStringLiteral(" was replaced by a newer edit made on the web.");
}

} // namespace corvane::syncNotices
