// A seeded monkey over the whole app: random sequences of what a user does on
// every screen (left and right clicks on whatever is enabled, menu items,
// typing into fields, combo boxes and the time fields, keys, drags in the
// calendar, sign-out and in, going offline, closing the window) while the dev
// service answers at random late, with an error, with 401 or not at all, and
// the working copy's disk fills up, turns read-only or is damaged. Under the
// sanitizers every run must end with no report, no hang and no uncaught error
// logged; then, online with nothing in the way, the working copy must hold
// what the service holds, and every Stop the monkey pressed on the timer
// card (a moment after its Start, while the sync that the Start set off
// runs) must have ended its entry there and on the service.
//
// CORVANE_MONKEY_SEEDS="1,2,3" picks the seeds (default: the fixed list
// below), one test each over a fresh service and folder, so a seed replays
// alone; CORVANE_MONKEY_ACTIONS the actions per seed, and
// CORVANE_MONKEY_VERBOSE prints every action. A failure names its seed and
// the actions that led to it. The choices follow from the seed; answers that
// race the clock can land differently on another run.

#include "desktop/desktop_settings_store.h"
#include "offline/sync_engine.h"
#include "screens/screens_fixture.h"
#include "screens/shell/corvane_app.h"
#include "screens/shell/workspace_home_screen.h"
#include "state/app_messages.h"
#include "support/storage_faults.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/modal_host.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The sanitizers' stack printer; absent from a build without them.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr std::uint64_t kSeeds[] = {1, 2, 3, 5, 8, 13};
constexpr int kActionsPerSeed = 150;
// What a run may take to settle once the app is gone.
constexpr auto kSettle = 30s;

// Warnings that show a fault: an error nobody caught, or Qt's word for misuse.
std::vector<std::string> &faultLines()
{
    static std::vector<std::string> lines;
    return lines;
}

QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void recordFaults(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Uncaught error")) || type == QtCriticalMsg || type == QtFatalMsg)
        faultLines().push_back(message.toStdString());
    if (previousHandler())
        previousHandler()(type, context, message);
}

std::vector<std::uint64_t> seedsToRun()
{
    std::vector<std::uint64_t> seeds;
    if (const char *text = std::getenv("CORVANE_MONKEY_SEEDS")) {
        std::stringstream in(text);
        std::string item;
        while (std::getline(in, item, ','))
            if (!item.empty())
                seeds.push_back(std::stoull(item));
    }
    if (seeds.empty())
        seeds.assign(std::begin(kSeeds), std::end(kSeeds));
    return seeds;
}

int actionsPerSeed()
{
    const char *text = std::getenv("CORVANE_MONKEY_ACTIONS");
    return text ? std::max(1, std::atoi(text)) : kActionsPerSeed;
}

// Widgets of type T under `root` that a user could reach now.
template <typename T> std::vector<T *> reachable(QWidget *root)
{
    std::vector<T *> out;
    if (!root || !root->isVisible())
        return out;
    for (T *w : root->findChildren<T *>()) {
        if (w->isVisible() && w->isEnabled() && w->width() > 0 && w->height() > 0)
            out.push_back(w);
    }
    return out;
}

// Types the text key by key; characters without a key of their own come as
// an input method would send them.
void typeInto(QWidget *field, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(field, char(c.unicode()));
        } else {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        }
    }
}

QString describe(const QWidget *w)
{
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        text += QLatin1Char('#') + w->objectName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w); button && !button->text().isEmpty())
        text += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    return text;
}

// ---- the end-of-seed comparison -------------------------------------------
// Each record becomes a key ("entry 12") and a line of the fields both sides
// keep, ids after their translation to the service's; the two sides must
// have the same keys, each once, with the same lines.

std::string quoted(const std::optional<QString> &text)
{
    return text ? "\"" + text->toStdString() + "\"" : std::string("none");
}

std::string number(std::optional<double> value)
{
    return value ? QString::number(*value, 'g', 12).toStdString() : std::string("none");
}

std::string instantText(std::optional<Instant> at)
{
    return at ? dev::isoMs(at->ms) : std::string("running");
}

std::string projectLine(const Project &p)
{
    return "name " + quoted(p.name) + ", client " + quoted(p.client) + ", colour " + p.color.toStdString() +
           ", billing " + p.billingType.apiValue() + ", rate " + number(p.hourlyRate) + ", day rate " +
           number(p.dayRate) + ", hours a day " + number(p.hoursPerDay) + ", fee " + number(p.fixedFee) +
           ", estimate " + number(p.estimatedHours) + (p.isCompleted ? ", completed" : ", active");
}

std::string taskLine(const Task &t)
{
    return "project " + std::to_string(t.projectId) + ", name " + quoted(t.name) + (t.isDone ? ", done" : ", active");
}

std::string tagLine(const Tag &t)
{
    return "name " + quoted(t.name) + ", colour " + t.color.toStdString();
}

std::string entryLine(const TimeEntry &e)
{
    std::vector<std::int64_t> tags;
    for (const Tag &t : e.tags)
        tags.push_back(t.id);
    std::sort(tags.begin(), tags.end());
    std::string tagText;
    for (const std::int64_t id : tags)
        tagText += (tagText.empty() ? "" : " ") + std::to_string(id);
    return "user " + std::to_string(e.userId) + ", project " + std::to_string(e.projectId) + ", task " +
           (e.task ? std::to_string(e.task->id) : std::string("none")) + ", tags [" + tagText + "], description " +
           quoted(e.description) + ", " + dev::isoMs(e.startedAt.ms) + " - " + instantText(e.endedAt);
}

// Key to line; a key listed twice is kept twice.
using RecordLines = std::multimap<std::string, std::string>;

// One side's records of a workspace: "project 3", "task 9", "tag 4", "entry 12".
struct DataSide {
    RecordLines lines;
    // Faults found while reading the side itself.
    std::vector<std::string> problems;
};

// The differences between the working copy and the service, leaving out the
// keys in `held`.
std::vector<std::string> differences(const DataSide &local, const DataSide &service, const std::set<std::string> &held)
{
    std::vector<std::string> out = local.problems;
    out.insert(out.end(), service.problems.begin(), service.problems.end());
    std::set<std::string> keys;
    for (const auto *side : {&local.lines, &service.lines})
        for (const auto &[key, line] : *side)
            keys.insert(key);
    for (const std::string &key : keys) {
        if (held.count(key))
            continue;
        const auto [localFirst, localEnd] = local.lines.equal_range(key);
        const auto [serviceFirst, serviceEnd] = service.lines.equal_range(key);
        const auto localCount = std::distance(localFirst, localEnd);
        const auto serviceCount = std::distance(serviceFirst, serviceEnd);
        if (localCount > 1)
            out.push_back(key + " is in the working copy " + std::to_string(localCount) + " times");
        if (serviceCount > 1)
            out.push_back(key + " is on the service " + std::to_string(serviceCount) + " times");
        if (localCount == 0)
            out.push_back(key + " is only on the service: " + serviceFirst->second);
        else if (serviceCount == 0)
            out.push_back(key + " is only in the working copy: " + localFirst->second);
        else if (localFirst->second != serviceFirst->second)
            out.push_back(key + " differs\n      working copy: " + localFirst->second +
                          "\n      service:      " + serviceFirst->second);
    }
    return out;
}

