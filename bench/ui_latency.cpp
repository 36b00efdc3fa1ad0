// Click-to-paint latency of the real screens. The signed-in home (workspace
// list, home, tabs) runs over the in-process dev service with a real offline
// session: the working copy, the outbox and the sync engine with its normal
// debounce. Each action is a QTest click (or key) on the real widget; its time
// runs until the changed card, row or cell has been painted in its final place
// with its final looks (a hook on every paint event of the application), with
// the longest single event delivery on the UI thread in that time (a stall:
// nothing else, no input either, is handled meanwhile) and the CPU time of the
// UI thread and of the whole process (the dev service runs in it too).
//
// Each workspace size runs twice: with no sync run going (a click comes only
// while no run is due within the debounce), and with a run in flight (the
// click follows the arrival of a push or a pull that the service answers only
// after --hold ms). Then, in the first size's workspace, a user's hand on a
// thread of its own presses Start and, soon after seeing Stop, Stop, each
// where the button was last painted (posted to the window as the platform
// would, so a press that waits behind a busy UI thread lands on whatever is
// there when it is handled), during sync runs; a pair is lost when after its
// Stop the entry still runs or its start never happened.
//
// Usage: ui_latency [--entries 500,10000] [--rounds 5] [--pairs 200]
//                   [--hold 400] [--quiet 120]
// (--quiet: how long events keep running after a result has settled.)
// CORVANE_UI_LATENCY_VERBOSE=1 prints, on stderr, the paints of a result that
// never showed, each pair's presses and where they landed.
#include "devservice/dev_service.h"
#include "devservice/service_model.h"
#include "offline/offline_session.h"
#include "offline/sync_engine.h"
#include "platform/connectivity_watch.h"
#include "platform/preferences.h"
#include "screens/reports/reports_screen.h"
#include "screens/shell/workspace_home_screen.h"
#include "screens/shell/workspace_list_screen.h"
#include "screens/timesheet/timesheet_screen.h"
#include "screens/timesheet/week_grid.h"
#include "screens/tracker/timer_screen.h"
#include "state/app_messages.h"
#include "state/auth_provider.h"
#include "state/project_preferences.h"
#include "state/token_store.h"
#include "state/workspace_scope.h"
#include "support/coro.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/entry_title.h"
#include "widgets/modal_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr const char *kPush = "POST /workspaces/{w}/sync/push";
constexpr const char *kPull = "GET /workspaces/{w}/sync/changes";
// The engine's debounce, as SyncTimings has it.
constexpr double kDebounceMs = 2000;

const std::chrono::steady_clock::time_point kEpoch = std::chrono::steady_clock::now();

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kEpoch).count();
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double processCpuMs()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

// ---- what the screen shows --------------------------------------------------

// What a user reads off a widget and its shown children: texts, tool tips,
// enabled and busy states (not geometry, not the ticking clock of the card,
// which is never asked about).
QString looks(const QWidget *w)
{
    QString out;
    const auto add = [&out](const QWidget *part) {
        if (const auto *cell = qobject_cast<const GridCell *>(part)) {
            out += cell->shown() + (cell->busy() ? QStringLiteral("/busy") : QString());
        } else if (const auto *title = qobject_cast<const EntryTitle *>(part)) {
            out += title->text();
        } else if (const auto *label = qobject_cast<const QLabel *>(part)) {
            out += label->text().isEmpty() ? label->objectName() : label->text();
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(part)) {
            out += edit->text();
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(part)) {
            out += button->toolTip() + button->text() + (button->isEnabled() ? QString() : QStringLiteral("/off"));
        } else {
            return;
        }
        out += QLatin1Char('|');
    };
    add(w);
    for (const QWidget *child : w->findChildren<QWidget *>()) {
        if (child->isVisibleTo(w))
            add(child);
    }
    return out;
}

