/*
 * Gives SyncStatus its text forms. toString names a phase with a "SyncPhase." prefix, copyWith
 * derives a new status from a partial set of changes, and label turns a status into the short line
 * shown to the user. copyWith applies the phase before the other fields, so setting a phase clears
 * maintenance and damage unless the same change supplies them again. label checks damage first,
 * then the attention count, then the phase, and ends with the idle text.
 */
#include "offline/sync_status.h"

namespace corvane {

QString toString(SyncPhase phase)
{
    // The initial "idle" is what a value outside the enumerators gets, since the switch has no
    // default.
    const char *name = "idle";
    switch (phase) {
    case SyncPhase::idle:
        name = "idle";
        break;
    case SyncPhase::syncing:
        name = "syncing";
        break;
    case SyncPhase::offline:
        name = "offline";
        break;
    case SyncPhase::error:
        name = "error";
        break;
    case SyncPhase::unavailable:
        name = "unavailable";
        break;
    case SyncPhase::signInRequired:
        name = "signInRequired";
        break;
    case SyncPhase::unsupported:
        name = "unsupported";
        break;
    case SyncPhase::removed:
        name = "removed";
        break;
    }
    return QStringLiteral("SyncPhase.") + QLatin1String(name);
}

SyncStatus SyncStatus::copyWith(const Changes &changes) const
{
    SyncStatus next = *this;
    // A new phase resets maintenance and damage before they are read from the change. A change
    // with phase unavailable and maintenance true therefore keeps true, while a phase alone drops
    // a maintenance flag left over from an earlier status.
    if (changes.phase) {
        next.phase = *changes.phase;
        next.maintenance = false;
        next.damage.clear();
    }
    if (changes.pending)
        next.pending = *changes.pending;
    if (changes.attention)
        next.attention = *changes.attention;
    if (changes.downloading)
        next.downloading = *changes.downloading;
    // The optional is assigned only when it holds a value, so a change can set lastSynced but
    // never clear it.
    if (changes.lastSynced)
        next.lastSynced = changes.lastSynced;
    if (changes.maintenance)
        next.maintenance = *changes.maintenance;
    if (changes.damage)
        next.damage = *changes.damage;
    return next;
}

namespace {

QString changesText(int count)
{
    // The singular form is used only for exactly 1. A count of 0 would read "0 changes", but
    // withWaiting never passes a count below 1.
    return count == 1 ? QStringLiteral("1 change") : QString::number(count) + QStringLiteral(" changes");
}

const QString kDot = QStringLiteral(" \u00B7 ");

QString withWaiting(const QString &head, int pending)
{
    // A zero or negative count leaves the head alone. "Offline" with 0 pending stays "Offline";
    // with 3 pending it becomes "Offline · 3 changes waiting".
    if (pending <= 0)
        return head;
    return head + kDot + changesText(pending) + QStringLiteral(" waiting");
}

} // namespace

QString SyncStatus::label() const
{
    // Nothing can be counted or sent until the copy is moved aside.
    if (phase == SyncPhase::error && !damage.isEmpty())
        return QStringLiteral("Data on this computer is damaged");
    // Attention outranks every phase except the damaged error. With attention 2 and phase offline
    // the label is "2 need attention", and pending changes go unmentioned.
    if (attention == 1)
        return QStringLiteral("1 needs attention");
    if (attention > 1)
        return QString::number(attention) + QStringLiteral(" need attention");
    switch (phase) {
    case SyncPhase::removed:
        return QStringLiteral("Removed from this computer");
    case SyncPhase::unsupported:
        return QStringLiteral("Online only");
    case SyncPhase::signInRequired:
        // Unlike the other failure phases, this joins the count without the dot: 2 pending gives
        // "Sign in to sync 2 changes".
        return pending > 0 ? QStringLiteral("Sign in to sync ") + changesText(pending)
                           : QStringLiteral("Sign in to sync");
    case SyncPhase::unavailable:
        return withWaiting(maintenance ? QStringLiteral("Down for maintenance") : QStringLiteral("Server busy"),
                           pending);
    case SyncPhase::error:
        return withWaiting(QStringLiteral("Couldn't sync"), pending);
    case SyncPhase::offline:
        return withWaiting(QStringLiteral("Offline"), pending);
    case SyncPhase::syncing:
        // The downloading flag affects the label only in the syncing phase.
        return downloading ? QStringLiteral("Downloading your time\u2026") : QStringLiteral("Syncing\u2026");
    case SyncPhase::idle:
        break;
    }
    // Idle, and any phase value outside the enumerators, ends here.
    return pending > 0 ? changesText(pending) + QStringLiteral(" waiting") : QStringLiteral("All synced");
}

} // namespace corvane