// The service's records of a workspace, read as the client reads them.
DataSide serviceSide(const nlohmann::ordered_json &records)
{
    DataSide side;
    const auto each = [&](const char *kind, const char *list, auto line) {
        for (const auto &json : records.at(list)) {
            try {
                const std::int64_t id = json.at("id").get<std::int64_t>();
                side.lines.emplace(std::string(kind) + " " + std::to_string(id), line(json));
            } catch (const std::exception &e) {
                side.problems.push_back(std::string("the service's ") + kind + " cannot be read (" + e.what() +
                                        "): " + json.dump());
            }
        }
    };
    each("project", "projects", [](const nlohmann::ordered_json &j) { return projectLine(Project::fromJson(j)); });
    each("task", "tasks", [](const nlohmann::ordered_json &j) { return taskLine(Task::fromJson(j)); });
    each("tag", "tags", [](const nlohmann::ordered_json &j) { return tagLine(Tag::fromJson(j)); });
    each("entry", "time_entries", [](const nlohmann::ordered_json &j) { return entryLine(TimeEntry::fromJson(j)); });
    return side;
}

// The working copy's records of a workspace as the store lists them, the
// keys of the records that changes still queued (refused, or waiting behind
// a refused one) hold back, and a check that the store lists every entry
// the file holds.
struct LocalData {
    DataSide side;
    std::set<std::string> held;
    std::vector<std::string> queued;
    // The entries that run, as the store lists them.
    std::vector<TimeEntry> running;
};

LocalData localSide(Connection &db, const LocalStore &store, std::int64_t workspaceId)
{
    LocalData data;
    DataSide &side = data.side;
    for (const Project &p : store.projects(db, workspaceId))
        side.lines.emplace("project " + std::to_string(p.id), projectLine(p));
    for (const Tag &t : store.tags(db, workspaceId))
        side.lines.emplace("tag " + std::to_string(t.id), tagLine(t));
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    for (const TaskRow &row : snapshot.tasks.rows()) {
        if (const auto task = snapshot.task(row))
            side.lines.emplace("task " + std::to_string(task->id), taskLine(*task));
        else
            side.problems.push_back("task " + std::to_string(shownId(row)) +
                                    " is in the file but its project is not: " + row.json);
    }
    std::vector<TimeEntry> entries = store.entries(db, workspaceId, std::nullopt, std::nullopt);
    if (auto running = store.runningEntry(db, workspaceId))
        entries.push_back(*running);
    std::set<std::int64_t> listed;
    for (const TimeEntry &e : entries) {
        side.lines.emplace("entry " + std::to_string(e.id), entryLine(e));
        listed.insert(e.id);
        if (!e.endedAt)
            data.running.push_back(e);
    }
    std::map<std::string, std::string> keyOfUuid;
    for (const ProjectRow &row : snapshot.projects.rows())
        keyOfUuid[row.uuid] = "project " + std::to_string(shownId(row));
    for (const TaskRow &row : snapshot.tasks.rows())
        keyOfUuid[row.uuid] = "task " + std::to_string(shownId(row));
    for (const TagRow &row : snapshot.tags.rows())
        keyOfUuid[row.uuid] = "tag " + std::to_string(shownId(row));
    for (const EntryRow &row : Entries::select(db, "workspace_id = ?", workspaceId)) {
        keyOfUuid[row.uuid] = "entry " + std::to_string(shownId(row));
        if (!row.deleted && !listed.count(shownId(row)))
            side.problems.push_back("entry " + std::to_string(shownId(row)) +
                                    " is in the file but the store does not list it (project " + row.projectUuid +
                                    ", " + dev::isoMs(row.startedAt) + ")");
    }
    for (const OutboxRow &row : Outbox::select(db, "workspace_id = ? ORDER BY seq", workspaceId)) {
        const auto key = keyOfUuid.find(row.uuid);
        if (key != keyOfUuid.end())
            data.held.insert(key->second);
        data.queued.push_back(row.type + " " + row.action + " " + row.status + (row.code ? " " + *row.code : "") +
                              (key != keyOfUuid.end() ? " (" + key->second + ")" : " (" + row.uuid + ")"));
    }
    return data;
}

// The entries that run on the service.
std::vector<TimeEntry> runningOnService(const nlohmann::ordered_json &records)
{
    std::vector<TimeEntry> out;
    for (const auto &json : records.at("time_entries")) {
        try {
            TimeEntry e = TimeEntry::fromJson(json);
            if (!e.endedAt)
                out.push_back(std::move(e));
        } catch (const std::exception &) {
            // The comparison reports what cannot be read.
        }
    }
    return out;
}

// A Stop the user pressed on the timer card's enabled Stop button: the entry
// it stopped must end, and no other timer that the action may have started
// may run.
struct PressedStop {
    int action = 0;
    std::string what;
    std::int64_t workspaceId = 0;
    // The start of the entry it stopped: its id changes when it syncs.
    std::int64_t stoppedStart = 0;
    // Every entry started from the action's first press until its end is the
    // user's, and the user stopped it.
    std::int64_t pressesFrom = 0;
    std::int64_t pressesTo = 0;
    // What the card showed after the press, when the stop did not land there.
    std::string notInScope;
    // The working copy went aside before the stop reached the service.
    bool unsent = false;
};

// A run that stops making progress is a hang: the watchdog prints the last
// actions and the UI thread's stack, then ends the process.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : m_limit(limit), m_ui(pthread_self())
    {
        signal(SIGUSR1, [](int) {
            if (__sanitizer_print_stack_trace)
                __sanitizer_print_stack_trace();
        });
        m_thread = std::thread([this] { watch(); });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void beat(std::string lastActions)
    {
        std::lock_guard lock(m_mutex);
        m_beat = std::chrono::steady_clock::now();
        m_lastActions = std::move(lastActions);
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            if (m_wake.wait_until(lock, m_beat + m_limit, [this] { return m_done; }))
                return;
            if (std::chrono::steady_clock::now() - m_beat < m_limit)
                continue;
            std::cerr << "[ monkey   ] no progress for " << m_limit.count() << " s; last actions:\n"
                      << m_lastActions << "[ monkey   ] the UI thread is at:" << std::endl;
            pthread_kill(m_ui, SIGUSR1);
            std::this_thread::sleep_for(2s);
            std::_Exit(3);
        }
    }

    const std::chrono::seconds m_limit;
    const pthread_t m_ui;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point m_beat = std::chrono::steady_clock::now();
    std::string m_lastActions;
    bool m_done = false;
    std::thread m_thread;
};

