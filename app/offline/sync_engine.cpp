/*
 * Drives the syncing of one workspace's local store with the service. start() reads the stored
 * ready flag, clock offset and last sync time. Each run then pushes queued changes in batches,
 * applying the service's answers, and pulls pages of server changes into the store. The periodic,
 * debounce and retry timers and network changes all enter through syncNow, which lets one run go
 * at a time and coalesces calls during a run into one rerun. Each coroutine keeps a copy of the
 * shared alive flag and checks it and m_disposed after every await, since the engine may be
 * disposed or destroyed meanwhile.
 */
#include "offline/sync_engine.h"

#include "api/api_exception.h"
#include "offline/sync_failure.h"
#include "utils/async.h"
#include "utils/json_read.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <stdexcept>
#include <utility>

namespace corvane {

namespace {

// This caps the batches one push sends; when the cap is passed, the push throws and the run counts
// as failed.
constexpr int kBatchesPerPush = 1000;
// 90 days × 86,400,000 ms per day.
constexpr std::int64_t kNinetyDaysMs = 7'776'000'000;

// Unwinds a run whose engine was disposed or destroyed while it waited.
struct Gone {};

// The stored clock offset: the whole text is a whole number of milliseconds.
std::int64_t storedClockOffset(const std::string &text)
{
    std::size_t used = 0;
    // "1500" gives 1500, while "15 ms" stops after 2 of 5 characters and is rejected. stoll itself
    // throws for text with no digits or out of range.
    const long long value = std::stoll(text, &used);
    if (used != text.size())
        throw std::invalid_argument("the stored clock offset has more than a number: " + text);
    return value;
}

} // namespace

// The start-up's end, awaited by later start() calls. Waiters resume from the
// event loop, never inside dispose() or the destructor.
struct StartCompletion {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        // finish takes effect once, so the destructor calling it after dispose() or finishStart()
        // does nothing more.
        if (done)
            return;
        done = true;
        // The list is emptied before any waiter runs, so a resumed waiter never sees or alters the
        // list being walked.
        for (const std::coroutine_handle<> waiter : std::exchange(waiters, {})) {
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
            else
                waiter.resume();
        }
    }

