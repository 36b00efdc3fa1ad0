#pragma once

#include "utils/time_types.h"

#include <QString>

#include <optional>

namespace corvane {

// The sync state of one workspace.
enum class SyncPhase {
    idle,
    syncing,
    offline,
    error,
    unavailable,
    signInRequired,
    unsupported,
    removed,
};

// "SyncPhase." followed by the value's name (diagnostics only).
QString toString(SyncPhase phase);

// The immutable status a workspace's sync engine publishes.
struct SyncStatus {
    SyncPhase phase = SyncPhase::idle;
    // Queued changes not held for attention.
    int pending = 0;
    // Queued changes held for attention.
    int attention = 0;
    // A full download of the workspace is under way.
    bool downloading = false;
    // Local time of the last successful sync run.
    std::optional<Instant> lastSynced{};
    // The temporary failure was 503.
    bool maintenance = false;
    // The run failed because this computer's copy is damaged: the text the
    // user is told, naming the file. Empty otherwise.
    QString damage{};

    // The arguments of copyWith; an absent one keeps the current value.
    struct Changes {
        std::optional<SyncPhase> phase{};
        std::optional<int> pending{};
        std::optional<int> attention{};
        std::optional<bool> downloading{};
        std::optional<Instant> lastSynced{};
        std::optional<bool> maintenance{};
        std::optional<QString> damage{};
    };

    static SyncStatus initial() { return SyncStatus{}; }
    static SyncStatus removedStatus() { return SyncStatus{.phase = SyncPhase::removed}; }

    // A phase given without maintenance or damage clears them.
    SyncStatus copyWith(const Changes &changes) const;

    // The short display text of the status chip, sync panel and tray.
    QString label() const;

    friend bool operator==(const SyncStatus &, const SyncStatus &) = default;
};

} // namespace corvane