class MonkeyTest : public ScreensTest, public ::testing::WithParamInterface<std::uint64_t> {
protected:
    MonkeyTest()
    {
        setAssetsDir(QStringLiteral(CORVANE_TEST_ASSETS_DIR));
        applyAppTheme(*qApp, buildAppTheme());
        // Answers that never come end in the client's time-out, kept short here.
        // The engine's other timings are the app's own (a change syncs 2 s
        // after the last one); the periodic run waits longer than a seed.
        // The service's clock is the system's (nothing fixes it here), so a
        // stop never reads as older than its start.
        timings.periodic = 3600s;
        seedData();
        settings = std::make_unique<DesktopSettingsStore>(std::make_shared<MemoryPreferences>());
        await(settings->load());
        installUncaughtErrorReporter();
        previousHandler() = qInstallMessageHandler(recordFaults);
    }

    ~MonkeyTest() override
    {
        qInstallMessageHandler(previousHandler());
        closeApp();
    }

    // Ann's two workspaces with projects, tasks, tags and this week's entries.
    void seedData()
    {
        const std::int64_t now = model.now();
        const std::string design = model.addProject(ws, "Design", 60);
        model.addTask(website, "Landing page");
        model.addTask(website, "Checkout");
        model.addTask(design, "Logo");
        model.addTag(ws, "Billable", "#22C55E");
        model.addTag(ws, "Meeting", "#F97316");
        model.seedEntries(ws, user, website, 12, now - 5 * 24 * kHour, 45 * kMinute, 7 * kHour);
        model.addEntry(ws, user, design, now - 3 * kHour, now - 2 * kHour, "Review");
        otherWs = model.addWorkspace("Side project", user, "EUR");
        model.addEntry(otherWs, user, model.addProject(otherWs, "Blog"), now - 26 * kHour, now - 25 * kHour, "Post");
    }

    CorvaneApp::Options appOptions()
    {
        CorvaneApp::Options o;
        o.makeAuth = [this] {
            AuthProvider::Options a;
            a.baseUrl = baseUrl();
            a.preferences = prefs;
            a.tokenStore = std::make_unique<MemoryTokenStore>();
            a.requestTimeout = 1500ms;
            auto made = std::make_unique<AuthProvider>(std::move(a), nullptr);
            signedIn = made.get();
            return made;
        };
        o.opener = opener();
        return o;
    }

    void openApp(QSize size)
    {
        auto made = std::make_unique<CorvaneApp>(settings.get(), nullptr, appOptions());
        app = made.get();
        new ModalHost(app);
        app->resize(size);
        app->show();
        appWindow = std::move(made);
    }

    // As the host does when its window closes: the view goes at once, with
    // whatever it still waits for.
    void closeApp()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        appWindow.reset();
        app = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs one seed; false once a fault showed.
    bool runSeed(std::uint64_t seed, int actions)
    {
        rng.seed(seed);
        history.clear();
        pressedStops.clear();
        faultLines().clear();
        const auto started = std::chrono::steady_clock::now();
        std::cout << "[ monkey   ] seed " << seed << ", " << actions << " actions" << std::endl;
        prepareSmallDisk();
        openApp(QSize(1280, 800));
        for (int i = 0; i < actions; ++i) {
            actionIndex = i;
            const std::string what = act();
            history.push_back(std::to_string(i) + ": " + what);
            if (verbose)
                std::cout << "[ monkey   ]   " << history.back() << std::endl;
            if (history.size() > 25)
                history.pop_front();
            watchdog.beat("seed " + std::to_string(seed) + "\n" + recentActions());
            QTest::qWait(pick(0, 3) == 0 ? pick(100, 600) : pick(0, 40));
            if (!faultLines().empty())
                return fail(seed, "a fault was logged: " + faultLines().front());
            if (!problem.empty())
                return fail(seed, problem);
            if (storageFaultLeft > 0 && --storageFaultLeft == 0) {
                releaseStorageFaults();
                history.back() += "; storage back to normal";
            }
        }
        closeApp();
        online(true);
        watch->releaseCancels();
        if (!sessionsClosed(kSettle))
            return fail(seed, "the working copies did not close");
        QTest::qWait(50);
        if (!faultLines().empty())
            return fail(seed, "a fault was logged: " + faultLines().front());
        if (!checkData(seed) || !checkStops(seed))
            return false;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        std::cout << "[ monkey   ] seed " << seed << ": " << actions << " actions in " << seconds.count() << " s"
                  << std::endl;
        return true;
    }

    // Whether every working copy closed within `limit`.
    bool sessionsClosed(std::chrono::milliseconds limit)
    {
        auto closed = std::make_shared<bool>(false);
        spawn([](std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await SessionCloser::instance().allClosed();
            *done = true;
        }(closed));
        return waitUntil([&] { return *closed; }, limit);
    }

    // Online with nothing in the way, the working copy syncs until nothing
    // more can be sent, and must then hold what the service holds. Changes
    // the service refused, and those queued behind them, stay local until the
    // user deals with them: their records are left out (and counted).
    bool checkData(std::uint64_t seed)
    {
        releaseStorageFaults();
        service->reset();
        if (damaged)
            moveWorkingCopyAside();
        OfflineSession *opened = nullptr;
        try {
            opened = &openSession();
        } catch (const std::exception &e) {
            return fail(seed, std::string("the working copy did not open for the check: ") + e.what());
        }
        std::vector<std::string> report;
        std::size_t held = 0;
        std::size_t compared = 0;
        for (const std::int64_t workspaceId : {ws, otherWs}) {
            SyncEngine &engine = opened->engineFor(workspaceId);
            await(engine.start(false));
            bool drained = false;
            for (int run = 0; run < kCheckRuns && !drained; ++run) {
                await(engine.syncNow());
                drained = await(
                    opened->database().run([&engine](Connection &c) { return engine.nextBatch(c).changes.empty(); }));
            }
            const LocalData local = await(opened->database().run(
                [store = &opened->store(), workspaceId](Connection &c) { return localSide(c, *store, workspaceId); }));
            const DataSide remote = serviceSide(model.workspaceRecords(workspaceId));
            const std::string where = "workspace " + std::to_string(workspaceId) + ": ";
            std::vector<std::string> found = differences(local.side, remote, local.held);
            if (!drained)
                found.insert(found.begin(), "changes still to send after " + std::to_string(kCheckRuns) + " sync runs");
            for (const std::string &line : found)
                report.push_back(where + line);
            if (!found.empty() || verbose)
                for (const std::string &line : local.queued)
                    report.push_back(where + "queued: " + line);
            held += local.held.size();
            compared += remote.lines.size();
            runningAfter[workspaceId] = {local.running, runningOnService(model.workspaceRecords(workspaceId)),
                                         local.held};
        }
        await(opened->close());
        session.reset();
        const bool agree = std::none_of(report.begin(), report.end(), [](const std::string &line) {
            return line.find(": queued: ") == std::string::npos;
        });
        std::string text;
        for (const std::string &line : report)
            text += "    " + line + "\n";
        if (!agree)
            return fail(seed, "the working copy and the service differ after syncing:\n" + text);
        std::cout << "[ monkey   ] seed " << seed << ": the working copy agrees with the service's " << compared
                  << " records (" << held << " held by refused changes)\n"
                  << text << std::flush;
        return true;
    }