QRect windowRect(const QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// ---- the probe in the application's event delivery --------------------------

// One paint of a watched widget (or of a part of it).
struct PaintMark {
    double at = 0;
    double uiCpu = 0;
    double cpu = 0;
    const QWidget *widget = nullptr;
    std::uint64_t delivery = 0;
    QString name;
    QRect rect;
    QString looks;
    bool guard = true;
};

// Where the timer card's enabled button was last painted, by its tool tip.
struct ButtonSight {
    QPoint local;
    QPoint global;
    double at = -1;
};

struct Probe {
    bool recording = false;
    // Object names of the widgets whose paints are marked.
    QStringList names;
    // Must hold at a paint for it to count (say, no dialog over the list).
    std::function<bool()> guard;
    std::vector<PaintMark> marks;
    // Start and end of every top-level event delivery while recording.
    std::vector<std::pair<double, double>> deliveries;
    int depth = 0;
    std::uint64_t delivery = 0;
    bool tracePresses = false;

    std::mutex sightMutex;
    std::map<QString, ButtonSight> sights;

    std::optional<ButtonSight> sight(const QString &tip)
    {
        std::lock_guard lock(sightMutex);
        const auto found = sights.find(tip);
        if (found == sights.end())
            return std::nullopt;
        return found->second;
    }
};

bool verbose()
{
    static const bool on = qEnvironmentVariableIsSet("CORVANE_UI_LATENCY_VERBOSE");
    return on;
}

Probe &probe()
{
    static Probe p;
    return p;
}

void painted(QWidget *w)
{
    Probe &p = probe();
    if (w->objectName() == QLatin1String("timerAction") && w->isEnabled()) {
        std::lock_guard lock(p.sightMutex);
        ButtonSight &s = p.sights[w->toolTip()];
        s.local = w->mapTo(w->window(), w->rect().center());
        s.global = w->mapToGlobal(w->rect().center());
        s.at = nowMs();
    }
    if (!p.recording || p.names.isEmpty())
        return;
    QWidget *watched = nullptr;
    for (QWidget *c = w; c; c = c->parentWidget()) {
        if (p.names.contains(c->objectName())) {
            watched = c;
            break;
        }
        if (c->isWindow())
            break;
    }
    if (!watched)
        return;
    // One mark per widget and paint pass (its parts paint one after another),
    // unless the guard changed in between.
    const bool guard = !p.guard || p.guard();
    if (!p.marks.empty() && p.marks.back().widget == watched && p.marks.back().delivery == p.delivery &&
        p.marks.back().guard == guard)
        return;
    PaintMark mark;
    mark.at = nowMs();
    mark.uiCpu = threadCpuMs();
    mark.cpu = processCpuMs();
    mark.widget = watched;
    mark.delivery = p.delivery;
    mark.name = watched->objectName();
    mark.rect = windowRect(watched);
    mark.looks = looks(watched);
    mark.guard = guard;
    p.marks.push_back(std::move(mark));
}

class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Worker threads (the database's, the network's) deliver events too.
        if (std::this_thread::get_id() != m_ui)
            return QApplication::notify(receiver, event);
        Probe &p = probe();
        const bool paint = event->type() == QEvent::Paint && receiver->isWidgetType();
        if (p.tracePresses && event->type() == QEvent::MouseButtonPress && receiver->isWidgetType()) {
            const auto *w = static_cast<QWidget *>(receiver);
            std::fprintf(stderr, "  press at %.0f on %s#%s %s\n", nowMs(), w->metaObject()->className(),
                         qPrintable(w->objectName()), qPrintable(w->toolTip()));
        }
        const bool top = p.depth == 0;
        const double start = top ? nowMs() : 0;
        if (top)
            ++p.delivery;
        // Kept right when an exception passes through on its way to a catch below.
        struct Depth {
            int &depth;
            explicit Depth(int &d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        };
        bool result = false;
        {
            Depth nested(p.depth);
            result = QApplication::notify(receiver, event);
        }
        if (paint)
            painted(static_cast<QWidget *>(receiver));
        if (top && p.recording)
            p.deliveries.emplace_back(start, nowMs());
        return result;
    }

private:
    const std::thread::id m_ui = std::this_thread::get_id();
};

