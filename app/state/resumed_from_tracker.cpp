/*
 * Keeps the "resumed from" record in step between memory and the preferences store. set() replaces
 * the remembered ids and entry keys and writes the record, or removes it, at once. restore() reads
 * the stored record and checks it against the owner's running timer. It then maps the timer and
 * entry ids to their current ones, through the owner's currentEntryId or by matching start and
 * project, and rewrites or removes the record. m_sets counts set() calls so that a restore which
 * awaited gives way to any later set().
 */
#include "state/resumed_from_tracker.h"

#include "state/project_preferences.h"

#include <algorithm>

namespace corvane {

ResumedFromTracker::ResumedFromTracker(std::shared_ptr<Preferences> prefs, std::int64_t workspaceId)
    : m_prefs(std::move(prefs)), m_workspaceId(workspaceId)
{
}

QCoro::Task<> ResumedFromTracker::set(std::optional<std::int64_t> entryId, std::optional<TimeEntry> runningTimer,
                                      std::optional<TimeEntry> entry)
{
    // Bumped before the awaited write, so a restore that is waiting sees the change on its next
    // outdated() check and stops.
    ++m_sets;
    m_entryId = entryId;
    std::optional<ResumedFrom> record;
    // Without both an entry id and a running timer the record stays none, the keys are cleared and
    // setResumedFrom removes the stored key.
    if (entryId && runningTimer) {
        record = ResumedFrom{*entryId, runningTimer->id};
        m_timer = EntryKey::of(*runningTimer);
        m_entry = entry ? std::optional(EntryKey::of(*entry)) : std::nullopt;
    } else {
        m_timer.reset();
        m_entry.reset();
    }
    auto storing = ProjectPreferences::setResumedFrom(m_prefs, m_workspaceId, record);
    co_await std::move(storing);
}

QCoro::Task<> ResumedFromTracker::restore(Owner owner)
{
    // Snapshot of the set() count, compared by outdated() after every await below.
    const std::uint64_t sets = m_sets;
    // `this` is read only while the owner is there.
    const auto outdated = [this, &owner, sets] { return owner.gone() || m_sets != sets; };
    const std::shared_ptr<Preferences> prefs = m_prefs;
    const std::int64_t workspaceId = m_workspaceId;
    auto reading = ProjectPreferences::getResumedFrom(prefs, workspaceId);
    const auto stored = co_await std::move(reading);
    if (outdated())
        co_return;

    std::optional<TimeEntry> timer = owner.runningTimer();
    if (stored && timer) {
        ResumedFrom record = *stored;
        // A timer started offline shows another id once the service has it:
        // ask the engine, else recognise the same timer by its start and project.
        bool matches = record.timerId == timer->id;
        // Example: the stored timerId is -3 from an offline start and the running timer now shows
        // 812. currentEntryId(-3) answers 812 and it matches. The timer is read again because it
        // may have changed during the await.
        if (!matches && owner.currentEntryId) {
            auto asking = owner.currentEntryId(record.timerId);
            const auto current = co_await std::move(asking);
            if (outdated())
                co_return;
            timer = owner.runningTimer();
            matches = timer && current == timer->id;
        }
        // Fallback when there is no engine or it does not know the old id: the key saved by set()
        // names the stored timer id, and the running timer has the same start and project.
        if (!matches && timer && m_timer && m_timer->id == record.timerId && m_timer->sameEntry(*timer))
            matches = true;
        if (matches) {
            record.timerId = timer->id;
            // The continued entry, too, may have got its server id.
            const auto listed = [&owner](std::int64_t id) -> std::optional<TimeEntry> {
                const auto entries = owner.timeEntries();
                const auto found =
                    std::find_if(entries->begin(), entries->end(), [&](const TimeEntry &e) { return e.id == id; });
                return found == entries->end() ? std::nullopt : std::optional<TimeEntry>(*found);
            };
            // First looks for the continued entry under its stored id in the owner's loaded list.
            std::optional<TimeEntry> continued = listed(record.entryId);
            if (!continued && owner.currentEntryId) {
                auto asking = owner.currentEntryId(record.entryId);
                const auto current = co_await std::move(asking);
                if (outdated())
                    co_return;
                if (current) {
                    record.entryId = *current;
                    continued = listed(record.entryId);
                }
            }
            // Last resort: an entry in the list with the start and project recorded by set() is
            // taken as the continued entry under its new id.
            if (!continued && m_entry && m_entry->id == record.entryId) {
                const auto entries = owner.timeEntries();
                const auto renamed = std::find_if(entries->begin(), entries->end(),
                                                  [&](const TimeEntry &e) { return m_entry->sameEntry(e); });
                if (renamed != entries->end()) {
                    record.entryId = renamed->id;
                    continued = *renamed;
                }
            }
            if (continued)
                m_entry = EntryKey::of(*continued);
            // Takes the stored or mapped entry id even when no listed entry was found, so
            // isRunningNow can still use it.
            m_entryId = record.entryId;
            if (const auto running = owner.runningTimer())
                m_timer = EntryKey::of(*running);
            // Written only when an id was mapped, so an unchanged record costs no store write on
            // each reload.
            if (record != *stored) {
                auto writing = ProjectPreferences::setResumedFrom(prefs, workspaceId, record);
                co_await std::move(writing);
            }
            co_return;
        }
    }

    // Reached when nothing was stored, no timer runs, or the stored timer could not be matched to
    // the running one.
    m_entryId.reset();
    m_timer.reset();
    m_entry.reset();
    // Also removes a stored text that did not read as a record.
    auto removing = ProjectPreferences::setResumedFrom(prefs, workspaceId, std::nullopt);
    co_await std::move(removing);
}

} // namespace corvane