    // After the comparison: every Stop the monkey pressed on the card's
    // enabled Stop button landed. The entry it stopped runs neither in the
    // working copy nor on the service (unless a refused change holds it
    // there), and no timer runs that the action started.
    bool checkStops(std::uint64_t seed)
    {
        std::string report;
        for (const PressedStop &stop : pressedStops) {
            std::vector<std::string> found;
            if (!stop.notInScope.empty())
                found.push_back(stop.notInScope);
            const RunningAfter &after = runningAfter[stop.workspaceId];
            const auto look = [&](const std::vector<TimeEntry> &running, const char *where, bool skipHeld) {
                for (const TimeEntry &e : running) {
                    if (skipHeld && after.held.count("entry " + std::to_string(e.id)))
                        continue;
                    if (e.startedAt.ms == stop.stoppedStart)
                        found.push_back("the entry it stopped (started " + dev::isoMs(stop.stoppedStart) +
                                        ") still runs " + where);
                    else if (e.startedAt.ms >= stop.pressesFrom && e.startedAt.ms <= stop.pressesTo)
                        found.push_back("an entry started during the action (" + dev::isoMs(e.startedAt.ms) +
                                        ") still runs " + where);
                }
            };
            if (!stop.unsent) {
                look(after.local, "in the working copy", false);
                look(after.service, "on the service", true);
            }
            if (found.empty())
                continue;
            report += "    action " + std::to_string(stop.action) + " (" + stop.what + ") in workspace " +
                      std::to_string(stop.workspaceId) + ":\n";
            for (const std::string &line : found)
                report += "      " + line + "\n";
        }
        if (!report.empty())
            return fail(seed, "a Stop the user pressed did not land:\n" + report);
        if (!pressedStops.empty())
            std::cout << "[ monkey   ] seed " << seed << ": " << pressedStops.size() << " stops pressed, all landed"
                      << std::endl;
        return true;
    }

    QString workingCopyFolder() const { return QDir(dir.path()).filePath(QStringLiteral("offline")); }
    QString workingCopyFile() const
    {
        return QDir(workingCopyFolder()).filePath(OfflineSession::fileNameFor(baseUrl(), user));
    }

    // The working copy's folder on a small disk of its own when this process
    // may mount one (as root); otherwise the full disk is left out.
    void prepareSmallDisk()
    {
        QDir().mkpath(workingCopyFolder());
        disk.emplace(workingCopyFolder(), kDiskBytes);
        if (!disk->mounted()) {
            std::cout << "[ monkey   ] no full disk: " << disk->whyNot() << std::endl;
            disk.reset();
        }
    }

    void releaseStorageFaults()
    {
        storageFaultLeft = 0;
        readOnly.reset();
        if (disk)
            disk->free();
        diskFull = false;
    }

    // The disk fills up or the folder turns read-only under the running app
    // for a few actions (while it lasts, no sign-in can open a working copy).
    std::string storageFault()
    {
        if (diskFull || readOnly)
            return click(app);
        storageFaultLeft = pick(2, 8);
        if (disk && pick(0, 1) == 0) {
            disk->fill();
            diskFull = true;
            return "fill the working copy's disk";
        }
        readOnly.emplace(workingCopyFolder());
        if (!readOnly->made()) {
            readOnly.reset();
            storageFaultLeft = 0;
            return "no read-only folder here";
        }
        return "make the working copy's folder read-only";
    }

    // With the window closed and its working copy shut, the file is cut short
    // or loses its later pages, as a failing disk leaves it; once damaged, the
    // user moves it aside as the app's message tells.
    std::string damageWorkingCopy()
    {
        if (!sessionsClosed(10s))
            return "the working copy is still open";
        if (diskFull || readOnly)
            return "the working copy's storage is not writable now";
        if (damaged) {
            moveWorkingCopyAside();
            return "move the damaged working copy aside";
        }
        const QString file = workingCopyFile();
        if (QFileInfo(file).size() <= 65536)
            return "the working copy is too small to damage";
        damaged = true;
        if (pick(0, 1) == 0) {
            truncateTo64KiB(file);
            return "cut the working copy to 64 KiB";
        }
        zeroAfter64KiB(file);
        return "zero the working copy after 64 KiB";
    }