    struct Awaiter {
        StartCompletion *completion;
        // When the start has already ended, the awaiting coroutine goes on without suspending.
        bool await_ready() const noexcept { return completion->done; }
        void await_suspend(std::coroutine_handle<> waiter) { completion->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
};

SyncEngine::SyncEngine(std::function<void(std::int64_t)> onRemoved, std::function<void()> onSessionEnded,
                       ApiClient &api, LocalStore &store, std::int64_t workspaceId, Clock clock, UnitRandom random,
                       QObject *parent)
    : SyncEngine(std::move(onRemoved), std::move(onSessionEnded), api, store, workspaceId, std::move(clock),
                 std::move(random), Timings{}, parent)
{
}

SyncEngine::SyncEngine(std::function<void(std::int64_t)> onRemoved, std::function<void()> onSessionEnded,
                       ApiClient &api, LocalStore &store, std::int64_t workspaceId, Clock clock, UnitRandom random,
                       Timings timings, QObject *parent)
    : QObject(parent), m_onRemoved(std::move(onRemoved)), m_onSessionEnded(std::move(onSessionEnded)), m_api(api),
      m_store(store), m_workspaceId(workspaceId), m_clock(clock ? std::move(clock) : systemClock()),
      m_random(random ? std::move(random) : UnitRandom([] { return QRandomGenerator::global()->generateDouble(); })),
      m_timings(timings), m_startCompletion(std::make_shared<StartCompletion>())
{
    // The periodic timer repeats, while retry and debounce fire once per start. The retry interval
    // is chosen by scheduleRetry each time it starts.
    m_periodic.setInterval(m_timings.periodic);
    m_retry.setSingleShot(true);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(m_timings.debounce);
    // All three timers enter through syncNow, so its guards for dispose, removal, sign-in and a
    // run already going apply to each.
    const auto runLater = [this] { spawn(syncNow()); };
    connect(&m_periodic, &QTimer::timeout, this, runLater);
    connect(&m_retry, &QTimer::timeout, this, runLater);
    connect(&m_debounce, &QTimer::timeout, this, runLater);
}

SyncEngine::~SyncEngine()
{
    *m_alive = false;
    m_startCompletion->finish();
}

std::optional<std::chrono::milliseconds> SyncEngine::pendingRetry() const
{
    if (!m_retry.isActive())
        return std::nullopt;
    // This is the delay scheduleRetry last started the timer with, not the time that is left.
    return std::chrono::milliseconds(m_retry.interval());
}

std::string SyncEngine::wsKey(const char *suffix) const
{
    // For workspace 42 and the suffix "since", this gives "ws.42.since".
    return "ws." + std::to_string(m_workspaceId) + "." + suffix;
}

// ---------------------------------------------------------------------------
// Runs

QCoro::Task<> SyncEngine::start(bool syncNow)
{
    // Later calls wait for the first start to end, and return at once when it has.
    if (m_startCalled) {
        if (!m_startDone) {
            // Held by value: the engine may be gone when this resumes.
            const std::shared_ptr<StartCompletion> completion = m_startCompletion;
            StartCompletion::Awaiter finished{completion.get()};
            co_await finished;
        }
        co_return;
    }
    m_startCalled = true;
    if (m_disposed) {
        // Disposed before its first start: nothing to read, and later calls
        // must not wait for a start that never ends.
        finishStart();
        co_return;
    }
    // A copy of the shared flag outlives the engine, so each check after an await can read it even
    // after destruction.
    const auto alive = m_alive;
    std::optional<Instant> lastSynced;
    try {
        auto readingReady = m_store.isReady(m_workspaceId);
        const bool ready = co_await readingReady;
        if (!*alive || m_disposed)
            co_return;
        m_ready = ready;
        auto readingOffset = m_store.meta("clockOffsetMs");
        const auto offset = co_await readingOffset;
        if (!*alive || m_disposed)
            co_return;
        if (offset) {
            try {
                // A malformed offset is logged, and the engine keeps the offset it already had.
                m_clockOffsetMs = storedClockOffset(*offset);
            } catch (const std::exception &) {
                logIgnoredFailure("Reading the stored clock offset");
            }
        }
        auto readingLast = m_store.meta(wsKey("lastSynced"));
        const auto last = co_await readingLast;
        if (!*alive || m_disposed)
            co_return;
        if (last)
            lastSynced = parseIsoInstant(std::string_view(*last));
    } catch (...) {
        logIgnoredFailure("Reading the sync state");
        // A failed read may resume after the engine is gone.
        if (!*alive)
            co_return;
        // A failed read leaves the engine not ready, so the next run does a full download.
        m_ready = false;
    }
    try {
        // The counts are shown together with the stored last sync time.
        auto recount = refreshCountsWith(std::nullopt, lastSynced, std::nullopt);
        co_await recount;
    } catch (...) {
        logIgnoredFailure("Counting the waiting changes");
    }
    if (!*alive || m_disposed)
        co_return;
    if (!m_removed)
        m_periodic.start();
    // finishStart emits startFinished, and its handlers may dispose or destroy the engine, hence
    // the checks that follow.
    finishStart();
    if (!*alive || m_disposed)
        co_return;
    bool run = syncNow;
    // A network change that arrived during start was held back until now. It resets the backoff
    // and forces a run even when syncNow is false.
    if (m_networkPending) {
        m_networkPending = false;
        if (!m_disposed && m_status.phase != SyncPhase::signInRequired) {
            m_attempts = 0;
            run = true;
        }
    }
    if (run)
        spawn(this->syncNow());
}

QCoro::Task<> SyncEngine::syncNow()
{
    // A removed, unsupported or signed-out engine never runs until something clears those states.
    if (m_disposed || m_removed || m_unsupported || m_status.phase == SyncPhase::signInRequired)
        co_return;
    if (m_running) {
        // A call made during a run only asks for one more run after it; any number of such calls
        // give a single rerun.
        m_again = true;
        co_return;
    }
    const auto alive = m_alive;
    m_running = true;
    std::exception_ptr raised;
    try {
        auto running = run();
        co_await running;
    } catch (...) {
        raised = std::current_exception();
    }
    // Once the engine is gone, no member is touched.
    if (!*alive)
        co_return;
    // m_running is cleared before the rerun is spawned, so the rerun is not taken for a second
    // concurrent run. The caught error is rethrown only after this cleanup.
    m_running = false;
    if (m_again && !m_disposed) {
        m_again = false;
        spawn(syncNow());
    }
    if (raised)
        std::rethrow_exception(raised);
}

QCoro::Task<> SyncEngine::run()
{
    const auto alive = m_alive;
    // A run started early replaces any pending retry.
    m_retry.stop();
    // A damaged copy stays named while the run tries again.
    setStatus(m_status.copyWith({.phase = SyncPhase::syncing, .downloading = !m_ready, .damage = m_status.damage}));

    std::exception_ptr failure;
    Instant now;
    try {
        auto pushing = push();
        co_await pushing;
        auto pulling = pull();
        co_await pulling;
        now = Instant::fromMs(m_clock());
        // The last sync time is stored only after both push and pull succeed.
        auto storing = m_store.setMeta(wsKey("lastSynced"), isoMs(now));
        co_await storing;
    } catch (const Gone &) {
        // An engine that is gone or disposed shows no run end and schedules nothing.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || m_disposed)
        co_return;

    if (!failure) {
        // Success resets the backoff, so the next failure's delay starts from the base.
        m_attempts = 0;
        auto ending = showRunEnd(SyncPhase::idle, now, std::nullopt, QString());
        co_await ending;
        co_return;
    }

    const SyncFailure failed = syncFailureOf(failure, m_ready);
    if (failed.kind == SyncFailure::Kind::remove) {
        auto removing = removeWorkspace();
        co_await removing;
        co_return;
    }
    if (failed.kind == SyncFailure::Kind::unexpected)
        qDebug().noquote() << QStringLiteral("Sync failed: ") + failed.diagnostic + QStringLiteral("\n");
    if (failed.kind == SyncFailure::Kind::unsupported)
        m_unsupported = true;
    auto ending = showRunEnd(failed.phase(), std::nullopt, failed.maintenance, failed.damage);
    co_await ending;
    if (!*alive)
        co_return;
    if (failed.kind == SyncFailure::Kind::signIn) {
        if (m_onSessionEnded)
            m_onSessionEnded();
    } else if (failed.retried()) {
        // Only failures that syncFailureOf marks as retried schedule a timer; the others wait for
        // a new trigger.
        scheduleRetry(failed.retryAfter);
    }
}

QCoro::Task<> SyncEngine::pullNow()
{
    // Nothing is pulled before the first full download, and failures are only logged, never passed
    // on.
    if (!m_ready || m_unsupported)
        co_return;
    try {
        auto running = syncNow();
        co_await running;
    } catch (...) {
        logIgnoredFailure("Pulling the latest changes");
    }
}

void SyncEngine::changed()
{
    if (m_disposed)
        return;
    spawn(refreshCounts());
    // Each local change restarts the debounce timer, so a burst of changes gives one run one
    // debounce interval after the last.
    if (!m_removed)
        m_debounce.start();
}

QCoro::Task<> SyncEngine::refreshCounts()
{
    return refreshCountsWith(std::nullopt, std::nullopt, std::nullopt);
}

void SyncEngine::networkChanged()
{
    if (m_disposed || m_status.phase == SyncPhase::signInRequired)
        return;
    // A run needs the ready flag and the clock offset that the start reads.
    if (m_startCalled && !m_startDone) {
        m_networkPending = true;
        return;
    }
    // A network change resets the backoff count and runs at once.
    m_attempts = 0;
    spawn(syncNow());
}

void SyncEngine::dispose()
{
    m_disposed = true;
    stopTimers();
    // If start was never called, start() ends itself when first called, through its disposed
    // branch.
    if (m_startCalled)
        finishStart();
}

void SyncEngine::finishStart()
{
    // The startFinished signal is emitted at most once.
    if (m_startDone)
        return;
    m_startDone = true;
    emit startFinished();
    m_startCompletion->finish();
}

QCoro::Task<> SyncEngine::refreshCountsWith(std::optional<SyncPhase> phase, std::optional<Instant> lastSynced,
                                            std::optional<bool> maintenance)
{
    if (m_disposed)
        co_return;
    const auto alive = m_alive;
    auto counting = m_store.outbox().counts(m_workspaceId);
    const OutboxCounts counts = co_await counting;
    if (!*alive || m_disposed)
        co_return;
    showCounts(counts, phase, lastSynced, maintenance);
}

QCoro::Task<> SyncEngine::showRunEnd(SyncPhase phase, std::optional<Instant> lastSynced,
                                     std::optional<bool> maintenance, QString damage)
{
    // After dispose, no counts are read and the status is not changed.
    if (m_disposed)
        co_return;
    const auto alive = m_alive;
    std::optional<OutboxCounts> counts;
    try {
        auto counting = m_store.outbox().counts(m_workspaceId);
        counts = co_await counting;
    } catch (...) {
        // The run has ended all the same: its phase must not stay "syncing".
        logIgnoredFailure("Counting the waiting changes");
    }
    if (!*alive || m_disposed)
        co_return;
    SyncStatus::Changes changes{.phase = phase,
                                .downloading = false,
                                .lastSynced = lastSynced,
                                .maintenance = maintenance,
                                .damage = std::move(damage)};
    // When counting failed, the changes leave pending and attention unset, but the phase still
    // moves on from syncing.
    if (counts) {
        changes.pending = int(counts->pending);
        changes.attention = int(counts->attention);
    }
    setStatus(m_status.copyWith(changes));
}

void SyncEngine::showCounts(const OutboxCounts &counts, std::optional<SyncPhase> phase,
                            std::optional<Instant> lastSynced, std::optional<bool> maintenance)
{
    SyncStatus::Changes changes{.phase = phase,
                                .pending = int(counts.pending),
                                .attention = int(counts.attention),
                                .lastSynced = lastSynced,
                                .maintenance = maintenance};
    // downloading is cleared only when a phase comes with the counts, so a recount during a
    // download does not hide it.
    if (phase)
        changes.downloading = false;
    setStatus(m_status.copyWith(changes));
}

void SyncEngine::setStatus(const SyncStatus &status)
{
    // After dispose the status is frozen and no signal is emitted.
    if (m_disposed)
        return;
    m_status = status;
    emit statusChanged();
}

void SyncEngine::raiseRevision()
{
    // The revision still rises after dispose, but no signal is emitted.
    ++m_revision;
    if (!m_disposed)
        emit revisionChanged(m_revision);
}

std::chrono::milliseconds SyncEngine::retryDelay(int failures, std::optional<std::chrono::milliseconds> retryAfter,
                                                 double r, const Timings &timings)
{
    // A service-given wait is clamped, and max(min, max) keeps the upper bound at or above the
    // lower one, as std::clamp requires.
    if (retryAfter)
        return std::clamp(*retryAfter, timings.serviceWaitMin,
                          std::max(timings.serviceWaitMin, timings.serviceWaitMax));
    // The exponent is capped at 10, and the result at retryMax. With a base of 1,000 ms, 3
    // failures and r = 0.5: 1,000 × 8 = 8,000, times 1.0, gives 8,000 ms.
    const double base = std::min(double(timings.retryBase.count()) * std::pow(2.0, std::min(failures, 10)),
                                 double(timings.retryMax.count()));
    // r in [0, 1) spreads the delay over 80–120% of the base.
    return std::chrono::milliseconds(std::llround(base * (0.8 + 0.4 * r)));
}

void SyncEngine::scheduleRetry(std::optional<std::chrono::milliseconds> retryAfter)
{
    // The count before this failure is used, so the first retry waits about the base delay.
    const int n = m_attempts;
    m_attempts = n + 1;
    // A random draw is taken only for backoff, never when the service gave a wait.
    const auto delay = retryDelay(n, retryAfter, retryAfter ? 0.0 : m_random(), m_timings);
    m_retry.stop();
    // The timer is stopped even when disposed or removed, so no retry outlives either.
    if (m_disposed || m_removed)
        return;
    m_retry.start(int(delay.count()));
}

void SyncEngine::stopTimers()
{
    m_periodic.stop();
    m_retry.stop();
    m_debounce.stop();
}

QCoro::Task<> SyncEngine::removeWorkspace()
{
    const auto alive = m_alive;
    // These flags are set before the await, so every timer and syncNow call stops at once.
    m_removed = true;
    m_ready = false;
    stopTimers();
    auto forgetting = m_store.serverChanges().forgetWorkspace(m_workspaceId);
    // The number of records dropped by forgetting the workspace is passed on to onRemoved.
    const std::int64_t discarded = co_await forgetting;
    if (!*alive)
        co_return;
    setStatus(SyncStatus::removedStatus());
    raiseRevision();
    if (m_onRemoved)
        m_onRemoved(discarded);
}

// ---------------------------------------------------------------------------
// Push (the batches and their results: push_results.cpp)

QCoro::Task<> SyncEngine::push()
{
    const auto alive = m_alive;
    const auto check = [&] {
        if (!*alive || m_disposed)
            throw Gone{};
    };
    // The first batch is read with the store's database job runner.
    auto reading = m_store.database().run([this](Connection &db) { return nextBatch(db); });
    Batch batch = co_await reading;
    check();
    for (int batches = 1; !batch.changes.empty(); ++batches) {
        if (batches > kBatchesPerPush)
            throw std::runtime_error("Sync push did not finish");

        // The client times taken just before and just after the request bracket the server time
        // used by measureClock.
        const std::int64_t start = m_clock();
        Json changes = Json::array();
        for (const QueuedChange &queued : batch.changes)
            changes.push_back(change(queued));
        auto sending = m_api.syncPush(m_workspaceId, std::move(changes));
        const Json answer = co_await sending;
        check();
        const std::int64_t end = m_clock();
        if (!answer.is_object())
            throw std::runtime_error("the push answer is not a JSON object");
        measureClock(member(answer, "server_time"), start, end);
        const auto resultsAt = answer.find("results");
        if (resultsAt == answer.end() || !resultsAt->is_array())
            throw std::runtime_error("the push answer has no results list");
        const Json &results = *resultsAt;
        // Only as many pairs as both lists hold are applied; changes with no result stay queued.
        const std::size_t pairs = std::min(results.size(), batch.changes.size());
        // An answer that cannot be read says nothing of any change: the whole
        // request failed and is sent again later, which the op_ids make safe.
        for (std::size_t i = 0; i < pairs; ++i) {
            if (const auto why = unreadable(results[i]))
                throw FormatError("the push answer's result " + std::to_string(i) + " can't be read: " + *why);
        }

        std::vector<std::string> notices;
        bool serverError = false;
        // One job per batch: its results in one transaction, then the next
        // batch with the counts after them, so the queue is scanned once.
        auto applying = m_store.database().run([this, &batch, &results, &notices, &serverError, pairs](Connection &db) {
            db.transaction([&] {
                // Each transaction starts blocking from the batch's own attention set, which apply
                // may add to.
                std::set<std::string> blocked = batch.attention;
                std::optional<StoreSnapshot> snapshot;
                for (std::size_t i = 0; i < pairs; ++i) {
                    // A change whose apply reports a server error does not stop the others in the
                    // batch from being applied.
                    if (apply(db, batch.changes[i], results[i], notices, blocked, snapshot))
                        serverError = true;
                }
            });
            // The next batch is read after the results commit, in the same job, so it sees their
            // effects.
            return nextBatch(db);
        });
        Batch next = co_await applying;
        check();
        for (std::size_t i = 0; i < pairs; ++i) {
            // A not_found result makes the next pull list everything again.
            if (textMember(results[i], "code") == QStringLiteral("not_found"))
                m_relist = true;
        }
        for (const std::string &text : notices) {
            // Each notice is stored before it is emitted, one at a time, with a check after every
            // await.
            auto storing = m_store.outbox().addNotice(m_workspaceId, text);
            co_await storing;
            check();
            emit notice(QString::fromStdString(text));
        }
        raiseRevision();
        if (notices.empty()) {
            showCounts(next.counts, std::nullopt, std::nullopt, std::nullopt);
        } else {
            // A local change may have been counted while the notices were
            // stored: count again rather than show the older figures.
            auto recount = refreshCounts();
            co_await recount;
            check();
        }
        // The error is thrown only after the batch's results are stored and shown, so run treats
        // it as a failure and schedules a retry.
        if (serverError)
            throw ApiException(500, QStringLiteral("Some changes will be tried again."),
                               QStringLiteral("server_error"));
        // Only a full batch that was answered in full may have more behind it;
        // a short answer leaves the rest for a later run instead of sending
        // the same changes again at once.
        if (batch.changes.size() != kBatchLimit || results.size() < batch.changes.size())
            co_return;
        batch = std::move(next);
    }
}

void SyncEngine::measureClock(const Json *serverTime, std::int64_t start, std::int64_t end)
{
    if (!serverTime || !serverTime->is_string())
        return;
    const auto server = parseIsoInstant(std::string_view(serverTime->get_ref<const std::string &>()));
    if (!server)
        return;
    // With a start of 1,000, an end of 1,400 and a server time of 5,200, the midpoint is 1,200 and
    // the offset 4,000.
    const std::int64_t middle = (start + end) / 2;
    std::int64_t offset = server->ms - middle;
    // Differences under 2 seconds count as no offset, so small network delays are not recorded.
    if (std::llabs(offset) < 2000)
        offset = 0;
    if (offset == m_clockOffsetMs)
        return;
    m_clockOffsetMs = offset;
    // The new offset is stored without waiting; the run does not depend on the write.
    spawn(m_store.setMeta("clockOffsetMs", std::to_string(offset)));
}

// ---------------------------------------------------------------------------
// Pull

QCoro::Task<> SyncEngine::pull()
{
    const auto alive = m_alive;
    const auto check = [&] {
        if (!*alive || m_disposed)
            throw Gone{};
    };
    auto readingSince = m_store.meta(wsKey("since"));
    std::optional<std::string> since = co_await readingSince;
    check();
    auto readingLast = m_store.meta(wsKey("lastSynced"));
    const std::optional<std::string> last = co_await readingLast;
    check();
    if (last) {
        const auto lastAt = parseIsoInstant(std::string_view(*last));
        // When the last sync is over 90 days old, the stored since is dropped, which forces a full
        // pull.
        if (lastAt && m_clock() - lastAt->ms > kNinetyDaysMs)
            since.reset();
    }
    // Relisting reads everything again, but the user is not told of a download.
    const bool relist = m_relist && since && m_ready;
    // A pull is full when there is no since, before the first download, or when a relist was asked
    // for.
    bool full = !since || !m_ready || m_relist;
    // seen gathers records across all pages and is used after a full pull to drop local entries
    // the service no longer lists.
    std::set<std::string> seen;
    std::optional<std::int64_t> cursor;
    std::optional<std::string> serverTime;
    bool first = true;

    for (;;) {
        const std::int64_t start = m_clock();
        std::optional<QString> sinceArg;
        if (!full)
            sinceArg = QString::fromStdString(*since);
        Json page;
        std::exception_ptr failed;
        bool restart = false;
        try {
            auto requesting = m_api.syncChanges(m_workspaceId, cursor, sinceArg);
            page = co_await requesting;
        } catch (const ApiException &e) {
            failed = std::current_exception();
            // A restart happens only for an incremental pull; a full pull that fails this way
            // passes the error on.
            restart = !full && (e.statusCode() == 410 || e.code() == QStringLiteral("since_too_old"));
        } catch (...) {
            failed = std::current_exception();
        }
        check();
        if (restart) {
            // The pull starts over as a full one from the first page, with all gathered state
            // reset.
            full = true;
            seen.clear();
            cursor.reset();
            serverTime.reset();
            first = true;
            continue;
        }
        if (failed)
            std::rethrow_exception(failed);
        const std::int64_t end = m_clock();
        if (!page.is_object())
            throw std::runtime_error("the sync page is not a JSON object");
        if (first) {
            const Json *time = member(page, "server_time");
            measureClock(time, start, end);
            serverTime.reset();
            // The first page's server_time becomes the since stored when the pull ends; it stays
            // empty when the page gives none.
            if (time && time->is_string())
                serverTime = time->get<std::string>();
            if (full && !relist) {
                setStatus(m_status.copyWith({.downloading = true}));
            }
            first = false;
        }
        // Each page is applied in its own transaction, so pages already applied stay even if a
        // later page fails.
        auto applying = m_store.database().transaction([this, &page, &seen](Connection &db) {
            m_store.serverChanges().applyChanges(db, m_workspaceId, page, seen);
        });
        co_await applying;
        check();
        const auto next = page.find("next_after");
        // A missing or non-integer next_after ends the paging.
        if (next == page.end() || !next->is_number_integer())
            break;
        cursor = next->get<std::int64_t>();
    }

    // Only a full pull may drop entries, since an incremental pull sees just the records that
    // changed.
    if (full) {
        auto dropping = m_store.database().transaction(
            [this, &seen](Connection &db) { m_store.serverChanges().dropEntriesNotIn(db, m_workspaceId, seen); });
        co_await dropping;
        check();
    }
    auto storing = m_store.setMeta(wsKey("since"), serverTime);
    co_await storing;
    check();
    m_relist = false;
    // The ready mark is written only after a complete pull, and the in-memory flag is set after
    // that write succeeds.
    if (!m_ready) {
        auto marking = m_store.setMeta(wsKey("ready"), std::string("1"));
        co_await marking;
        check();
        m_ready = true;
    }
    raiseRevision();
}

} // namespace corvane
