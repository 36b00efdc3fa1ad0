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
// Each round in a workspace runs every action twice, the two phases taking
// turns to go first: with no sync run going (a click comes only while no run
// is due within the debounce), and with a run in flight (the click follows
// the arrival of a push or a pull that the service answers only after --hold
// ms). Then, in the first size's workspace, a user's hand on a
// thread of its own presses Start and, soon after seeing Stop, Stop, each
// where the button was last painted (posted to the window as the platform
// would, so a press that waits behind a busy UI thread lands on whatever is
// there when it is handled), during sync runs; a pair is lost when after its
// Stop the entry still runs or its start never happened. In the largest size's
// workspace the user then signs out and in again, timed to the first list.
//
// Three more workspaces of the largest size follow: a busy day (500 of the
// entries today) and a long text (a 200,000-character description on today's
// first entry), each with the rounds above, and 500 more projects, where the
// timer card's project menu opens and its last project is picked. An action
// that cannot be done fails with why and counts as a missed target; a case
// over its time gives up its further rounds, and a UI thread held in one event
// for a minute ends the run (a watchdog thread says so).
//
// Usage: ui_latency [--entries 500,10000] [--rounds 15] [--pairs 200]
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
#include "screens/shell/corvane_app.h"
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
#include "widgets/project_label.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPointingDevice>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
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

// A text as the looks hold it: a long one by its start and its length.
QString shortened(const QString &text)
{
    return text.size() <= 300 ? text : text.left(300) + QStringLiteral("...(%1)").arg(text.size());
}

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
            out += shortened(title->text());
        } else if (const auto *project = qobject_cast<const ProjectLabel *>(part)) {
            out += shortened(project->text());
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
    // Paints in a popup (a menu) are marked as the popup's.
    bool popups = false;
    // Must hold at a paint for it to count (say, no dialog over the list).
    std::function<bool()> guard;
    std::vector<PaintMark> marks;
    // Start and end of every top-level event delivery while recording.
    std::vector<std::pair<double, double>> deliveries;
    int depth = 0;
    std::uint64_t delivery = 0;
    bool tracePresses = false;
    // When the top-level delivery under way on the UI thread began (nowMs), or
    // below zero between deliveries; read by the watchdog.
    std::atomic<double> deliveryBegan{-1};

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
    if (!p.recording || (p.names.isEmpty() && !p.popups))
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
    if (!watched && p.popups && w->window()->windowType() == Qt::Popup)
        watched = w->window();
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
        if (top) {
            ++p.delivery;
            p.deliveryBegan = start;
        }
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
        if (top)
            p.deliveryBegan = -1;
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
    // Paints in a popup count as the popup's (its object name is not known before).
    bool popups = false;
    // The action itself starts a sync run (a sign-in's first pull).
    bool syncs = false;
};

// A case's samples by action (kActions).
struct Results {
    std::map<int, std::vector<Sample>> samples;
    // Actions that could not be done, with why.
    std::map<int, std::string> failed;
    // Said under the case's figures.
    std::vector<std::string> notes;
};

// The description of the long text's entry, in characters.
constexpr int kLongDescription = 200'000;

// How long a case's rounds may take before the rest are given up.
constexpr double kCaseBudgetMs = 180'000;

const char *const kActions[] = {"Start",
                                "Stop",
                                "Continue from a row",
                                "Stop then Start",
                                "Save in the form",
                                "Grid cell typed",
                                "Previous week",
                                "Open Reports",
                                "Open the timer tab",
                                "Sign in to the list",
                                "Open project menu",
                                "Pick the last project"};
constexpr int kReports = 7;
constexpr int kTimerTab = 8;
constexpr int kSignIn = 9;
constexpr int kProjectMenu = 10;
constexpr int kLastProject = 11;

struct Options {
    std::vector<int> entries{500, 10000};
    // Enough for a ratio of two medians of 5-50 ms to tell a cost of 30 %
    // from the machine's noise, which at 5 rounds was as large.
    int rounds = 15;
    int pairs = 200;
    int holdMs = 400;
    double quietMs = 120;
};

