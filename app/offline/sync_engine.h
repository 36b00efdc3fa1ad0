#pragma once

// Keeps one workspace's local copy and the service in step: decides when a
// sync run happens (start, every 300 s, 2 s after the last local change, when
// the network comes back, after a failure with back-off, on request), runs at
// most one at a time, pushes queued changes in batches and pulls the service's
// changes page by page, and publishes the outcome as a SyncStatus.

#include "api/api_client.h"
#include "offline/local_store.h"
#include "offline/sync_status.h"
#include "utils/clock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {

struct StartCompletion;

// When runs happen. The defaults are the real durations; tests shorten them.
struct SyncTimings {
    // The periodic run.
    std::chrono::milliseconds periodic{300'000};
    // The run after the last local change.
    std::chrono::milliseconds debounce{2000};
    // The first retry delay, doubled per failed run up to `retryMax`.
    std::chrono::milliseconds retryBase{5000};
    std::chrono::milliseconds retryMax{900'000};
    // The range a service's wait is held to.
    std::chrono::milliseconds serviceWaitMin{5000};
    std::chrono::milliseconds serviceWaitMax{3'600'000};
};

class SyncEngine : public QObject {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;
    // Gives a number drawn uniformly from [0, 1).
    using UnitRandom = std::function<double()>;
    using Timings = SyncTimings;

    SyncEngine(std::function<void(std::int64_t discarded)> onRemoved, std::function<void()> onSessionEnded,
               ApiClient &api, LocalStore &store, std::int64_t workspaceId, Clock clock = systemClock(),
               UnitRandom random = {}, QObject *parent = nullptr);
    SyncEngine(std::function<void(std::int64_t discarded)> onRemoved, std::function<void()> onSessionEnded,
               ApiClient &api, LocalStore &store, std::int64_t workspaceId, Clock clock, UnitRandom random,
               Timings timings, QObject *parent = nullptr);
    ~SyncEngine() override;

    std::int64_t workspaceId() const { return m_workspaceId; }
    LocalStore &store() const { return m_store; }
    ApiClient &api() const { return m_api; }
    const SyncStatus &status() const { return m_status; }
    std::int64_t revision() const { return m_revision; }
    bool ready() const { return m_ready; }
    bool unsupported() const { return m_unsupported; }
    int attempts() const { return m_attempts; }
    std::int64_t clockOffsetMs() const { return m_clockOffsetMs; }
    const Timings &timings() const { return m_timings; }
    bool isRunning() const { return m_running; }
    // Whether start() was called.
    bool startCalled() const { return m_startCalled; }
    // Whether the start-up finished.
    bool startDone() const { return m_startDone; }
    bool isDisposed() const { return m_disposed; }
    // The delay of the scheduled retry, or none.
    std::optional<std::chrono::milliseconds> pendingRetry() const;

    // The first call reads the stored state, starts the periodic timer and,
    // when `syncNow`, a run; later calls wait for the same start-up and
    // ignore their argument. Disposing or destroying the engine mid-start
    // ends the wait of the later calls.
    QCoro::Task<> start(bool syncNow = true);
    // One sync run; skipped when removed, unsupported, waiting for a sign-in
    // or disposed; during a run it asks for one more run after it.
    QCoro::Task<> syncNow();
    // A run when the workspace is ready and supported; never fails.
    QCoro::Task<> pullNow();
    // After a local write: recount now, run 2 seconds after the last one.
    void changed();
    QCoro::Task<> refreshCounts();
    // After the network came back: reset the back-off and run; during the
    // start-up, once it has finished.
    void networkChanged();
    void dispose();

    // The retry delay after `failures` earlier failed runs: 5 s doubling up to
    // 15 min times (0.8 + 0.4 r); or the service's wait held to 5 s..1 h
    // (with the default timings).
    static std::chrono::milliseconds retryDelay(int failures, std::optional<std::chrono::milliseconds> retryAfter,
                                                double r, const Timings &timings = Timings{});

    // A queued change chosen for a push, with its payload decoded once.
    struct QueuedChange {
        OutboxRow row;
        Json payload;
    };
    // The next batch of a push: the pending changes in order, holding back
    // those that depend on a blocked uuid (and blocking theirs), at most 100.
    struct Batch {
        std::vector<QueuedChange> changes;
        // The uuids of the refused changes, which block what depends on them.
        std::set<std::string> attention;
        // The whole queue's counts when the batch was read.
        OutboxCounts counts;
    };
    // Reads the next batch: one pass over the queue for its counts and
    // refused uuids, then no more of the pending changes than the batch needs.
    Batch nextBatch(Connection &db) const;
    // The change object sent for a queued change.
    Json change(const QueuedChange &queued);
    // Why a push result cannot be read (not an object, no known status, a
    // key of the wrong type), or none when it can.
    static std::optional<std::string> unreadable(const Json &result);

signals:
    // After every change of status().
    void statusChanged();
    void revisionChanged(std::int64_t revision);
    // One per notice a push produced.
    void notice(const QString &text);
    // The start-up finished, or the engine was disposed during it.
    void startFinished();

private:
    // The most changes one push sends.
    static constexpr std::size_t kBatchLimit = 100;

    QCoro::Task<> run();
    QCoro::Task<> push();
    QCoro::Task<> pull();
    // Applies one push result inside the batch's transaction; true for a
    // server error. `snapshot` is the workspace's projects, tasks and tags,
    // read when first needed and dropped when a result changes them. It,
    // nextBatch and change are in push_results.cpp.
    bool apply(Connection &db, const QueuedChange &queued, const Json &result, std::vector<std::string> &notices,
               std::set<std::string> &blocked, std::optional<StoreSnapshot> &snapshot) const;
    // `serverTime` is the answer's "server_time", nullptr when it has none.
    void measureClock(const Json *serverTime, std::int64_t start, std::int64_t end);
    QCoro::Task<> refreshCountsWith(std::optional<SyncPhase> phase, std::optional<Instant> lastSynced,
                                    std::optional<bool> maintenance);
    // Shows the phase a run ended in, with the queue's counts when they can
    // still be read (else the counts shown before).
    QCoro::Task<> showRunEnd(SyncPhase phase, std::optional<Instant> lastSynced, std::optional<bool> maintenance,
                             QString damage);
    void showCounts(const OutboxCounts &counts, std::optional<SyncPhase> phase, std::optional<Instant> lastSynced,
                    std::optional<bool> maintenance);
    void setStatus(const SyncStatus &status);
    void scheduleRetry(std::optional<std::chrono::milliseconds> retryAfter = std::nullopt);
    QCoro::Task<> removeWorkspace();
    void raiseRevision();
    void stopTimers();
    // Marks the start-up done, once: startFinished and the waiting calls resume.
    void finishStart();
    std::string wsKey(const char *suffix) const;

    std::function<void(std::int64_t)> m_onRemoved;
    std::function<void()> m_onSessionEnded;
    // The auth provider's client: the provider goes only with the app, when
    // the window has closed and the host ends the event loop, so no wait of
    // the engine resumes after it. The session's store, which deletes its
    // engines first.
    ApiClient &m_api;
    LocalStore &m_store;
    std::int64_t m_workspaceId;
    Clock m_clock;
    UnitRandom m_random;
    Timings m_timings;

    SyncStatus m_status;
    std::int64_t m_revision = 0;
    bool m_ready = false;
    // A push was refused because a record it names is gone: the next pull
    // asks for the complete lists, which leave the lost record out.
    bool m_relist = false;
    bool m_unsupported = false;
    bool m_running = false;
    bool m_again = false;
    bool m_disposed = false;
    bool m_removed = false;
    int m_attempts = 0;
    std::int64_t m_clockOffsetMs = 0;
    // Per record, the queued change last sent and the service time it was
    // sent with: a later edit of the record goes out after it, however the
    // clock offset moved in between (the service keeps the newer edit).
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> m_sentEdits;
    bool m_startCalled = false;
    bool m_startDone = false;
    // A network change arrived during the start-up.
    bool m_networkPending = false;
    // Outlives the engine, so that calls waiting for the start-up resume
    // when it is destroyed mid-start.
    std::shared_ptr<StartCompletion> m_startCompletion;

    QTimer m_periodic;
    QTimer m_retry;
    QTimer m_debounce;
    // Cleared by the destructor; coroutines hold a copy to notice it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
