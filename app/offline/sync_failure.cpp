/*
 * Turns the exception that ended a sync run into a SyncFailure. syncFailureOf rethrows it and
 * sorts it by exception type, phase() picks the phase the status shows, and retried() says whether
 * back-off follows. The kinds remove, signIn and unsupported stop retries. Every other kind is
 * retried, including a failure that matches no catch.
 */
#include "offline/sync_failure.h"

#include "api/api_exception.h"
#include "offline/local_storage_exception.h"

namespace corvane {

SyncPhase SyncFailure::phase() const
{
    // Both error and unexpected fall through to the return after the switch, so they show the same
    // error phase. That return also covers a kind outside the enumerators.
    switch (kind) {
    case Kind::remove:
        return SyncPhase::removed;
    case Kind::signIn:
        return SyncPhase::signInRequired;
    case Kind::unsupported:
        return SyncPhase::unsupported;
    case Kind::temporary:
        return SyncPhase::unavailable;
    case Kind::offline:
        return SyncPhase::offline;
    case Kind::error:
    case Kind::unexpected:
        break;
    }
    return SyncPhase::error;
}

bool SyncFailure::retried() const
{
    return kind != Kind::remove && kind != Kind::signIn && kind != Kind::unsupported;
}

SyncFailure syncFailureOf(std::exception_ptr failure, bool ready)
{
    // The result starts as unexpected with no wait. Only the network and API branches change the
    // kind, so a storage failure or any other exception stays unexpected.
    SyncFailure read;
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkException &e) {
        // The service answered, with a status, in a form that can't be read:
        // it was reached, so the run failed rather than went offline.
        read.kind = e.isUnexpectedResponse() ? SyncFailure::Kind::error : SyncFailure::Kind::offline;
    } catch (const LocalStorageException &e) {
        // This computer's failure, not the service's answer.
        read.diagnostic = e.toString();
        // Only a damaged store sets `damage`. Other storage faults leave it empty.
        if (e.fault() == StorageFault::damaged)
            read.damage = e.message();
    } catch (const ApiException &e) {
        const QString code = e.code().value_or(QString());
        // These codes are tested before any status, so a 401 or a 404 carrying one of them still
        // removes the workspace. For example, a 404 with not_a_member before the first download
        // gives remove, not unsupported.
        if (code == QLatin1String("workspace_not_found") || code == QLatin1String("not_a_member")) {
            read.kind = SyncFailure::Kind::remove;
        } else if (e.statusCode() == 401) {
            read.kind = SyncFailure::Kind::signIn;
        } else if (e.statusCode() == 404 && !ready) {
            read.kind = SyncFailure::Kind::unsupported;
        } else if (e.isTemporary()) {
            read.kind = SyncFailure::Kind::temporary;
            read.retryAfter = e.retryAfter();
            // Maintenance is set only for temporary failures: true for 503 and false for the other
            // temporary statuses.
            read.maintenance = e.statusCode() == 503;
        } else {
            read.kind = SyncFailure::Kind::error;
        }
    } catch (const std::exception &e) {
        read.diagnostic = QString::fromUtf8(e.what());
    } catch (...) {
        read.diagnostic = QStringLiteral("unknown error");
    }
    return read;
}

} // namespace corvane