    void moveWorkingCopyAside()
    {
        // A stop the service has not seen goes with the file.
        for (PressedStop &stop : pressedStops) {
            for (const TimeEntry &e : runningOnService(model.workspaceRecords(stop.workspaceId))) {
                if (e.startedAt.ms == stop.stoppedStart ||
                    (e.startedAt.ms >= stop.pressesFrom && e.startedAt.ms <= stop.pressesTo))
                    stop.unsent = true;
            }
        }
        const QString file = workingCopyFile();
        for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QString()}) {
            QFile::remove(file + suffix + QStringLiteral(".moved"));
            QFile::rename(file + suffix, file + suffix + QStringLiteral(".moved"));
        }
        damaged = QFile::exists(file);
    }

    // The service ends the session: the next sync call is answered 401, and
    // the app must ask for a sign-in. The user signs in again and goes on.
    std::string sessionExpires()
    {
        auto *home = find<QWidget>(app, QStringLiteral("workspaceHome"));
        if (!isOnline || !home || !home->isVisible() || !signedIn || signedIn->status() != AuthStatus::signedIn ||
            !watch->listener)
            return click(app);
        const dev::Reply expired = dev::Reply::json(401, R"({"message":"Unauthenticated.","code":"unauthenticated"})");
        std::map<std::string, int> faulted;
        for (const std::string route : {kPull, kPush}) {
            int next = 1;
            for (const dev::LoggedRequest &r : service->requests())
                if (r.route == route)
                    next = std::max(next, r.call + 1);
            service->fault(route, next, expired);
            faulted[route] = next;
        }
        // A network change makes the engines run at once.
        watch->listener(std::vector<ConnectionKind>{ConnectionKind::wifi});
        const auto answered = [&] {
            for (const dev::LoggedRequest &r : service->requests()) {
                const auto found = faulted.find(r.route);
                if (found != faulted.end() && r.call == found->second)
                    return true;
            }
            return false;
        };
        if (!waitUntil(answered, 5s))
            return "a 401 waits for the next sync";
        const auto asked = [this] {
            auto *login = app ? find<QWidget>(app, QStringLiteral("loginScreen")) : nullptr;
            return login && login->isVisible();
        };
        if (!waitUntil(asked, 10s)) {
            problem = "the service answered a sync call with 401 and the app did not ask for a sign-in";
            return "a 401 on a sync call";
        }
        return "a 401 on a sync call, then " + signIn(true);
    }

    std::string recentActions() const
    {
        std::string out;
        for (const std::string &line : history)
            out += "  " + line + "\n";
        return out;
    }

    bool fail(std::uint64_t seed, const std::string &why)
    {
        ADD_FAILURE() << "seed " << seed << ": " << why << "\nlast actions:\n"
                      << recentActions() << "replay: CORVANE_MONKEY_SEEDS=" << seed;
        return false;
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    template <typename T> T *pickFrom(const std::vector<T *> &items)
    {
        return items.empty() ? nullptr : items[std::size_t(pick(0, int(items.size()) - 1))];
    }

    // The topmost shown dialog, which alone takes the user's clicks.
    static ModalDialog *topDialog(QWidget *window)
    {
        ModalDialog *top = nullptr;
        for (ModalDialog *d : window->findChildren<ModalDialog *>()) {
            if (d->isShown() && d->isVisible())
                top = d;
        }
        return top;
    }

    std::string act()
    {
        if (!app) {
            const std::string before = pick(0, 3) == 0 ? damageWorkingCopy() + ", then " : std::string();
            openApp(pick(0, 1) ? QSize(560, 820) : QSize(1280, 800));
            return before + "open the window";
        }
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            return actOnMenu(menu);
        if (QWidget *popup = QApplication::activePopupWidget())
            return actOnPopup(popup);
        QWidget *scope = app;
        if (ModalDialog *dialog = topDialog(app))
            scope = dialog;
        if (scope == app && pick(0, 9) < 4 && find<QWidget>(app, QStringLiteral("loginScreen")))
            return signIn();
        if (scope == app && pick(0, 9) == 0)
            return openHomeMenuOrTab();
        switch (pick(0, 99) / 5) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            return click(scope);
        case 6:
        case 7:
            return type(scope);
        case 8:
            return key(scope);
        case 9:
            return signIn();
        case 10:
            return drag(scope);
        case 11:
            return scheduleFault();
        case 12:
            return scheduleFault();
        case 13:
            return toggleConnection();
        case 14: {
            const QSize sizes[] = {QSize(480, 560), QSize(560, 820), QSize(1280, 800)};
            const QSize size = sizes[pick(0, 2)];
            app->resize(size);
            return "resize to " + std::to_string(size.width()) + "x" + std::to_string(size.height());
        }
        case 15:
            if (scope != app) {
                static_cast<ModalDialog *>(scope)->dismiss();
                return "click outside the dialog";
            }
            return click(scope);
        case 16:
            return pick(0, 1) ? startThenStop() : wait();
        case 17:
            if (pick(0, 3) == 0) {
                closeApp();
                return "close the window";
            }
            return click(scope);
        case 18:
            return pick(0, 1) ? rightClick(scope) : typeIntoChoice(scope);
        default:
            switch (pick(0, 5)) {
            case 0:
            case 1:
                return scope == app ? signOut() : click(scope);
            case 2:
            case 3:
                return storageFault();
            default:
                return scope == app ? sessionExpires() : click(scope);
            }
        }
    }

    std::string actOnMenu(QMenu *menu)
    {
        std::vector<QAction *> actions;
        for (QAction *a : menu->actions()) {
            if (a->isVisible() && a->isEnabled() && !a->isSeparator() && !menu->actionGeometry(a).isEmpty())
                actions.push_back(a);
        }
        if (actions.empty() || pick(0, 4) == 0) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return "dismiss the menu";
        }
        QAction *chosen = pickFrom(actions);
        const std::string text = chosen->text().toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        return "menu item \"" + text + "\"";
    }

    // A list popup (a combo box's) takes keys: move and choose, or close it.
    std::string actOnPopup(QWidget *popup)
    {
        if (pick(0, 2) == 0) {
            QTest::keyClick(popup, Qt::Key_Escape);
            return "close the popup";
        }
        const int steps = pick(0, 3);
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(popup, pick(0, 3) ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(popup, Qt::Key_Return);
        return "choose in the popup";
    }

    // The right button on anything shown: what is clicked, then its context
    // menu request, as the window system sends both.
    std::string rightClick(QWidget *scope)
    {
        const std::vector<QWidget *> targets = pick(0, 1) ? clickTargets(scope) : reachable<QWidget>(scope);
        QPointer<QWidget> target = pickFrom(targets);
        if (!target)
            return "nothing to right-click";
        const std::string what = describe(target).toStdString();
        const QPoint at(pick(1, std::max(1, target->width() - 2)), pick(1, std::max(1, target->height() - 2)));
        QTest::mouseClick(target, Qt::RightButton, {}, at);
        if (target) {
            // A spin box's own menu runs an event loop of its own until it
            // closes: the monkey closes it from inside that loop.
            if (qobject_cast<QAbstractSpinBox *>(target) || qobject_cast<QAbstractSpinBox *>(target->parentWidget()))
                QTimer::singleShot(100, qApp, [] {
                    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                        menu->close();
                });
            QContextMenuEvent request(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
            QApplication::sendEvent(target, &request);
        }
        return "right-click " + what;
    }

    // Keys into a combo box (its key search and arrows) or a spin box, the
    // time picker's hour and minute among them.
    std::string typeIntoChoice(QWidget *scope)
    {
        std::vector<QWidget *> fields;
        for (QComboBox *c : reachable<QComboBox>(scope))
            fields.push_back(c);
        for (QAbstractSpinBox *b : reachable<QAbstractSpinBox>(scope))
            if (!b->isReadOnly())
                fields.push_back(b);
        QPointer<QWidget> field = pickFrom(fields);
        if (!field)
            return type(scope);
        static const char *const texts[] = {"0", "7", "12", "23", "24", "59", "60", "99", "-1", "1a", "00", "9:75"};
        QString text = QString::fromUtf8(texts[pick(0, int(std::size(texts)) - 1)]);
        if (auto *combo = qobject_cast<QComboBox *>(field.data()); combo && combo->count() > 0 && pick(0, 1))
            text = combo->itemText(pick(0, combo->count() - 1)).left(pick(1, 3));
        const std::string what = describe(field).toStdString();
        field->setFocus(Qt::OtherFocusReason);
        if (qobject_cast<QAbstractSpinBox *>(field.data()) && pick(0, 1))
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        typeInto(field, text);
        const Qt::Key after[] = {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp};
        if (field && pick(0, 1))
            QTest::keyClick(field, after[pick(0, int(std::size(after)) - 1)]);
        return "type \"" + text.toStdString() + "\" into " + what;
    }

    // What a left click may press: buttons, and painted rows, chips and
    // blocks (they show the hand).
    static std::vector<QWidget *> clickTargets(QWidget *scope)
    {
        std::vector<QWidget *> targets;
        for (QAbstractButton *b : reachable<QAbstractButton>(scope))
            targets.push_back(b);
        for (QWidget *w : reachable<QWidget>(scope)) {
            if (w->cursor().shape() == Qt::PointingHandCursor && !qobject_cast<QAbstractButton *>(w))
                targets.push_back(w);
        }
        return targets;
    }

    std::string click(QWidget *scope)
    {
        QWidget *target = pickFrom(clickTargets(scope));
        if (!target)
            return "nothing to click";
        const std::string what = describe(target).toStdString();
        const QPoint at(pick(1, std::max(1, target->width() - 2)), pick(1, std::max(1, target->height() - 2)));
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        return "click " + what;
    }

    std::string type(QWidget *scope)
    {
        static const char *const texts[] = {"Design", "1:30", "90m",    "1.5", "1h 30m",   "0",    "-2",
                                            "25",     "abc",  "Café ☕", "   ", "99999999", "9:75", "2024-13-40"};
        const QString text = QString::fromUtf8(texts[pick(0, int(std::size(texts)) - 1)]);
        std::vector<QWidget *> fields;
        for (QLineEdit *e : reachable<QLineEdit>(scope))
            if (!e->isReadOnly())
                fields.push_back(e);
        for (QPlainTextEdit *e : reachable<QPlainTextEdit>(scope))
            if (!e->isReadOnly())
                fields.push_back(e);
        QWidget *field = pickFrom(fields);
        if (!field)
            return "nothing to type into";
        const std::string what = describe(field).toStdString();
        if (pick(0, 1))
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        typeInto(field, text);
        if (pick(0, 2) == 0)
            QTest::keyClick(field, pick(0, 1) ? Qt::Key_Return : Qt::Key_Tab);
        return "type \"" + text.toStdString() + "\" into " + what;
    }

    std::string key(QWidget *scope)
    {
        const Qt::Key keys[] = {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Backtab,
                                Qt::Key_Space,  Qt::Key_Up,     Qt::Key_Down};
        const Qt::Key k = keys[pick(0, int(std::size(keys)) - 1)];
        QWidget *target = QApplication::focusWidget();
        if (!target || !scope->isAncestorOf(target))
            target = scope;
        QTest::keyClick(target, k);
        return "key " + std::to_string(int(k)) + " on " + describe(target).toStdString();
    }

    // The header's tabs and its menu (sync, tags, settings, sign-out) are a
    // few of many targets; they get turns of their own.
    std::string openHomeMenuOrTab()
    {
        std::vector<QAbstractButton *> header;
        for (QAbstractButton *b : reachable<QAbstractButton>(app)) {
            if (b->objectName().startsWith(QLatin1String("tab_")) || b->objectName() == QLatin1String("moreButton"))
                header.push_back(b);
        }
        QAbstractButton *chosen = pickFrom(header);
        if (!chosen)
            return click(app);
        QTest::mouseClick(chosen, Qt::LeftButton);
        return "click " + describe(chosen).toStdString();
    }

    // The header menu's "Sign out" (which asks first while changes wait).
    std::string signOut()
    {
        auto *more = find<QAbstractButton>(app, QStringLiteral("moreButton"));
        if (!more || !more->isVisible() || !more->isEnabled())
            return click(app);
        QTest::mouseClick(more, Qt::LeftButton);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return "open the header menu";
        for (QAction *a : menu->actions()) {
            if (a->text() == QLatin1String("Sign out") && a->isEnabled() && a->isVisible()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return "sign out";
            }
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        return "no sign-out in the header menu";
    }

    std::string signIn() { return signIn(pick(0, 3) != 0); }

    std::string signIn(bool right)
    {
        auto *email = find<QLineEdit>(app, QStringLiteral("emailField"));
        auto *password = find<QLineEdit>(app, QStringLiteral("passwordField"));
        auto *submit = find<QAbstractButton>(app, QStringLiteral("signInButton"));
        if (!email || !password || !submit || !submit->isVisible())
            return click(app);
        email->clear();
        QTest::keyClicks(email, QStringLiteral("ann@example.com"));
        password->clear();
        QTest::keyClicks(password, right ? QStringLiteral("pass-ann") : QStringLiteral("wrong"));
        QTest::mouseClick(submit, Qt::LeftButton);
        return right ? "sign in" : "sign in with a wrong password";
    }

    std::string drag(QWidget *scope)
    {
        auto *canvas = find<QWidget>(scope, QStringLiteral("calendarCanvas"));
        if (!canvas || !canvas->isVisible())
            return scope == app ? openCalendar() : click(scope);
        const QPoint from(pick(0, canvas->width() - 1), pick(0, canvas->height() - 1));
        const QPoint to(std::clamp(from.x() + pick(-200, 200), 0, canvas->width() - 1),
                        std::clamp(from.y() + pick(-300, 300), 0, canvas->height() - 1));
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) {
            QMouseEvent move(QEvent::MouseMove, from + (to - from) * step / 4, canvas->mapToGlobal(from), Qt::NoButton,
                             Qt::LeftButton, {});
            QApplication::sendEvent(canvas, &move);
        }
        if (pick(0, 5) == 0)
            QTest::keyClick(canvas, Qt::Key_Escape);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
        return "drag in the calendar";
    }

    // The way to the timesheet's calendar, one press at a time.
    std::string openCalendar()
    {
        for (const char *name : {"viewCalendar", "tab_timesheet"}) {
            auto *button = find<QAbstractButton>(app, QLatin1String(name));
            if (button && button->isVisible() && button->isEnabled()) {
                const std::string what = "click " + describe(button).toStdString();
                QTest::mouseClick(button, Qt::LeftButton);
                QCoreApplication::processEvents();
                auto *canvas = find<QWidget>(app, QStringLiteral("calendarCanvas"));
                return canvas && canvas->isVisible() ? what + ", then " + drag(app) : what;
            }
        }
        return click(app);
    }

    std::string wait()
    {
        QTest::qWait(pick(800, 2000));
        return "wait";
    }

    // The timer card's round button (Start, Stop or Add) while it is on screen.
    QAbstractButton *cardButton() const
    {
        if (!app)
            return nullptr;
        for (QAbstractButton *b : app->findChildren<QAbstractButton *>(QStringLiteral("timerAction"))) {
            if (b->isVisible() && !b->visibleRegion().isEmpty())
                return b;
        }
        return nullptr;
    }

    static bool shows(const QAbstractButton *button, const char *tip)
    {
        return button && button->isEnabled() && button->toolTip() == QLatin1String(tip);
    }

    // The timer's error line, when it shows.
    QString cardError() const
    {
        auto *line = app ? find<QWidget>(app, QStringLiteral("timerErrorLine")) : nullptr;
        return line && line->isVisible() ? textOf(app, QStringLiteral("timerError")) : QString();
    }

    // Where the window draws a control, in the window's coordinates: the
    // layouts the window still owes run first (each pass may ask for one
    // more above it), as they do before the user sees the frame and moves
    // the pointer there.
    QPoint drawnCentre(QWidget *control) const
    {
        QPointer<QWidget> guard(control);
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return guard ? guard->mapTo(app, guard->rect().center()) : QPoint();
    }

    // What a press at that point of the window reaches now.
    std::string reachedAt(QPoint at) const
    {
        QWidget *under = app->childAt(at);
        std::string text = under ? describe(under).toStdString() : std::string("nothing");
        text += " at " + std::to_string(at.x()) + "," + std::to_string(at.y());
        if (QAbstractButton *button = cardButton(); button && under != button) {
            const QPoint centre = button->mapTo(app, button->rect().center());
            text += "; the card's button sat at " + std::to_string(centre.x()) + "," + std::to_string(centre.y());
        }
        return text;
    }

    // A press and release through the window at a point, as the pointer
    // gives them: the window finds what is there now.
    void pressAt(QPoint at) { QTest::mouseClick(app->windowHandle(), Qt::LeftButton, {}, at); }

    static std::int64_t wallMs() { return QDateTime::currentMSecsSinceEpoch(); }

    // The user presses the timer card's Start and then its Stop, both where
    // the window draws them: the Stop before the engine's debounce (its real
    // 2 s) ends, or while the push, the pull and the reload that follow it
    // run. A card that already runs gets only the Stop. A Stop pressed on an
    // enabled Stop must land; the end of the seed checks that it did.
    std::string startThenStop()
    {
        std::string what;
        // Open dialogs go first, each as a click outside it closes it.
        for (int i = 0; i < 3 && topDialog(app); ++i) {
            const QPointer<ModalDialog> top = topDialog(app);
            top->dismiss();
            what += "click outside the dialog, then ";
            static_cast<void>(QTest::qWaitFor([&] { return topDialog(app) != top; }, 500));
        }
        if (topDialog(app))
            return what + "a dialog stays";
        if (auto *login = find<QWidget>(app, QStringLiteral("loginScreen")); login && login->isVisible()) {
            what += signIn(true) + ", then ";
            const auto opened = [this] {
                auto *home = find<WorkspaceHomeScreen>(app, QStringLiteral("workspaceHome"));
                return home && home->isVisible() && home->scope() && !home->scope()->loading();
            };
            if (!QTest::qWaitFor(opened, 5000))
                return what + "no workspace opened";
        }
        auto *home = find<WorkspaceHomeScreen>(app, QStringLiteral("workspaceHome"));
        if (!home || !home->isVisible() || !home->scope())
            return what + "no workspace open, " + wait();
        if (diskFull || readOnly || QApplication::activePopupWidget())
            return what + wait();
        const QPointer<WorkspaceScope> workspace = home->scope();
        const std::int64_t workspaceId = workspace->workspace().id;
        if (auto *card = find<QWidget>(app, QStringLiteral("timerCard")); card && card->isVisible() && !cardButton()) {
            // Scrolled away: the user scrolls back up to it.
            if (auto *scroll = find<QScrollArea>(app, QStringLiteral("timerScroll")))
                scroll->ensureWidgetVisible(card);
            what += "scroll to the timer card, then ";
        }
        if (!cardButton()) {
            auto *tab = find<QAbstractButton>(app, QStringLiteral("tab_timeTracker"));
            if (!tab || !tab->isVisible() || !tab->isEnabled())
                return what + wait();
            QTest::mouseClick(tab, Qt::LeftButton);
            what += "click the tracker's tab, then ";
            if (!QTest::qWaitFor([this] { return cardButton() != nullptr; }, 2000))
                return what + "no timer card";
        }
        if (const QAbstractButton *start = cardButton();
            start && !start->isEnabled() && start->toolTip() == QLatin1String("Start timer")) {
            // Start waits for a project: the user picks the first one.
            auto *project = find<QAbstractButton>(app, QStringLiteral("projectButton"));
            if (!project || !project->isVisible() || !project->isEnabled())
                return what + "Start is disabled";
            QTest::mouseClick(project, Qt::LeftButton);
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return what + "click the project button";
            QAction *first = nullptr;
            for (QAction *a : menu->actions()) {
                if (!first && a->isVisible() && a->isEnabled() && !a->isSeparator() &&
                    !menu->actionGeometry(a).isEmpty())
                    first = a;
            }
            if (!first) {
                QTest::keyClick(menu, Qt::Key_Escape);
                return what + "no project to pick";
            }
            what += "pick the project \"" + first->text().toStdString() + "\", then ";
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(first).center());
            if (!QTest::qWaitFor([this] { return shows(cardButton(), "Start timer"); }, 1000))
                return what + "Start stays disabled";
        }
        if (shows(cardButton(), "Add time entry")) {
            auto *mode = find<QAbstractButton>(app, QStringLiteral("modeSwitch"));
            if (!mode || !mode->isVisible() || !mode->isEnabled())
                return what + "no way back to the timer";
            QTest::mouseClick(mode, Qt::LeftButton);
            what += "switch to the timer, then ";
        }
        const auto stopShown = [&] {
            return workspace && workspace->runningTimer() && shows(cardButton(), "Stop timer");
        };
        const std::int64_t pressedFrom = wallMs();
        const std::size_t pushes = requestsOf(kPush).size();
        const std::size_t pulls = requestsOf(kPull).size();
        const bool started = shows(cardButton(), "Start timer");
        if (started) {
            pressAt(drawnCentre(cardButton()));
            what += "press Start";
            if (!QTest::qWaitFor(stopShown, 5000))
                return what + ", no Stop shown";
        } else if (!stopShown()) {
            const QAbstractButton *button = cardButton();
            if (!button)
                return what + "no timer card";
            return what + "the card's button is " + (button->isEnabled() ? "" : "disabled ") + "\"" +
                   button->toolTip().toStdString() + "\"";
        }
        const std::int64_t shownAt = wallMs();
        const std::int64_t stoppedStart = workspace->runningTimer()->startedAt.ms;
        const QPoint at = drawnCentre(cardButton());
        const QPointer<QWidget> card = find<QWidget>(app, QStringLiteral("timerCard"));
        const QPoint cardAt = card ? card->mapTo(app, QPoint()) : QPoint();
        const QSize size = app->size();
        // The press comes 0.3 s to the debounce and 2 s more after the
        // Start, and once the Stop shows, no sooner than the user can react.
        const int debounce = int(SyncTimings{}.debounce.count());
        const std::int64_t pressBy = started ? pressedFrom + pick(300, debounce + 2000) : shownAt + pick(100, 1000);
        QTest::qWait(int(std::max<std::int64_t>(pressBy - wallMs(), pick(100, 300))));

        // Whether the screen still shows the same enabled Stop at that point.
        std::string changed;
        if (!app || QApplication::activePopupWidget() || topDialog(app))
            changed = "something covers the card";
        else if (app->size() != size || !card || card->mapTo(app, QPoint()) != cardAt)
            changed = "the card moved";
        else if (!stopShown() || workspace->runningTimer()->startedAt.ms != stoppedStart)
            changed = "the card shows no Stop";
        else if (QWidget *under = app->childAt(at); !under || (under != card && !card->isAncestorOf(under)))
            changed = (under ? describe(under).toStdString() : std::string("nothing")) + " is drawn there";
        const std::int64_t pressedAt = wallMs();
        const QString errorBefore = cardError();
        const std::string reached = app ? reachedAt(at) : std::string();
        what += std::string(started ? ", then " : "") + "press Stop " + std::to_string(pressedAt - shownAt) +
                " ms after it showed (" + std::to_string(pressedAt - pressedFrom) + " ms after the first press, " +
                std::to_string(requestsOf(kPush).size() - pushes) + " pushes and " +
                std::to_string(requestsOf(kPull).size() - pulls) + " pulls asked since the first press" +
                (isOnline ? ")" : ", offline)");
        if (app)
            pressAt(at);
        if (!changed.empty())
            return what + ", but " + changed;

        const auto landed = [&] {
            return !workspace || !workspace->runningTimer() || workspace->runningTimer()->startedAt.ms != stoppedStart;
        };
        const auto refused = [&] {
            const QString error = cardError();
            return !error.isEmpty() && error != errorBefore;
        };
        static_cast<void>(QTest::qWaitFor([&] { return landed() || refused(); }, 10000));
        if (!landed() && refused())
            return what + ", which showed \"" + cardError().toStdString() + "\"";
        PressedStop stop;
        stop.action = actionIndex;
        stop.what = what;
        stop.workspaceId = workspaceId;
        stop.stoppedStart = stoppedStart;
        stop.pressesFrom = started ? pressedFrom : pressedAt;
        stop.pressesTo = wallMs();
        if (!landed())
            stop.notInScope = "the card still ran the entry 10 s after the press, with no error shown (the press "
                              "reached " +
                              reached + ")";
        pressedStops.push_back(stop);
        return what + (landed() ? "" : ": the timer kept running");
    }

    // The next call on a random route answers late, with an error or never.
    std::string scheduleFault()
    {
        const std::vector<std::string> routes = service->routes();
        const std::string route = routes[std::size_t(pick(0, int(routes.size()) - 1))];
        int next = 1;
        for (const dev::LoggedRequest &r : service->requests())
            if (r.route == route)
                next = std::max(next, r.call + 1);
        dev::Reply reply;
        std::string what;
        switch (pick(0, 6)) {
        case 0:
            reply = dev::Reply::json(500, R"({"message":"Server error","code":"server_error"})");
            what = "500";
            break;
        case 1:
            reply = dev::Reply::json(503, R"({"message":"Down for maintenance","code":"maintenance"})");
            reply.headers = {{"Retry-After", "1"}};
            what = "503";
            break;
        case 2:
            reply = dev::Reply::json(422, R"({"message":"The given data was invalid.","code":"validation"})");
            what = "422";
            break;
        case 3:
            reply = dev::Reply::json(404, R"({"message":"Not found","code":"not_found"})");
            what = "404";
            break;
        case 4:
            reply = dev::Reply::json(200, R"({"unexpected": [1, 2)");
            what = "a broken body";
            break;
        case 5:
            reply = dev::Reply::json(500, "{}");
            reply.delayBeforeHead = 10min;
            what = "no answer";
            break;
        default:
            // Late, but the model's own answer: a handler-free fault cannot
            // carry it, so only the wait is scripted on a copy of an error.
            reply = dev::Reply::json(429, R"({"message":"Too many requests","code":"too_many_requests"})");
            reply.delayBeforeHead = std::chrono::milliseconds(pick(100, 1200));
            what = "a late 429";
            break;
        }
        service->fault(route, next, reply);
        return "fault on " + route + " call " + std::to_string(next) + ": " + what;
    }

    void online(bool on)
    {
        if (on == isOnline)
            return;
        isOnline = on;
        if (on)
            startService();
        else
            service->stop();
        if (watch->listener)
            watch->listener(on ? std::vector<ConnectionKind>{ConnectionKind::wifi}
                               : std::vector<ConnectionKind>{ConnectionKind::none});
    }

    std::string toggleConnection()
    {
        online(!isOnline);
        return isOnline ? "back online" : "go offline";
    }

    static constexpr const char *kPull = "GET /workspaces/{w}/sync/changes";
    // Sync runs the end-of-seed check allows for draining the outbox.
    static constexpr int kCheckRuns = 6;
    static constexpr std::size_t kDiskBytes = 16 << 20;

    std::unique_ptr<DesktopSettingsStore> settings;
    std::unique_ptr<CorvaneApp> appWindow;
    CorvaneApp *app = nullptr;
    std::mt19937_64 rng;
    std::deque<std::string> history;
    Watchdog watchdog{90s};
    bool isOnline = true;
    const bool verbose = std::getenv("CORVANE_MONKEY_VERBOSE") != nullptr;
    std::int64_t otherWs = 0;
    // The app's session object, for whether it is signed in.
    QPointer<AuthProvider> signedIn;
    // What an action found wrong; the seed fails with it.
    std::string problem;
    std::optional<SmallDisk> disk;
    bool diskFull = false;
    // Actions until the storage fault ends.
    int storageFaultLeft = 0;
    std::optional<ReadOnlyFolder> readOnly;
    bool damaged = false;
    // The action running now.
    int actionIndex = 0;
    std::vector<PressedStop> pressedStops;
    // What runs after the end-of-seed sync, by workspace.
    struct RunningAfter {
        std::vector<TimeEntry> local;
        std::vector<TimeEntry> service;
        std::set<std::string> held;
    };
    std::map<std::int64_t, RunningAfter> runningAfter;
};

TEST_P(MonkeyTest, RandomUseEndsCleanlyWithTheServiceHoldingTheData)
{
    runSeed(GetParam(), actionsPerSeed());
}

INSTANTIATE_TEST_SUITE_P(Seeds, MonkeyTest, ::testing::ValuesIn(seedsToRun()),
                         [](const ::testing::TestParamInfo<std::uint64_t> &info) {
                             return "seed_" + std::to_string(info.param);
                         });

} // namespace
