#pragma once

// How the exception that ended a sync run is read: what the engine does next
// and which phase its status shows.

#include "offline/sync_status.h"

#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace corvane {

struct SyncFailure {
    enum class Kind {
        // The workspace is gone, or the user is no longer a member: its local
        // copy is dropped.
        remove,
        // The sign-in ended: no more runs until the next one.
        signIn,
        // A 404 before the first download: the service has no sync here.
        unsupported,
        // The service is busy or down for a while (429, 502, 503, 504).
        temporary,
        // The service could not be reached (no answer, or one cut short).
        offline,
        // The service refused the run, or answered in a form that can't be read.
        error,
        // Anything else, this computer's storage included; it is logged.
        unexpected,
    };

    Kind kind = Kind::unexpected;
    // The wait the service asked for (temporary only).
    std::optional<std::chrono::milliseconds> retryAfter;
    // Whether the service is down for maintenance (temporary only; none keeps
    // what the status says).
    std::optional<bool> maintenance;
    // The debug log's text of an unexpected failure.
    QString diagnostic;
    // What the user is told when this computer's copy is damaged (unexpected
    // only); empty otherwise.
    QString damage;

    // The phase the status shows after the run.
    SyncPhase phase() const;
    // Whether another run is scheduled with back-off.
    bool retried() const;

    friend bool operator==(const SyncFailure &, const SyncFailure &) = default;
};

// Reads the exception that ended a run. `ready`: the workspace has had its
// first download, after which a 404 is an error rather than a service
// without sync.
SyncFailure syncFailureOf(std::exception_ptr failure, bool ready);

} // namespace corvane
