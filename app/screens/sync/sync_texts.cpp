/*
 * Turns a sync status and refused outbox items into icons, colours and the sentences the user
 * reads. The functions are stateless and are chosen by the status phase or by the item's type,
 * action and code strings, falling back to the item's own message or type. Attention outranks the
 * phase for both icon and colour.
 */
#include "screens/sync/sync_texts.h"

#include "theme/theme.h"
#include "utils/formats.h"
#include "utils/text_cut.h"
#include "utils/user_time.h"

namespace corvane {

namespace {

const QColor orange(0xF9, 0x73, 0x16);
const QColor amber(0xFF, 0xC3, 0x7A);

bool isTimeEntry(const AttentionItem &item)
{
    return item.type == QStringLiteral("time_entry");
}

bool isProjectStatus(const AttentionItem &item)
{
    return item.action == QStringLiteral("complete") || item.action == QStringLiteral("reopen");
}

// Names an entry by its task, else its description, else its project, each cut to
// kNameInTextLimit.
QString entryName(const TimeEntry &entry)
{
    if (entry.task && !entry.task->name.isEmpty())
        return cutText(entry.task->name, kNameInTextLimit);
    if (entry.description && !entry.description->isEmpty())
        return cutText(*entry.description, kNameInTextLimit);
    return cutText(entry.project->name, kNameInTextLimit);
}

} // namespace

// Any attention overrides the phase; offline with 2 refused changes still shows errorOutline. Idle
// falls through to the pending count: 3 pending gives cloudUpload, 0 gives cloudDone.
ScreenIcon syncIconFor(const SyncStatus &status)
{
    if (status.attention > 0)
        return ScreenIcon::errorOutline;
    switch (status.phase) {
    case SyncPhase::syncing:
        return ScreenIcon::sync;
    case SyncPhase::offline:
    case SyncPhase::error:
    case SyncPhase::signInRequired:
    case SyncPhase::removed:
        return ScreenIcon::cloudOff;
    case SyncPhase::unavailable:
        return ScreenIcon::engineering;
    case SyncPhase::unsupported:
        return ScreenIcon::cloud;
    case SyncPhase::idle:
        break;
    }
    return status.pending > 0 ? ScreenIcon::cloudUpload : ScreenIcon::cloudDone;
}

QColor syncColorFor(const SyncStatus &status)
{
    if (status.attention > 0)
        return orange;
    switch (status.phase) {
    case SyncPhase::offline:
    case SyncPhase::error:
    case SyncPhase::signInRequired:
    case SyncPhase::unavailable:
        return amber;
    // Idle, syncing, unsupported and removed all get the translucent white.
    default:
        return QColor(255, 255, 255, qRound(255 * 0.85));
    }
}

QString explainSyncStatus(const SyncStatus &status)
{
    // The last-sync sentence is appended in some phases and left off while syncing and for
    // sign-in, unsupported and removed.
    const QString last = status.lastSynced ? QStringLiteral(" Last synced ") + formatDateTimeShort(*status.lastSynced) +
                                                 QStringLiteral(".")
                                           : QString();
    const QString whenBack = QStringLiteral(" Changes are saved on this computer and sync when it's back.");
    switch (status.phase) {
    case SyncPhase::idle:
        // Refused changes are not on the server, whatever else was sent.
        if (status.attention > 0)
            return QStringLiteral("The changes below need you before they can be saved on the server.") + last;
        return (status.pending > 0 ? QStringLiteral("Waiting to send.")
                                   : QStringLiteral("Everything is on the server.")) +
               last;
    case SyncPhase::syncing:
        return QStringLiteral("Sending and fetching changes…");
    case SyncPhase::offline:
        return QStringLiteral("Can't reach Corvane. Changes are saved on this computer and sync when it can.") + last;
    case SyncPhase::error:
        // A damage text replaces the general error text; the panel hides a load error equal to it.
        if (!status.damage.isEmpty())
            return status.damage;
        return QStringLiteral("Corvane had a problem. It'll try again shortly.") + last;
    case SyncPhase::unavailable:
        return (status.maintenance
                    ? QStringLiteral("Corvane is down for a few minutes for maintenance. Try again shortly.")
                    : QStringLiteral("Corvane isn't responding properly right now. Try again shortly.")) +
               whenBack + last;
    case SyncPhase::signInRequired:
        return QStringLiteral("Your session has ended. Sign in again to sync.");
    case SyncPhase::unsupported:
        return QStringLiteral("The server doesn't support offline use yet, so changes go straight to it.");
    case SyncPhase::removed:
        return QStringLiteral("You no longer have access to this workspace. It has been removed from this computer.");
    }
    return {};
}

// A time entry reads as its name, its day and its time range, separated by " · " and ", ". Other
// kinds of item are named by action or by the raw type string.
QString attentionTitle(const AttentionItem &item)
{
    if (isTimeEntry(item)) {
        if (!item.entry)
            return QStringLiteral("An entry");
        const TimeEntry &entry = *item.entry;
        return entryName(entry) + QStringLiteral(" · ") + formatDayHeader(toUserTime(entry.startedAt)) +
               QStringLiteral(", ") + formatTimeRange(entry.startedAt, entry.endedAt);
    }
    // A project whose row is gone has no name; the title then names the kind alone.
    const QString name = item.name ? QStringLiteral(" ") + quotedName(*item.name) : QString();
    if (item.action == QStringLiteral("complete"))
        return QStringLiteral("Complete project") + name;
    if (item.action == QStringLiteral("reopen"))
        return QStringLiteral("Reopen project") + name;
    return QStringLiteral("New ") + item.type + name;
}

QString attentionReason(const AttentionItem &item)
{
    // Only the first overlapping entry is named; three overlaps add " and 2 more". An overlap with
    // no entries listed falls through to the item's message.
    if (item.code == QStringLiteral("overlap") && !item.overlapping.empty()) {
        const TimeEntry &first = item.overlapping.front();
        const auto more = item.overlapping.size() - 1;
        const QString rest = more > 0 ? QStringLiteral(" and ") + QString::number(more) + QStringLiteral(" more")
                                      : QString();
        return QStringLiteral("This overlaps your ") + formatTimeRange(first.startedAt, first.endedAt) +
               QStringLiteral(" entry on ") + formatDatePattern(u"EEE d MMM", toUserTime(first.startedAt)) + rest +
               QStringLiteral(". Change the times, or save it anyway.");
    }
    if (item.code == QStringLiteral("project_completed"))
        return item.message + QStringLiteral(" Move the entry to another project, or reopen the project.");
    if (item.code == QStringLiteral("forbidden"))
        return QStringLiteral("You don't have permission to make this change in this workspace.");
    if (item.code == QStringLiteral("not_found"))
        return item.message + QStringLiteral(" Edit the entry to choose another.");
    return item.message;
}

// Checked in order: project completion or reopening, then any other non-entry type, then entry
// deletions, then other entry changes, whose duration counts as 0 when missing.
QString discardMessage(const AttentionItem &item)
{
    if (isProjectStatus(item))
        return (item.name ? quotedName(*item.name) : QStringLiteral("The project")) +
               QStringLiteral(" will be left as it is on the server.");
    if (!isTimeEntry(item))
        return QStringLiteral("The ") + item.type +
               (item.name ? QStringLiteral(" ") + quotedName(*item.name) : QString()) +
               QStringLiteral(" won't be created. Entries on it will need another one.");
    if (item.action == QStringLiteral("delete"))
        return QStringLiteral("The entry will be kept, as it is on the server.");
    const QString what = item.entry ? formatDurationHm(item.entry->durationSeconds.value_or(0))
                                    : QStringLiteral("This time");
    return what + QStringLiteral(" will go back to how it is on the server, or be removed if it was never saved "
                                 "there. This can't be undone.");
}

QString signOutTitle(std::int64_t waiting)
{
    // Only 1 takes the singular; 0 and 2 both read "N changes haven't synced".
    if (waiting == 1)
        return QStringLiteral("1 change hasn't synced");
    return QString::number(waiting) + QStringLiteral(" changes haven't synced");
}

QString signOutMessage(const QString &userName)
{
    return QStringLiteral("They stay on this computer and sync the next time ") + userName +
           QStringLiteral(" signs in here. Sign out anyway?");
}

} // namespace corvane