// Processes events until `done` holds; false after `limitMs`.
bool waitFor(const std::function<bool()> &done, double limitMs)
{
    const double until = nowMs() + limitMs;
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (nowMs() >= until)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void runFor(double ms)
{
    waitFor([] { return false; }, ms);
}

// ---- the workspace over the dev service --------------------------------------

class NoNetworkEvents : public ConnectivityWatch {
public:
    QCoro::Task<> subscribe(Listener) override { co_return; }
    QCoro::Task<> cancel() override { co_return; }
};

// The push and pull routes answer from the model, held back while `holdMs` is set.
struct SyncRoutes {
    std::atomic<int> holdMs{0};
    // Requests on the two routes so far, and the time (nowMs) until the last
    // held answer is held.
    std::atomic<int> requests{0};
    std::atomic<double> heldUntil{0};
};

struct Sample {
    double ms = 0;
    double stallMs = 0;
    double uiCpuMs = 0;
    double cpuMs = 0;
    // No paint of the final result was seen: the time runs to when it was settled.
    bool unpainted = false;
    // The result never came (within 20 s).
    bool timedOut = false;
    // A sync request arrived while an idle-phase click was measured.
    bool disturbed = false;
};

// One measured action: what to watch, the click, when it has settled and
// which widgets then show its result.
struct Action {
    std::vector<QString> watch;
    // Clicks; may move `from`, the earliest paint that counts.
    std::function<void(double &from)> click;
    std::function<bool()> settled;
    std::function<std::vector<QWidget *>()> targets;
    std::function<bool()> guard;
};

const char *const kActions[] =
    {"Start",           "Stop",          "Continue from a row", "Stop then Start", "Save in the form",
     "Grid cell typed", "Previous week", "Open Reports"};
constexpr int kActionCount = 8;
constexpr int kReports = 7;

struct Options {
    std::vector<int> entries{500, 10000};
    int rounds = 5;
    int pairs = 200;
    int holdMs = 400;
    double quietMs = 120;
};

class Home {
public:
    Home(int entries, const Options &options) : m_options(options)
    {
        m_user = m_model.addUser("Ann Smith", "ann@example.com", "pass-ann", "24h", "UTC");
        m_ws = m_model.addWorkspace("Studio", m_user);
        const std::string website = m_model.addProject(m_ws, "Website", 45);
        const std::string grid = m_model.addProject(m_ws, "Support", 30);
        m_gridProject = m_model.record(grid)["id"].get<std::int64_t>();
        // Finished entries every 3 hours (at 01:00, 04:00, ... UTC), 45 minutes
        // long, the last one ending before now; 05:00-07:00 stays free for the grid's cell.
        const std::int64_t now = m_model.now();
        const std::int64_t today = now - now % kDayMs;
        std::int64_t first = today + kHourMs - std::int64_t(entries) * 3 * kHourMs;
        while (first + std::int64_t(entries - 1) * 3 * kHourMs + 45 * kMinuteMs > now - kHourMs)
            first -= 3 * kHourMs;
        m_model.seedEntries(m_ws, m_user, website, entries, first, 45 * kMinuteMs, 3 * kHourMs);
        // The grid's cell: one entry of its own on a day of this week other than today.
        const QDate date = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).date();
        m_todayIndex = date.dayOfWeek() - 1;
        m_gridDay = m_todayIndex > 0 ? m_todayIndex - 1 : 1;
        const std::int64_t gridDay = today + std::int64_t(m_gridDay - m_todayIndex) * kDayMs;
        m_model.addEntry(m_ws, m_user, grid, gridDay + 5 * kHourMs, gridDay + 5 * kHourMs + 30 * kMinuteMs, "Inbox");
        m_model.setPageSize(1000);

        m_service = std::make_unique<dev::DevService>();
        dev::serveModel(*m_service, m_model);
        for (const char *route : {kPush, kPull}) {
            m_service->setHandler(route, [this](const dev::LoggedRequest &logged, const std::vector<std::string> &) {
                dev::Reply reply = dev::modelReply(m_model, logged);
                const int hold = m_routes.holdMs.load();
                if (hold > 0) {
                    reply.delayBeforeHead = std::chrono::milliseconds(hold);
                    m_routes.heldUntil.store(nowMs() + hold);
                }
                ++m_routes.requests;
                return reply;
            });
        }
        if (!m_service->start())
            throw std::runtime_error("the dev service did not start");

        AuthProvider::Options auth;
        auth.baseUrl = QString::fromStdString(m_service->baseUrl());
        // Start needs a project: Website is the default one.
        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->put(ProjectPreferences::defaultProjectKey(m_ws),
                         m_model.record(website)["id"].get<std::int64_t>());
        auth.preferences = preferences;
        auth.tokenStore = std::make_unique<MemoryTokenStore>();
        m_auth = std::make_unique<AuthProvider>(std::move(auth), nullptr);
        test::await(m_auth->login(QStringLiteral("ann@example.com"), QStringLiteral("pass-ann")));
        if (m_auth->status() != AuthStatus::signedIn)
            throw std::runtime_error("the sign-in failed");

        SessionOpener opener = [this](ApiClient &online, User user) {
            OfflineSession::Options o;
            o.supportFolder = m_folder.path();
            o.watch = std::make_unique<NoNetworkEvents>();
            return OfflineSession::open(online, std::move(user), std::move(o));
        };
        m_list = std::make_unique<WorkspaceListScreen>(*m_auth, std::move(opener));
        new ModalHost(m_list.get());
        m_list->resize(1280, 800);
        m_list->show();
        const bool loaded = waitFor(
            [this] {
                return m_list->home() && m_list->home()->scope() && !m_list->home()->scope()->loading() &&
                       m_list->session() && m_list->session()->engineFor(m_ws).ready() && cardShows("Start timer");
            },
            120'000);
        if (!loaded)
            throw std::runtime_error("the home did not load: " + state());
        waitSyncIdle(60'000);
    }

    ~Home()
    {
        m_routes.holdMs = 0;
        while (ModalDialog *d = shownDialog(QStringLiteral("timeEntryForm")))
            d->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_list.reset();
        test::await(SessionCloser::instance().allClosed());
        m_auth->dispose();
        m_auth.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_service->stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What the home shows now, for a failure's message.
    std::string state() const
    {
        const QAbstractButton *b = cardButton();
        QString text = QStringLiteral("home %1, scope %2, loading %3, engine ready %4, card %5%6%7")
                           .arg(home() ? "yes" : "no")
                           .arg(scope() ? "yes" : "no")
                           .arg(scope() && scope()->loading() ? "yes" : "no")
                           .arg(m_list->session() && m_list->session()->engineFor(m_ws).ready() ? "yes" : "no")
                           .arg(b ? b->toolTip() : QStringLiteral("none"))
                           .arg(b && !b->isEnabled() ? QStringLiteral(" (off)") : QString())
                           .arg(timer() && timer()->isBusy() ? QStringLiteral(" (busy)") : QString());
        if (scope() && scope()->error())
            text += QStringLiteral(", error: ") + *scope()->error();
        if (const QWidget *row = topRow())
            text += QStringLiteral(", top row [") + looks(row) + QLatin1Char(']');
        if (const GridCell *cell = gridCell())
            text += QStringLiteral(", cell [") + looks(cell) + QLatin1Char(']');
        return text.toStdString();
    }

    WorkspaceHomeScreen *home() const { return m_list->home(); }
    WorkspaceScope *scope() const { return home() ? home()->scope() : nullptr; }
    SyncEngine &engine() const { return m_list->session()->engineFor(m_ws); }
    SyncRoutes &routes() { return m_routes; }
    QWindow *window() const { return m_list->windowHandle(); }

    static ModalDialog *shownDialog(const QString &name)
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            for (ModalDialog *dialog : w->findChildren<ModalDialog *>(name)) {
                if (dialog->isShown())
                    return dialog;
            }
        }
        return nullptr;
    }

    template <typename T = QWidget> T *find(const char *name) const
    {
        return home() ? home()->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    TimerScreen *timer() const { return home() ? home()->findChild<TimerScreen *>() : nullptr; }

    QAbstractButton *cardButton() const
    {
        TimerScreen *t = timer();
        if (!t)
            return nullptr;
        for (auto *b : t->findChildren<QAbstractButton *>(QStringLiteral("timerAction"))) {
            if (b->isVisible())
                return b;
        }
        return nullptr;
    }

    // The card is ready and offers `tip` ("Start timer" or "Stop timer").
    bool cardShows(const char *tip) const
    {
        const QAbstractButton *b = cardButton();
        return b && b->isEnabled() && b->toolTip() == QLatin1String(tip) && !timer()->isBusy();
    }

    bool running() const { return scope() && scope()->runningTimer().has_value(); }

    // The list's topmost shown row.
    QWidget *topRow() const
    {
        auto *list = find("timeEntriesList");
        if (!list)
            return nullptr;
        QWidget *top = nullptr;
        int topY = 0;
        for (QWidget *row : list->findChildren<QWidget *>(QStringLiteral("entryRow"))) {
            if (!row->isVisible())
                continue;
            const int y = row->mapTo(list, QPoint(0, 0)).y();
            if (!top || y < topY) {
                top = row;
                topY = y;
            }
        }
        return top;
    }

    // The topmost shown row with those times.
    QWidget *rowWithRange(const QString &range) const
    {
        auto *list = find("timeEntriesList");
        if (!list || range.isEmpty())
            return nullptr;
        QWidget *top = nullptr;
        int topY = 0;
        for (QWidget *row : list->findChildren<QWidget *>(QStringLiteral("entryRow"))) {
            auto *times = row->findChild<QLabel *>(QStringLiteral("entryRange"));
            if (!row->isVisible() || !times || times->text() != range)
                continue;
            const int y = row->mapTo(list, QPoint(0, 0)).y();
            if (!top || y < topY) {
                top = row;
                topY = y;
            }
        }
        return top;
    }

    QString gridCellName() const { return QStringLiteral("cell:%1:null:%2").arg(m_gridProject).arg(m_gridDay); }
    GridCell *gridCell() const
    {
        auto *ts = home() ? home()->findChild<TimesheetScreen *>() : nullptr;
        return ts ? ts->findChild<GridCell *>(gridCellName()) : nullptr;
    }

    // No run going, none queued, the scope's reload done and nothing left to send.
    bool syncIdle() const
    {
        const WorkspaceScope *s = scope();
        return s && !engine().isRunning() && !s->reloading() && !s->reloadQueued() && engine().status().pending == 0;
    }

    // No run going or queued and the scope's reload done (changes may wait for the debounce).
    bool syncQuiet() const
    {
        const WorkspaceScope *s = scope();
        return s && !engine().isRunning() && !s->reloading() && !s->reloadQueued();
    }

    bool waitSyncIdle(double limitMs)
    {
        return waitFor([this] { return syncIdle(); }, limitMs);
    }

    void selectTab(const char *name, const std::function<bool()> &shown)
    {
        if (auto *tab = find<QAbstractButton>(name))
            QTest::mouseClick(tab, Qt::LeftButton);
        if (!waitFor(shown, 60'000))
            throw std::runtime_error(std::string("the tab did not show: ") + name);
        runFor(m_options.quietMs);
    }

private:
    const Options &m_options;
    dev::ServiceModel m_model;
    std::unique_ptr<dev::DevService> m_service;
    SyncRoutes m_routes;
    QTemporaryDir m_folder;
    std::unique_ptr<AuthProvider> m_auth;
    std::unique_ptr<WorkspaceListScreen> m_list;
    std::int64_t m_user = 0;
    std::int64_t m_ws = 0;
    std::int64_t m_gridProject = 0;
    int m_todayIndex = 0;
    int m_gridDay = 0;
};

// ---- the measurements ----------------------------------------------------------

enum class Phase { idle, syncing };

class Bench {
public:
    Bench(Home &w, const Options &options) : m_w(w), m_options(options) {}

    // The timed rounds of every action; the card is idle before and after.
    std::map<int, std::vector<Sample>> rounds(Phase phase)
    {
        m_phase = phase;
        m_w.routes().holdMs = phase == Phase::syncing ? m_options.holdMs : 0;
        std::map<int, std::vector<Sample>> out;
        for (int round = 0; round < m_options.rounds; ++round) {
            out[0].push_back(start());
            out[1].push_back(stop());
            out[2].push_back(continueRow());
            out[3].push_back(stopThenStart());
            unmeasuredStop();
            out[4].push_back(saveInForm(round));
            m_w.selectTab("tab_timesheet", [this] { return gridReady(); });
            if (auto *week = m_w.find<QAbstractButton>("viewWeek"); week && !week->isChecked()) {
                QTest::mouseClick(week, Qt::LeftButton);
                waitFor([this] { return gridReady(); }, 20'000);
            }
            out[5].push_back(gridCell());
            out[6].push_back(previousWeek());
            out[kReports].push_back(openReports());
            m_w.selectTab("tab_timeTracker", [this] { return m_w.cardShows("Start timer"); });
        }
        m_w.routes().holdMs = 0;
        m_w.waitSyncIdle(60'000);
        return out;
    }

    // Quick Start/Stop pairs pressed by a hand of their own during sync runs;
    // gives the number lost.
    int pairs(int count)
    {
        std::mt19937 random(41);
        int lost = 0;
        probe().tracePresses = verbose();
        QWindow *window = m_w.window();
        const QPointingDevice *mouse = QPointingDevice::primaryPointingDevice();
        for (int i = 0; i < count; ++i) {
            if (!waitFor([this] { return m_w.cardShows("Start timer"); }, 10'000))
                recover();
            const int hold = std::uniform_int_distribution<int>(100, 900)(random);
            const int reactStart = std::uniform_int_distribution<int>(150, 450)(random);
            const int reaction = std::uniform_int_distribution<int>(150, 450)(random);
            m_w.routes().holdMs = hold;
            spawn(m_w.engine().syncNow());
            const std::int64_t begun = QDateTime::currentMSecsSinceEpoch();
            std::atomic<bool> done{false};
            std::atomic<bool> sawStart{false};
            std::atomic<bool> sawStop{false};
            std::thread hand([&] {
                const auto press = [&](const ButtonSight &at) {
                    QCoreApplication::postEvent(window,
                                                new QMouseEvent(QEvent::MouseButtonPress, at.local, at.local, at.global,
                                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, mouse));
                    std::this_thread::sleep_for(60ms);
                    QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonRelease, at.local, at.local,
                                                                        at.global, Qt::LeftButton, Qt::NoButton,
                                                                        Qt::NoModifier, mouse));
                };
                // A user's reaction to the Start button's showing, then a press where it was last painted.
                std::this_thread::sleep_for(std::chrono::milliseconds(reactStart));
                if (const auto start = probe().sight(QStringLiteral("Start timer"))) {
                    sawStart = true;
                    press(*start);
                    const double pressed = nowMs();
                    // The Stop button is pressed once seen, after the user's reaction.
                    std::optional<ButtonSight> stop;
                    while (nowMs() < pressed + 4000) {
                        stop = probe().sight(QStringLiteral("Stop timer"));
                        if (stop && stop->at > pressed)
                            break;
                        std::this_thread::sleep_for(2ms);
                    }
                    if (stop && stop->at > pressed) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(reaction));
                        sawStop = true;
                        press(*probe().sight(QStringLiteral("Stop timer")));
                    }
                }
                done = true;
            });
            waitFor([&] { return done.load(); }, 30'000);
            hand.join();
            // The Stop click settles: its stop is stored and the card is idle again.
            waitFor([this] { return !m_w.running() && m_w.cardShows("Start timer"); }, 5000);
            const auto entries = m_w.scope()->timeEntries();
            bool started = false;
            if (entries) {
                for (const TimeEntry &e : *entries)
                    started = started || e.startedAt.ms >= begun;
            }
            if (verbose())
                std::fprintf(stderr, "pair %d: %s, %s, %s\n", i, sawStart.load() ? "pressed Start" : "no Start seen",
                             sawStop.load() ? "pressed Stop" : "no Stop seen",
                             m_w.running() ? "still running" : (started ? "stopped" : "never started"));
            if (m_w.running() || !started) {
                ++lost;
                recover();
            }
        }
        m_w.routes().holdMs = 0;
        m_w.waitSyncIdle(60'000);
        return lost;
    }

private:
    bool gridReady() const
    {
        auto *progress = m_w.find("timesheetProgress");
        GridCell *cell = m_w.gridCell();
        return cell && cell->isVisible() && !cell->busy() && (!progress || !progress->isVisible());
    }

    // Back to an idle card after a lost click.
    void recover()
    {
        m_w.routes().holdMs = 0;
        waitFor([this] { return m_w.cardShows("Start timer") || m_w.cardShows("Stop timer"); }, 10'000);
        if (m_w.cardShows("Stop timer"))
            QTest::mouseClick(m_w.cardButton(), Qt::LeftButton);
        waitFor([this] { return m_w.cardShows("Start timer"); }, 10'000);
    }

    // Before a click: in the idle phase, no run due while it is measured; in
    // the syncing phase, a push or pull held by the service.
    void prepare(bool changes)
    {
        if (m_phase == Phase::idle) {
            if (nowMs() - m_lastChange > kDebounceMs - 800 || m_w.engine().isRunning()) {
                waitFor([this] { return nowMs() - m_lastChange > kDebounceMs + 200; }, kDebounceMs + 400);
                m_w.waitSyncIdle(30'000);
            }
        } else {
            waitFor([this] { return m_w.syncQuiet(); }, 30'000);
            const int before = m_w.routes().requests.load();
            spawn(m_w.engine().syncNow());
            waitFor([&] { return m_w.routes().requests.load() > before; }, 10'000);
        }
        if (changes)
            m_lastChange = nowMs();
    }

    Sample measure(const Action &a)
    {
        Probe &p = probe();
        // The clicks come from the top: nothing is being delivered now.
        if (p.depth != 0) {
            std::fprintf(stderr, "ui_latency: event depth %d before a click, reset\n", p.depth);
            p.depth = 0;
        }
        p.marks.clear();
        p.deliveries.clear();
        p.names.clear();
        for (const QString &name : a.watch)
            p.names << name;
        p.guard = a.guard;
        const int requestsBefore = m_w.routes().requests.load();
        p.recording = true;
        const double t0 = nowMs();
        const double ui0 = threadCpuMs();
        const double cpu0 = processCpuMs();
        double from = t0;
        a.click(from);
        Sample s;
        s.timedOut = !waitFor(a.settled, 20'000);
        if (s.timedOut && verbose())
            std::fprintf(stderr, "never settled: %s\n", m_w.state().c_str());
        const double settled = nowMs();
        const double settledUi = threadCpuMs();
        const double settledCpu = processCpuMs();
        runFor(m_options.quietMs);
        // The result counts once painted where it stays, as it stays: the
        // first paint of each target widget, after `from`, at its final place
        // and with its final looks.
        double done = from;
        double ui = 0;
        double cpu = 0;
        const auto painted = [&] {
            done = from;
            for (QWidget *target : a.targets()) {
                if (!target)
                    return false;
                const QString name = target->objectName();
                const QRect rect = windowRect(target);
                const QString shown = looks(target);
                const auto mark = std::find_if(p.marks.begin(), p.marks.end(), [&](const PaintMark &m) {
                    return m.at >= from && m.guard && m.name == name && m.rect == rect && m.looks == shown;
                });
                if (mark == p.marks.end())
                    return false;
                if (mark->at >= done) {
                    done = mark->at;
                    ui = mark->uiCpu;
                    cpu = mark->cpu;
                }
            }
            return true;
        };
        s.unpainted = !waitFor(painted, 2000);
        p.recording = false;
        if (s.unpainted && verbose()) {
            for (QWidget *target : a.targets()) {
                if (!target)
                    continue;
                const QRect rect = windowRect(target);
                std::fprintf(stderr, "unpainted %s %d,%d %dx%d [%s] from %.1f settled %.1f; marks:\n",
                             qPrintable(target->objectName()), rect.x(), rect.y(), rect.width(), rect.height(),
                             qPrintable(looks(target)), from - t0, settled - t0);
                for (const PaintMark &m : p.marks)
                    if (m.name == target->objectName())
                        std::fprintf(stderr, "  %.1f %d,%d %dx%d guard %d [%s]\n", m.at - t0, m.rect.x(), m.rect.y(),
                                     m.rect.width(), m.rect.height(), int(m.guard), qPrintable(m.looks));
            }
        }
        if (s.unpainted || s.timedOut) {
            done = std::max(done, settled);
            ui = std::max(ui, settledUi);
            cpu = std::max(cpu, settledCpu);
        }
        s.ms = done - t0;
        s.uiCpuMs = ui - ui0;
        s.cpuMs = cpu - cpu0;
        for (const auto &[start, end] : p.deliveries) {
            if (start >= t0 && start < done)
                s.stallMs = std::max(s.stallMs, std::min(end, done) - start);
        }
        s.disturbed = m_phase == Phase::idle && m_w.routes().requests.load() != requestsBefore;
        p.marks.clear();
        p.deliveries.clear();
        return s;
    }

    Sample start()
    {
        prepare(true);
        return measure(Action{
            .watch = {QStringLiteral("timerAction")},
            .click = [this](double &) { QTest::mouseClick(m_w.cardButton(), Qt::LeftButton); },
            .settled = [this] { return m_w.running() && m_w.cardShows("Stop timer"); },
            .targets = [this] { return std::vector<QWidget *>{m_w.cardButton()}; },
            .guard = {},
        });
    }

    Sample stop()
    {
        prepare(true);
        return measure(Action{
            .watch = {QStringLiteral("timerAction"), QStringLiteral("entryRow")},
            .click = [this](double &) { QTest::mouseClick(m_w.cardButton(), Qt::LeftButton); },
            .settled =
                [this] {
                    QWidget *row = m_w.topRow();
                    return !m_w.running() && m_w.cardShows("Start timer") && row &&
                           !row->findChild<QWidget *>(QStringLiteral("timingNow"));
                },
            .targets =
                [this] {
                    return std::vector<QWidget *>{m_w.cardButton(), m_w.topRow()};
                },
            .guard = {},
        });
    }

    Sample continueRow()
    {
        prepare(true);
        return measure(Action{
            .watch = {QStringLiteral("timerAction")},
            .click =
                [this](double &) {
                    QWidget *row = m_w.topRow();
                    auto *play = row ? row->findChild<QAbstractButton *>(QStringLiteral("continueButton")) : nullptr;
                    if (play)
                        QTest::mouseClick(play, Qt::LeftButton);
                },
            .settled = [this] { return m_w.running() && m_w.cardShows("Stop timer"); },
            .targets = [this] { return std::vector<QWidget *>{m_w.cardButton()}; },
            .guard = {},
        });
    }

    Sample stopThenStart()
    {
        prepare(true);
        const std::int64_t stopped = QDateTime::currentMSecsSinceEpoch();
        return measure(Action{
            .watch = {QStringLiteral("timerAction")},
            .click =
                [this](double &from) {
                    QTest::mouseClick(m_w.cardButton(), Qt::LeftButton);
                    if (!waitFor([this] { return m_w.cardShows("Start timer"); }, 10'000))
                        return;
                    from = nowMs();
                    QTest::mouseClick(m_w.cardButton(), Qt::LeftButton);
                },
            .settled =
                [this, stopped] {
                    return m_w.running() && m_w.scope()->runningTimer()->startedAt.ms >= stopped &&
                           m_w.cardShows("Stop timer");
                },
            .targets = [this] { return std::vector<QWidget *>{m_w.cardButton()}; },
            .guard = {},
        });
    }

    void unmeasuredStop()
    {
        if (m_w.cardShows("Stop timer") || waitFor([this] { return m_w.cardShows("Stop timer"); }, 10'000))
            QTest::mouseClick(m_w.cardButton(), Qt::LeftButton);
        waitFor([this] { return m_w.cardShows("Start timer"); }, 20'000);
        m_lastChange = nowMs();
        runFor(m_options.quietMs);
    }

    // The description of the newest seeded (or earlier edited) entry, whose
    // times the form takes as they are; the timer's entries here are shorter
    // than the form's minute.
    Sample saveInForm(int round)
    {
        const QString text = QStringLiteral("Edited %1 %2")
                                 .arg(m_phase == Phase::idle ? QLatin1String("idle") : QLatin1String("sync"))
                                 .arg(round);
        const QString range = firstSeededRange();
        if (QWidget *row = m_w.rowWithRange(range))
            QTest::mouseClick(row, Qt::LeftButton);
        ModalDialog *form = nullptr;
        waitFor([&] { return (form = Home::shownDialog(QStringLiteral("timeEntryForm"))) != nullptr; }, 10'000);
        if (!form && verbose())
            std::fprintf(stderr, "the entry form did not open\n");
        if (form) {
            if (auto *description = form->findChild<QPlainTextEdit *>(QStringLiteral("formDescription")))
                description->setPlainText(text);
        }
        runFor(m_options.quietMs);
        prepare(true);
        // Asked at every paint of a row, so it looks at the one form only.
        const auto noForm = [shown = QPointer<ModalDialog>(form)] { return !shown || !shown->isShown(); };
        Sample s = measure(Action{
            .watch = {QStringLiteral("entryRow")},
            .click =
                [form = QPointer<ModalDialog>(form)](double &) {
                    auto *save = form ? form->findChild<QAbstractButton *>(QStringLiteral("formSave")) : nullptr;
                    if (save)
                        QTest::mouseClick(save, Qt::LeftButton);
                },
            .settled =
                [this, text, range, noForm] {
                    QWidget *row = m_w.rowWithRange(range);
                    auto *title = row ? row->findChild<EntryTitle *>(QStringLiteral("entryTitle")) : nullptr;
                    return noForm() && title && title->text().contains(text);
                },
            .targets = [this, range] { return std::vector<QWidget *>{m_w.rowWithRange(range)}; },
            .guard = noForm,
        });
        // A form the save left open goes, so that no later click lands on it.
        while (ModalDialog *open = Home::shownDialog(QStringLiteral("timeEntryForm")))
            open->dismiss();
        return s;
    }

    // The times of the topmost row of a seeded entry.
    QString firstSeededRange() const
    {
        auto *list = m_w.find("timeEntriesList");
        QString range;
        int topY = 0;
        for (QWidget *row : list ? list->findChildren<QWidget *>(QStringLiteral("entryRow")) : QList<QWidget *>()) {
            auto *title = row->findChild<EntryTitle *>(QStringLiteral("entryTitle"));
            const int y = row->mapTo(list, QPoint(0, 0)).y();
            if (row->isVisible() && title && !title->text().startsWith(QLatin1String("Add")) &&
                (range.isEmpty() || y < topY)) {
                range = row->findChild<QLabel *>(QStringLiteral("entryRange"))->text();
                topY = y;
            }
        }
        return range;
    }

    Sample gridCell()
    {
        GridCell *cell = m_w.gridCell();
        const QString before = cell ? cell->shown() : QString();
        // A new duration each time: 0:35, 0:40, ... 1:30, and round again.
        const int minutes = 35 + 5 * (m_gridTyped++ % 12);
        if (cell) {
            QTest::mouseClick(cell, Qt::LeftButton);
            waitFor([cell] { return cell->field()->hasFocus(); }, 5000);
            cell->field()->selectAll();
            QTest::keyClicks(cell->field(),
                             QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar('0')));
        }
        prepare(true);
        return measure(Action{
            .watch = {m_w.gridCellName()},
            .click =
                [this](double &) {
                    if (GridCell *c = m_w.gridCell())
                        QTest::keyClick(c->field(), Qt::Key_Return);
                },
            .settled =
                [this, before] {
                    GridCell *c = m_w.gridCell();
                    return c && !c->busy() && c->shown() != before;
                },
            .targets = [this] { return std::vector<QWidget *>{m_w.gridCell()}; },
            .guard = {},
        });
    }

    Sample previousWeek()
    {
        auto *label = m_w.find<QLabel>("weekLabel");
        const QString before = label ? label->text() : QString();
        prepare(false);
        const auto shown = [this, before] {
            auto *l = m_w.find<QLabel>("weekLabel");
            auto *progress = m_w.find("timesheetProgress");
            return l && l->text() != before && m_w.find("weekGridContent") && (!progress || !progress->isVisible());
        };
        Sample s = measure(Action{
            .watch = {QStringLiteral("weekLabel"), QStringLiteral("weekGridContent")},
            .click = [this](double &) { QTest::mouseClick(m_w.find("previousWeek"), Qt::LeftButton); },
            .settled = shown,
            .targets =
                [this] {
                    return std::vector<QWidget *>{m_w.find("weekLabel"), m_w.find("weekGridContent")};
                },
            .guard = {},
        });
        QTest::mouseClick(m_w.find("nextWeek"), Qt::LeftButton);
        waitFor([this] { return gridReady(); }, 20'000);
        runFor(m_options.quietMs);
        return s;
    }

    Sample openReports()
    {
        prepare(false);
        const auto loaded = [this] {
            auto *r = m_w.home()->findChild<ReportsScreen *>();
            return r && r->isVisible() && !r->loading();
        };
        return measure(Action{
            .watch = {QStringLiteral("reportTotals")},
            .click = [this](double &) { QTest::mouseClick(m_w.find("tab_reports"), Qt::LeftButton); },
            .settled = loaded,
            .targets = [this] { return std::vector<QWidget *>{m_w.find("reportTotals")}; },
            .guard = {},
        });
    }

    Home &m_w;
    const Options &m_options;
    Phase m_phase = Phase::idle;
    double m_lastChange = -1e9;
    int m_gridTyped = 0;
};

// ---- the report ------------------------------------------------------------------

struct Figures {
    double median = 0;
    double max = 0;
    double stall = 0;
    double uiCpu = 0;
    double cpu = 0;
    int count = 0;
    int unpainted = 0;
    int timedOut = 0;
    int disturbed = 0;
};

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Figures figuresOf(const std::vector<Sample> &samples)
{
    Figures f;
    std::vector<double> ms;
    std::vector<double> ui;
    std::vector<double> cpu;
    for (const Sample &s : samples) {
        ms.push_back(s.ms);
        ui.push_back(s.uiCpuMs);
        cpu.push_back(s.cpuMs);
        f.max = std::max(f.max, s.ms);
        f.stall = std::max(f.stall, s.stallMs);
        f.unpainted += s.unpainted;
        f.timedOut += s.timedOut;
        f.disturbed += s.disturbed;
    }
    f.median = medianOf(ms);
    f.uiCpu = medianOf(ui);
    f.cpu = medianOf(cpu);
    f.count = int(samples.size());
    return f;
}

int g_missed = 0;

// "<= 50 met" or "<= 50 MISSED", counted.
std::string target(double value, double limit, const char *unit = "")
{
    const bool met = value <= limit;
    if (!met)
        ++g_missed;
    char text[64];
    std::snprintf(text, sizeof text, "<= %g%s %s", limit, unit, met ? "met" : "MISSED");
    return text;
}

void printFigures(int entries, const char *phase, int action, const Figures &f, const std::string &targets)
{
    std::printf("%6d  %-9s  %-19s  %8.1f  %8.1f  %8.1f  %8.1f  %8.1f  %s", entries, phase, kActions[action], f.median,
                f.max, f.stall, f.uiCpu, f.cpu, targets.c_str());
    if (f.unpainted || f.timedOut || f.disturbed) {
        std::printf("  [");
        if (f.timedOut)
            std::printf(" %d never settled", f.timedOut);
        if (f.unpainted)
            std::printf(" %d result painted only later", f.unpainted);
        if (f.disturbed)
            std::printf(" %d a sync run began", f.disturbed);
        std::printf(" ]");
    }
    std::printf("\n");
    std::fflush(stdout);
}

std::vector<int> numbersOf(const char *text)
{
    std::vector<int> out;
    std::string item;
    for (const char *c = text;; ++c) {
        if (*c == ',' || *c == 0) {
            if (!item.empty())
                out.push_back(std::atoi(item.c_str()));
            item.clear();
            if (*c == 0)
                break;
        } else {
            item += *c;
        }
    }
    return out;
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char *value = argv[i + 1];
        if (key == "--entries")
            o.entries = numbersOf(value);
        else if (key == "--rounds")
            o.rounds = std::max(1, std::atoi(value));
        else if (key == "--pairs")
            o.pairs = std::max(0, std::atoi(value));
        else if (key == "--hold")
            o.holdMs = std::max(1, std::atoi(value));
        else if (key == "--quiet")
            o.quietMs = std::max(0, std::atoi(value));
        else
            throw std::runtime_error("unknown option " + key);
    }
    if (argc % 2 == 0)
        throw std::runtime_error(std::string("a value is missing after ") + argv[argc - 1]);
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr,
                     "ui_latency: %s\nusage: ui_latency [--entries 500,10000] [--rounds 5] [--pairs 200] "
                     "[--hold 400] [--quiet 120]\n",
                     e.what());
        return 2;
    }
    int qtArgc = 1;
    BenchApplication app(qtArgc, argv);
    setAssetsDir(QStringLiteral(CORVANE_BENCH_ASSETS_DIR));
    applyAppTheme(app, buildAppTheme());
    installUncaughtErrorReporter();

    const int largest = options.entries.empty() ? 0 : *std::max_element(options.entries.begin(), options.entries.end());
    std::printf("ui_latency: click to painted result, 1280x800 offscreen; %d rounds; sync answers held %d ms\n",
                options.rounds, options.holdMs);
    std::printf("targets with %d entries: median <= 50 ms, max <= 150 ms, stall <= 50 ms (Reports: 150 ms each);\n"
                "a sync in flight: median at most 1.3 times the idle one; no lost Start/Stop pair\n"
                "ms from the click: median and max until the result is painted, the longest single event delivery\n"
                "on the UI thread (stall), median CPU of the UI thread and of the process (dev service included)\n",
                largest);
    std::printf("%6s  %-9s  %-19s  %8s  %8s  %8s  %8s  %8s  %s\n", "entries", "sync", "action", "median", "max",
                "stall", "ui cpu", "cpu", "targets (ms)");
    int lost = -1;
    try {
        for (const int entries : options.entries) {
            Home w(entries, options);
            Bench bench(w, options);
            const auto idle = bench.rounds(Phase::idle);
            for (int a = 0; a < kActionCount; ++a) {
                const Figures f = figuresOf(idle.at(a));
                std::string targets = "-";
                if (entries == largest) {
                    const double limit = a == kReports ? 150 : 50;
                    targets = "median " + target(f.median, limit) + ", max " + target(f.max, 150) + ", stall " +
                              target(f.stall, limit);
                }
                printFigures(entries, "idle", a, f, targets);
            }
            const auto syncing = bench.rounds(Phase::syncing);
            for (int a = 0; a < kActionCount; ++a) {
                const Figures f = figuresOf(syncing.at(a));
                const double idleMedian = figuresOf(idle.at(a)).median;
                const double ratio = idleMedian > 0 ? f.median / idleMedian : 0;
                char text[32];
                std::snprintf(text, sizeof text, "x%.2f of idle ", ratio);
                printFigures(entries, "in flight", a, f, text + target(ratio, 1.3));
            }
            if (entries == options.entries.front() && options.pairs > 0) {
                lost = bench.pairs(options.pairs);
                std::printf("%6d  quick Start/Stop pairs during sync: %d of %d lost  %s\n", entries, lost,
                            options.pairs, ("lost " + target(lost, 0)).c_str());
            }
        }
    } catch (const std::exception &e) {
        std::printf("ui_latency: stopped: %s\n", e.what());
        return 1;
    }
    if (g_missed == 0)
        std::printf("ui_latency: all targets met\n");
    else
        std::printf("ui_latency: %d targets missed\n", g_missed);
    return 0;
}
