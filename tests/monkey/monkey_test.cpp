// A seeded monkey over the whole app: random sequences of what a user does on
// every screen (clicks on whatever is enabled, menu items, typing, keys,
// drags in the calendar, sign-out and in, going offline, closing the window)
// while the dev service answers at random late, with an error or not at all.
// Under the sanitizers every run must end with no report, no hang and no
// uncaught error logged.
//
// CORVANE_MONKEY_SEEDS="1,2,3" picks the seeds (default: the fixed list
// below), CORVANE_MONKEY_ACTIONS the actions per seed, and
// CORVANE_MONKEY_VERBOSE prints every action. Each seed is
// printed; a failure names its seed and the actions that led to it. The
// choices follow from the seed; answers that race the clock can land
// differently on another run.

#include "desktop/desktop_settings_store.h"
#include "screens/screens_fixture.h"
#include "screens/shell/corvane_app.h"
#include "screens/shell/workspace_home_screen.h"
#include "state/app_messages.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/modal_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <random>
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

class MonkeyTest : public ScreensTest {
protected:
    MonkeyTest()
    {
        setAssetsDir(QStringLiteral(CORVANE_TEST_ASSETS_DIR));
        applyAppTheme(*qApp, buildAppTheme());
        // Answers that never come end in the client's time-out, kept short here.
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
        const std::int64_t other = model.addWorkspace("Side project", user, "EUR");
        model.addEntry(other, user, model.addProject(other, "Blog"), now - 26 * kHour, now - 25 * kHour, "Post");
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
            return std::make_unique<AuthProvider>(std::move(a), nullptr);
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
        faultLines().clear();
        std::cout << "[ monkey   ] seed " << seed << ", " << actions << " actions" << std::endl;
        openApp(QSize(1280, 800));
        for (int i = 0; i < actions; ++i) {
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
        }
        closeApp();
        online(true);
        watch->releaseCancels();
        bool settled = false;
        spawn([](bool *done) -> QCoro::Task<> {
            co_await SessionCloser::instance().allClosed();
            *done = true;
        }(&settled));
        if (!waitUntil([&] { return settled; }, kSettle))
            return fail(seed, "the working copies did not close");
        QTest::qWait(50);
        if (!faultLines().empty())
            return fail(seed, "a fault was logged: " + faultLines().front());
        ++seedsRun;
        actionsRun += actions;
        return true;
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
            openApp(pick(0, 1) ? QSize(560, 820) : QSize(1280, 800));
            return "open the window";
        }
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            return actOnMenu(menu);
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
            QTest::qWait(pick(800, 2000));
            return "wait";
        case 17:
            if (pick(0, 3) == 0) {
                closeApp();
                return "close the window";
            }
            return click(scope);
        default:
            return click(scope);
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

    std::string click(QWidget *scope)
    {
        std::vector<QWidget *> targets;
        for (QAbstractButton *b : reachable<QAbstractButton>(scope))
            targets.push_back(b);
        // Painted rows, chips and blocks show the hand.
        for (QWidget *w : reachable<QWidget>(scope)) {
            if (w->cursor().shape() == Qt::PointingHandCursor && !qobject_cast<QAbstractButton *>(w))
                targets.push_back(w);
        }
        QWidget *target = pickFrom(targets);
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

    std::string signIn()
    {
        auto *email = find<QLineEdit>(app, QStringLiteral("emailField"));
        auto *password = find<QLineEdit>(app, QStringLiteral("passwordField"));
        auto *submit = find<QAbstractButton>(app, QStringLiteral("signInButton"));
        if (!email || !password || !submit || !submit->isVisible())
            return click(app);
        const bool right = pick(0, 3) != 0;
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
            return click(scope);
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

    std::unique_ptr<DesktopSettingsStore> settings;
    std::unique_ptr<CorvaneApp> appWindow;
    CorvaneApp *app = nullptr;
    std::mt19937_64 rng;
    std::deque<std::string> history;
    Watchdog watchdog{90s};
    bool isOnline = true;
    const bool verbose = std::getenv("CORVANE_MONKEY_VERBOSE") != nullptr;
    int seedsRun = 0;
    int actionsRun = 0;
};

TEST_F(MonkeyTest, RandomUseUnderServiceFaultsEndsCleanly)
{
    const auto started = std::chrono::steady_clock::now();
    for (const std::uint64_t seed : seedsToRun()) {
        if (!runSeed(seed, actionsPerSeed()))
            break;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    std::cout << "[ monkey   ] " << seedsRun << " seeds, " << actionsRun << " actions in " << seconds.count() << " s"
              << std::endl;
}

} // namespace