// What a workspace holds.
struct Seed {
    // Finished entries in all.
    int entries = 0;
    // Of them today's, spread over the day so far; the others end by yesterday.
    int today = 0;
    // The length of the description of today's first entry (none: a short one).
    int descriptionLength = 0;
    // Projects besides the two the actions use, named to sort after them.
    int projects = 0;
};

// Words up to `length` characters, after the seeded entries' first word.
std::string longDescription(int length)
{
    std::string text = "Seeded long notes:";
    static const char *const words[] = {" review", " of", " the", " quarterly", " figures,", " with", " notes"};
    for (std::size_t i = 0; int(text.size()) < length; ++i)
        text += words[i % std::size(words)];
    text.resize(std::size_t(length));
    return text;
}

class Home {
public:
    Home(const Seed &seed, const Options &options) : m_options(options)
    {
        m_user = m_model.addUser("Ann Smith", "ann@example.com", "pass-ann", "24h", "UTC");
        m_ws = m_model.addWorkspace("Studio", m_user);
        const std::string website = m_model.addProject(m_ws, "Website", 45);
        const std::string grid = m_model.addProject(m_ws, "Support", 30);
        m_gridProject = m_model.record(grid)["id"].get<std::int64_t>();
        for (int i = 1; i <= seed.projects; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Workstream %03d", i);
            m_model.addProject(m_ws, name, 20);
        }
        // Finished entries every 3 hours (at 01:00, 04:00, ... UTC), 45 minutes
        // long, the last one ending by yesterday 22:45; 05:00-07:00 stays free
        // for the grid's cell.
        const std::int64_t now = m_model.now();
        const std::int64_t today = now - now % kDayMs;
        const int before = seed.entries - seed.today;
        m_model.seedEntries(m_ws, m_user, website, before, today + kHourMs - std::int64_t(before) * 3 * kHourMs,
                            45 * kMinuteMs, 3 * kHourMs);
        // Today's: the newest one a whole minute long, two to three minutes
        // before now, so that the entry form takes its times as they are; the
        // others from midnight on before it, a second apart at least (just
        // after midnight the first ones fall before it, and the run says so).
        if (seed.today > 0) {
            const std::int64_t newest = now - 3 * kMinuteMs + (kMinuteMs - now % kMinuteMs);
            const int others = seed.today - 1;
            const std::int64_t spacing = others > 0 ? std::max<std::int64_t>(1000, (newest - today) / others) : 0;
            const std::int64_t first = newest - std::int64_t(others) * spacing;
            std::vector<std::string> made = m_model.seedEntries(m_ws, m_user, website, others, first,
                                                                std::min(45 * kMinuteMs, spacing / 2), spacing);
            made.push_back(m_model.addEntry(m_ws, m_user, website, newest, newest + kMinuteMs,
                                            "Seeded " + std::to_string(seed.today)));
            const int early = first >= today ? 0
                              : spacing > 0  ? std::min(seed.today, int((today - first + spacing - 1) / spacing))
                                             : 1;
            if (early > 0) {
                m_note = QStringLiteral("only %1 of the %2 entries of today fit in the day so far")
                             .arg(seed.today - early)
                             .arg(seed.today)
                             .toStdString();
            }
            if (seed.descriptionLength > 0)
                m_model.editRecord(made.front(), {{"description", longDescription(seed.descriptionLength)}});
        }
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
        // The app's root follows the sign-in as in the program: the sign-in
        // page when signed out, the workspace list when signed in.
        m_window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(m_window.get());
        column->setContentsMargins(0, 0, 0, 0);
        m_root = new AppRoot(*m_auth, std::move(opener), m_window.get());
        column->addWidget(m_root);
        new ModalHost(m_window.get());
        m_window->resize(1280, 800);
        m_window->show();
        const bool loaded = waitFor([this] { return listShown(); }, 120'000);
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
        m_window.reset();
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
        QString text =
            QStringLiteral("home %1, scope %2, loading %3, engine ready %4, card %5%6%7")
                .arg(home() ? "yes" : "no")
                .arg(scope() ? "yes" : "no")
                .arg(scope() && scope()->loading() ? "yes" : "no")
                .arg(list() && list()->session() && list()->session()->engineFor(m_ws).ready() ? "yes" : "no")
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

    // Said under the workspace's figures: where it differs from what was asked.
    const std::string &note() const { return m_note; }

    WorkspaceListScreen *list() const { return qobject_cast<WorkspaceListScreen *>(m_root->page()); }
    WorkspaceHomeScreen *home() const { return list() ? list()->home() : nullptr; }
    WorkspaceScope *scope() const { return home() ? home()->scope() : nullptr; }
    SyncEngine &engine() const { return list()->session()->engineFor(m_ws); }
    SyncRoutes &routes() { return m_routes; }
    QWindow *window() const { return m_window->windowHandle(); }
    QWidget *windowWidget() const { return m_window.get(); }
    AuthProvider &auth() const { return *m_auth; }

    // Signed in, the home loaded with its session and the timer tab shown with its list.
    bool listShown() const
    {
        return home() && scope() && !scope()->loading() && list()->session() && engine().ready() &&
               cardShows("Start timer") && topRow();
    }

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

    // The list's topmost built row that `wanted` takes (any row without it).
    QWidget *topmostRow(const std::function<bool(const QWidget *)> &wanted = {}) const
    {
        auto *list = find("timeEntriesList");
        if (!list)
            return nullptr;
        QWidget *top = nullptr;
        int topY = 0;
        for (QWidget *row : list->findChildren<QWidget *>(QStringLiteral("entryRow"))) {
            if (!row->isVisible() || (wanted && !wanted(row)))
                continue;
            const int y = row->mapTo(list, QPoint(0, 0)).y();
            if (!top || y < topY) {
                top = row;
                topY = y;
            }
        }
        return top;
    }

    QWidget *topRow() const { return topmostRow(); }

    static QString rangeOf(const QWidget *row)
    {
        const auto *times = row->findChild<QLabel *>(QStringLiteral("entryRange"));
        return times ? times->text() : QString();
    }

    // The topmost built row with those times.
    QWidget *rowWithRange(const QString &range) const
    {
        if (range.isEmpty())
            return nullptr;
        return topmostRow([&range](const QWidget *row) { return rangeOf(row) == range; });
    }

    // The topmost row that `wanted` takes, scrolled into view as a user
    // would: down a page at a time (further rows are built as they come into
    // view) until it is built. None when the list ends without one.
    QWidget *revealRow(const std::function<bool(const QWidget *)> &wanted) const
    {
        auto *scroll = find<QScrollArea>("timerScroll");
        if (!scroll)
            return nullptr;
        QScrollBar *bar = scroll->verticalScrollBar();
        for (int page = 0; page < 400; ++page) {
            if (QWidget *row = topmostRow(wanted)) {
                scroll->ensureWidgetVisible(row, 0, 60);
                runFor(m_options.quietMs);
                return row;
            }
            if (page > 0 && bar->value() == bar->maximum())
                return nullptr;
            bar->setValue(bar->value() + bar->pageStep());
            runFor(30);
        }
        return nullptr;
    }

    void scrollListToTop() const
    {
        if (auto *scroll = find<QScrollArea>("timerScroll"); scroll && scroll->verticalScrollBar()->value() != 0) {
            scroll->verticalScrollBar()->setValue(0);
            runFor(m_options.quietMs);
        }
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
    std::unique_ptr<QWidget> m_window;
    AppRoot *m_root = nullptr;
    std::string m_note;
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

    // The timed rounds of every action, idle and with a sync in flight: each
    // round runs both phases, the first of them in turn, so that what changes
    // over a run (the entries the rounds add, the heap, the machine's load)
    // weighs on both alike. The card is idle before and after.
    std::pair<Results, Results> rounds()
    {
        m_begun = nowMs();
        Results idle;
        Results syncing;
        for (int round = 0; round < m_options.rounds; ++round) {
            for (int i = 0; i < 2; ++i) {
                const bool idleNow = (round + i) % 2 == 0;
                setPhase(idleNow ? Phase::idle : Phase::syncing);
                m_results = std::move(idleNow ? idle : syncing);
                roundOfEveryAction(round);
                (idleNow ? idle : syncing) = std::move(m_results);
            }
            // Both phases: twice a case's time.
            if (overTime(round, &idle, 2 * kCaseBudgetMs))
                break;
        }
        m_w.routes().holdMs = 0;
        m_w.waitSyncIdle(60'000);
        return {std::move(idle), std::move(syncing)};
    }

    // Signs out and in again, each time from the click on "Sign in" until the
    // timer tab shows its card and list.
    Results signIns()
    {
        begin(Phase::idle);
        for (int round = 0; round < m_options.rounds; ++round) {
            m_w.waitSyncIdle(60'000);
            test::await(m_w.auth().logout());
            test::await(SessionCloser::instance().allClosed());
            QWidget *window = m_w.windowWidget();
            waitFor([window] { return window->findChild<QAbstractButton *>(QStringLiteral("signInButton")); }, 10'000);
            auto *email = window->findChild<QLineEdit *>(QStringLiteral("emailField"));
            auto *password = window->findChild<QLineEdit *>(QStringLiteral("passwordField"));
            auto *button = window->findChild<QAbstractButton *>(QStringLiteral("signInButton"));
            if (!email || !password || !button) {
                m_results.failed[kSignIn] = "the sign-in page did not show after signing out";
                break;
            }
            email->clear();
            QTest::keyClicks(email, QStringLiteral("ann@example.com"));
            password->clear();
            QTest::keyClicks(password, QStringLiteral("pass-ann"));
            runFor(m_options.quietMs);
            m_results.samples[kSignIn].push_back(measure(Action{
                .watch = {QStringLiteral("timerAction"), QStringLiteral("entryRow")},
                .click =
                    [button = QPointer<QAbstractButton>(button)](double &) {
                        if (button)
                            QTest::mouseClick(button, Qt::LeftButton);
                    },
                .settled = [this] { return m_w.listShown(); },
                .targets = [this] { return cardAndTopRow(); },
                .guard = {},
                .popups = false,
                .syncs = true,
            }));
            if (!waitFor([this] { return m_w.listShown(); }, 60'000)) {
                m_results.failed[kSignIn] = "the list did not show after signing in: " + m_w.state();
                break;
            }
            if (overTime(round))
                break;
        }
        m_w.waitSyncIdle(60'000);
        return std::move(m_results);
    }

    // Opens the timer card's project menu and picks its last project, reached
    // by the keys and then the wheel as a user would; before each round the
    // first one is picked, so that the last is a change.
    Results projectPicks()
    {
        begin(Phase::idle);
        for (int round = 0; round < m_options.rounds; ++round) {
            if (!openedMenu()) {
                m_results.failed[kProjectMenu] = "the project menu did not open";
                break;
            }
            const Reach first = reach(QApplication::activePopupWidget(), false);
            if (first.target)
                QTest::mouseClick(first.target, Qt::LeftButton, {}, first.at);
            if (!waitFor([] { return !QApplication::activePopupWidget(); }, 5000)) {
                m_results.failed[kProjectMenu] = "the project menu did not close after a pick";
                break;
            }
            runFor(m_options.quietMs);
            prepare(false);
            m_results.samples[kProjectMenu].push_back(measure(Action{
                .watch = {},
                .click = [this](double &) { QTest::mouseClick(projectButton(), Qt::LeftButton); },
                .settled = [] { return QApplication::activePopupWidget() != nullptr; },
                .targets = [] { return std::vector<QWidget *>{QApplication::activePopupWidget()}; },
                .guard = {},
                .popups = true,
            }));
            QWidget *menu = QApplication::activePopupWidget();
            if (!menu) {
                m_results.failed[kProjectMenu] = "the project menu did not open";
                break;
            }
            // The menu still opens each round when its last project cannot be picked.
            const Reach last = reach(menu, true);
            if (!last.failure.empty()) {
                m_results.failed[kLastProject] = last.failure;
                closePopups();
                if (overTime(round))
                    break;
                continue;
            }
            prepare(false);
            m_results.samples[kLastProject].push_back(measure(Action{
                .watch = {QStringLiteral("projectButton")},
                .click =
                    [last](double &) {
                        if (last.target)
                            QTest::mouseClick(last.target, Qt::LeftButton, {}, last.at);
                    },
                .settled =
                    [this, name = last.name] {
                        QWidget *button = projectButton();
                        return !QApplication::activePopupWidget() && button && looks(button).contains(name);
                    },
                .targets = [this] { return std::vector<QWidget *>{projectButton()}; },
                .guard = {},
            }));
            if (overTime(round))
                break;
        }
        closePopups();
        return std::move(m_results);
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
    void begin(Phase phase)
    {
        setPhase(phase);
        m_begun = nowMs();
        m_results = {};
    }

    void setPhase(Phase phase)
    {
        m_phase = phase;
        m_w.routes().holdMs = phase == Phase::syncing ? m_options.holdMs : 0;
    }

    // One sample of every action, into m_results.
    void roundOfEveryAction(int round)
    {
        std::map<int, std::vector<Sample>> &out = m_results.samples;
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
        out[kTimerTab].push_back(openTimerTab());
    }

    // What shows the timer tab's state: the card's button and the list's top row.
    std::vector<QWidget *> cardAndTopRow() const { return {m_w.cardButton(), m_w.topRow()}; }

    // Gives up the case's further rounds once it has run over its time.
    // The note goes to `into`, or to m_results.
    bool overTime(int round, Results *into = nullptr, double budgetMs = kCaseBudgetMs)
    {
        if (round + 1 >= m_options.rounds || nowMs() - m_begun < budgetMs)
            return false;
        char text[96];
        std::snprintf(text, sizeof text, "%d of %d rounds run: the case went over its %.0f s", round + 1,
                      m_options.rounds, budgetMs / 1000);
        (into ? *into : m_results).notes.emplace_back(text);
        return true;
    }

    static void closePopups()
    {
        for (int i = 0; i < 5 && QApplication::activePopupWidget(); ++i) {
            QApplication::activePopupWidget()->close();
            runFor(50);
        }
    }

    // The timer card's project button, on the card as it is now.
    QAbstractButton *projectButton() const
    {
        TimerScreen *t = m_w.timer();
        for (auto *b :
             t ? t->findChildren<QAbstractButton *>(QStringLiteral("projectButton")) : QList<QAbstractButton *>()) {
            if (b->isVisible())
                return b;
        }
        return nullptr;
    }

    bool openedMenu()
    {
        QAbstractButton *button = projectButton();
        if (!button || !button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
    }

    // Where a project of the shown menu is clicked (in `target`), and its name;
    // or why it cannot be.
    struct Reach {
        QPointer<QWidget> target;
        QPoint at;
        QString name;
        std::string failure;
    };

    // The first or the last project of the popup. The last one is brought
    // into view by the keys (End, then Down) and then the wheel, and counts
    // only where it shows, inside the popup and on the screen.
    static Reach reach(QWidget *popup, bool last)
    {
        Reach out;
        if (!popup)
            return Reach{{}, {}, {}, "the project menu did not open"};
        const QRect screen = popup->screen() ? popup->screen()->availableGeometry() : QRect();
        // Inside `view` and, mapped to the screen, on it.
        const auto shows = [&screen](const QWidget *view, const QRect &item) {
            return view->rect().contains(item) &&
                   screen.contains(QRect(view->mapToGlobal(item.topLeft()), item.size()));
        };
        const auto wheelDown = [](QWidget *view) {
            const QPointF at = QPointF(view->rect().center());
            QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
            QCoreApplication::processEvents();
        };
        int count = 0;
        int shown = 0;
        QString lastShown;
        // A list in the popup (or the popup itself) comes before a menu's own items.
        auto *view = qobject_cast<QAbstractItemView *>(popup);
        if (!view)
            view = popup->findChild<QAbstractItemView *>();
        if (view) {
            QAbstractItemModel *model = view->model();
            count = model ? model->rowCount(view->rootIndex()) : 0;
            if (count == 0)
                return Reach{{}, {}, {}, "the project menu is empty"};
            const QModelIndex item = model->index(last ? count - 1 : 0, 0, view->rootIndex());
            const auto inView = [&] { return shows(view->viewport(), view->visualRect(item)); };
            if (last) {
                view->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(view, Qt::Key_End);
                for (int i = 0; i <= count && view->currentIndex() != item; ++i)
                    QTest::keyClick(view, Qt::Key_Down);
                for (int i = 0; i <= count && !inView(); ++i)
                    wheelDown(view->viewport());
            }
            out.target = view->viewport();
            out.at = view->visualRect(item).center();
            out.name = item.data(Qt::DisplayRole).toString();
            for (int row = 0; row < count; ++row) {
                const QModelIndex at = model->index(row, 0, view->rootIndex());
                if (shows(view->viewport(), view->visualRect(at))) {
                    ++shown;
                    lastShown = at.data(Qt::DisplayRole).toString();
                }
            }
            if (inView())
                shown = -1;
        } else if (auto *menu = qobject_cast<QMenu *>(popup)) {
            QList<QAction *> items;
            for (QAction *a : menu->actions()) {
                if (!a->isSeparator() && a->isVisible())
                    items << a;
            }
            if (items.isEmpty())
                return Reach{{}, {}, {}, "the project menu is empty"};
            QAction *item = last ? items.back() : items.front();
            const auto inView = [&] { return shows(menu, menu->actionGeometry(item)); };
            if (last) {
                QTest::keyClick(menu, Qt::Key_End);
                for (int i = 0; i <= int(items.size()) && menu->activeAction() != item; ++i)
                    QTest::keyClick(menu, Qt::Key_Down);
                for (int i = 0; i <= int(items.size()) && !inView(); ++i)
                    wheelDown(menu);
            }
            out.target = menu;
            out.at = menu->actionGeometry(item).center();
            out.name = item->text();
            count = int(items.size());
            for (QAction *a : items) {
                if (shows(menu, menu->actionGeometry(a))) {
                    ++shown;
                    lastShown = a->text();
                }
            }
            if (inView())
                shown = -1;
        } else {
            return Reach{{}, {}, {}, "the project menu is neither a menu nor a list"};
        }
        // The name as the card shows it: without the client and the star.
        out.name = out.name.section(QStringLiteral("  ·  "), 0, 0).remove(QStringLiteral("  ★")).trimmed();
        if (shown >= 0) {
            out.failure = QStringLiteral("the last of %1 projects cannot be reached by keys or wheel: %2 show on the "
                                         "screen, the last of them \"%3\"")
                              .arg(count)
                              .arg(shown)
                              .arg(lastShown)
                              .toStdString();
        }
        return out;
    }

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
        p.popups = a.popups;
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
        s.disturbed = m_phase == Phase::idle && !a.syncs && m_w.routes().requests.load() != requestsBefore;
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
            .targets = [this] { return cardAndTopRow(); },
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

    // The description of the newest seeded entry (the long one in "long text"), whose
    // times the form takes as they are; the timer's entries here are shorter
    // than the form's minute. The timer's entries of the rounds before come
    // above it, so it is scrolled into view first, where the user clicks it.
    Sample saveInForm(int round)
    {
        const QString text = QStringLiteral("Edited %1 %2")
                                 .arg(m_phase == Phase::idle ? QLatin1String("idle") : QLatin1String("sync"))
                                 .arg(round);
        QWidget *seeded = m_w.revealRow([](const QWidget *row) {
            const auto *title = row->findChild<EntryTitle *>(QStringLiteral("entryTitle"));
            return title && title->text().startsWith(QLatin1String("Seeded "));
        });
        if (!seeded && verbose())
            std::fprintf(stderr, "no seeded row in the list\n");
        const QString range = seeded ? Home::rangeOf(seeded) : QString();
        if (seeded)
            QTest::mouseClick(seeded, Qt::LeftButton);
        ModalDialog *form = nullptr;
        waitFor([&] { return (form = Home::shownDialog(QStringLiteral("timeEntryForm"))) != nullptr; }, 10'000);
        if (!form && verbose())
            std::fprintf(stderr, "the entry form did not open\n");
        // Typed at the description's end, so a long one stays long round after round.
        if (form) {
            if (auto *description = form->findChild<QPlainTextEdit *>(QStringLiteral("formDescription"))) {
                description->moveCursor(QTextCursor::End);
                description->insertPlainText(QLatin1Char(' ') + text);
            }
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
        m_w.scrollListToTop();
        return s;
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

    // Until the report's figures show: its totals and its projects, with
    // no placeholder or loading bar left.
    Sample openReports()
    {
        prepare(false);
        const auto loaded = [this] {
            const auto shows = [this](const char *name) {
                QWidget *w = m_w.find(name);
                return w && w->isVisible();
            };
            auto *r = m_w.home()->findChild<ReportsScreen *>();
            auto *total = m_w.find<QLabel>("reportTotalTime");
            return r && r->isVisible() && !r->loading() && total && total->isVisible() && !total->text().isEmpty() &&
                   shows("reportProjects") && !shows("reportsSkeleton") && !shows("reportReloading");
        };
        return measure(Action{
            .watch = {QStringLiteral("reportTotals"), QStringLiteral("reportProjects")},
            .click = [this](double &) { QTest::mouseClick(m_w.find("tab_reports"), Qt::LeftButton); },
            .settled = loaded,
            .targets =
                [this] {
                    return std::vector<QWidget *>{m_w.find("reportTotals"), m_w.find("reportProjects")};
                },
            .guard = {},
        });
    }

    // From Reports back to the timer tab, until its card and its top row show.
    Sample openTimerTab()
    {
        prepare(false);
        Sample s = measure(Action{
            .watch = {QStringLiteral("timerAction"), QStringLiteral("entryRow")},
            .click = [this](double &) { QTest::mouseClick(m_w.find("tab_timeTracker"), Qt::LeftButton); },
            .settled = [this] { return m_w.cardShows("Start timer") && m_w.topRow(); },
            .targets = [this] { return cardAndTopRow(); },
            .guard = {},
        });
        if (!m_w.cardShows("Start timer"))
            m_w.selectTab("tab_timeTracker", [this] { return m_w.cardShows("Start timer"); });
        return s;
    }

    Home &m_w;
    const Options &m_options;
    Phase m_phase = Phase::idle;
    // When the case's rounds began (nowMs), and what they gave so far.
    double m_begun = 0;
    Results m_results;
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

// Read by the watchdog too.
std::atomic<int> g_missed{0};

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

void printFigures(const std::string &workspace, const char *phase, int action, const Figures &f,
                  const std::string &targets)
{
    std::printf("%-12s  %-9s  %-21s  %8.1f  %8.1f  %8.1f  %8.1f  %8.1f  %s", workspace.c_str(), phase, kActions[action],
                f.median, f.max, f.stall, f.uiCpu, f.cpu, targets.c_str());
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

// The case being run, for the watchdog's message.
std::atomic<const char *> g_case{""};
// One event held on the UI thread this long ends the run: nothing else can.
constexpr double kHeldLimitMs = 60'000;

// Ends the run, with the held case missed, when the UI thread does not come
// back from one event.
void startWatchdog()
{
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(500ms);
            const double began = probe().deliveryBegan.load();
            if (began < 0 || nowMs() - began < kHeldLimitMs)
                continue;
            std::printf("%-12s  failed: the UI thread has not come back from one event for %.0f s; the run ends here\n",
                        g_case.load(), kHeldLimitMs / 1000);
            std::printf("ui_latency: %d targets missed\n", g_missed.load() + 1);
            std::fflush(stdout);
            std::_Exit(1);
        }
    }).detach();
}

// The figures of one workspace's case: against the targets where `targets`,
// against the idle ones (`idle`) for a sync in flight.
void report(const std::string &workspace, const Results &results, bool targets, const Results *idle = nullptr)
{
    for (const auto &[action, samples] : results.samples) {
        if (samples.empty())
            continue;
        const Figures f = figuresOf(samples);
        std::string text = "-";
        if (idle) {
            const auto before = idle->samples.find(action);
            const double idleMedian = before == idle->samples.end() ? 0 : figuresOf(before->second).median;
            const double ratio = idleMedian > 0 ? f.median / idleMedian : 0;
            char line[32];
            std::snprintf(line, sizeof line, "x%.2f of idle ", ratio);
            text = line + target(ratio, 1.3);
        } else if (targets) {
            const double limit = action == kReports || action == kSignIn ? 150 : 50;
            text = "median " + target(f.median, limit) + ", max " + target(f.max, 150) + ", stall " +
                   target(f.stall, limit);
        }
        printFigures(workspace, idle ? "in flight" : "idle", action, f, text);
    }
    for (const auto &[action, why] : results.failed) {
        ++g_missed;
        std::printf("%-12s  %-9s  %-21s  failed: %s\n", workspace.c_str(), idle ? "in flight" : "idle",
                    kActions[action], why.c_str());
    }
    for (const std::string &note : results.notes)
        std::printf("%-12s  %s\n", workspace.c_str(), note.c_str());
    std::fflush(stdout);
}

// One workspace: its rounds idle and with a sync in flight unless `more`
// alone measures it, then what `more` measures.
void runWorkspace(const std::string &workspace, const Seed &seed, const Options &options, bool targets,
                  const std::function<void(Bench &)> &more = {}, bool rounds = true)
{
    // Read by the watchdog thread: each name stays as it was for the whole run.
    static std::deque<std::string> names;
    g_case = names.emplace_back(workspace).c_str();
    try {
        Home w(seed, options);
        if (!w.note().empty())
            std::printf("%-12s  %s\n", workspace.c_str(), w.note().c_str());
        Bench bench(w, options);
        if (rounds) {
            const auto [idle, syncing] = bench.rounds();
            report(workspace, idle, targets);
            report(workspace, syncing, targets, &idle);
        }
        if (more)
            more(bench);
    } catch (const std::exception &e) {
        ++g_missed;
        std::printf("%-12s  failed: %s\n", workspace.c_str(), e.what());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A desktop's screen, which the window and its menus fit in.
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/ui_latency_screen_XXXXXX.json"));
    if (!screens.open())
        return 2;
    screens.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080,
                   "logicalDpi": 96, "logicalBpi": 96, "dpr": 1}]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr,
                     "ui_latency: %s\nusage: ui_latency [--entries 500,10000] [--rounds 15] [--pairs 200] "
                     "[--hold 400] [--quiet 120]\n",
                     e.what());
        return 2;
    }
    int qtArgc = 1;
    BenchApplication app(qtArgc, argv);
    setAssetsDir(QStringLiteral(CORVANE_BENCH_ASSETS_DIR));
    applyAppTheme(app, buildAppTheme());
    installUncaughtErrorReporter();
    startWatchdog();

    const int largest = options.entries.empty() ? 0 : *std::max_element(options.entries.begin(), options.entries.end());
    const int busy = std::min(500, largest);
    std::printf("ui_latency: click to painted result, 1280x800 on a 1920x1080 offscreen screen; %d rounds; sync "
                "answers held %d ms\n",
                options.rounds, options.holdMs);
    std::printf("targets with %d entries: median <= 50 ms, max <= 150 ms, stall <= 50 ms (Reports, sign-in: 150 ms "
                "each);\n"
                "a sync in flight: median at most 1.3 times the idle one; no lost Start/Stop pair\n"
                "workspaces: each size as given; then, all of %d entries: \"busy day\" with %d of them today,\n"
                "\"500 projects\" with as many more projects, \"long text\" with a %d-character description\n"
                "on today's first entry\n"
                "ms from the click: median and max until the result is painted, the longest single event delivery\n"
                "on the UI thread (stall), median CPU of the UI thread and of the process (dev service included)\n",
                largest, largest, busy, kLongDescription);
    std::printf("%-12s  %-9s  %-21s  %8s  %8s  %8s  %8s  %8s  %s\n", "workspace", "sync", "action", "median", "max",
                "stall", "ui cpu", "cpu", "targets (ms)");
    for (const int entries : options.entries) {
        const std::string workspace = std::to_string(entries);
        runWorkspace(workspace, Seed{.entries = entries}, options, entries == largest, [&](Bench &bench) {
            if (entries == options.entries.front() && options.pairs > 0) {
                const int lost = bench.pairs(options.pairs);
                std::printf("%-12s  quick Start/Stop pairs during sync: %d of %d lost  %s\n", workspace.c_str(), lost,
                            options.pairs, ("lost " + target(lost, 0)).c_str());
            }
            if (entries == largest)
                report(workspace, bench.signIns(), true);
        });
    }
    if (largest > 0) {
        runWorkspace("busy day", Seed{.entries = largest, .today = busy}, options, true);
        runWorkspace(
            "500 projects", Seed{.entries = largest, .projects = 500}, options, true,
            [](Bench &bench) { report("500 projects", bench.projectPicks(), true); }, false);
        runWorkspace("long text", Seed{.entries = largest, .today = 1, .descriptionLength = kLongDescription}, options,
                     true);
    }
    if (g_missed == 0)
        std::printf("ui_latency: all targets met\n");
    else
        std::printf("ui_latency: %d targets missed\n", g_missed.load());
    return 0;
}
