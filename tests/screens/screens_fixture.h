#pragma once

// The shell's screens over the dev service on loopback, answered by its
// stateful model: a session object with memory preferences and token store,
// offline sessions over real database files in a temporary folder, and a
// connectivity watch whose cancel the test can hold back.

#include "api/api_client.h"
#include "devservice/dev_service.h"
#include "devservice/service_model.h"
#include "offline/offline_session.h"
#include "offline/tables.h"
#include "platform/connectivity_watch.h"
#include "platform/preferences.h"
#include "screens/shell/workspace_list_screen.h"
#include "state/auth_provider.h"
#include "state/token_store.h"
#include "support/coro.h"
#include "support/temp_dir.h"
#include "theme/theme.h"
#include "utils/qstring_print.h"
#include "widgets/modal_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

// The app's theme on the test application, as the program runs: its fonts and
// style decide sizes, and it keeps scroll areas out of Tab's way.
inline void useAppTheme(const char *assetsDir)
{
    setAssetsDir(QString::fromUtf8(assetsDir));
    applyAppTheme(*qApp, buildAppTheme());
}

inline constexpr std::int64_t kSecond = 1000;
inline constexpr std::int64_t kMinute = 60 * kSecond;
inline constexpr std::int64_t kHour = 60 * kMinute;

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Connectivity events on demand; while `holdCancel` is set, a cancel waits
// until releaseCancels().
class HeldWatch : public ConnectivityWatch {
public:
    struct State {
        Listener listener;
        int cancels = 0;
        int cancelsDone = 0;
        bool holdCancel = false;
        std::vector<std::coroutine_handle<>> held;

        void releaseCancels()
        {
            holdCancel = false;
            for (const auto handle : std::exchange(held, {}))
                handle.resume();
        }
    };

    explicit HeldWatch(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    QCoro::Task<> subscribe(Listener listener) override
    {
        m_state->listener = std::move(listener);
        co_return;
    }

    QCoro::Task<> cancel() override
    {
        ++m_state->cancels;
        const auto state = m_state;
        if (state->holdCancel) {
            Held held{state.get()};
            co_await held;
        }
        state->listener = {};
        ++state->cancelsDone;
    }

private:
    struct Held {
        State *state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { state->held.push_back(handle); }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<State> m_state;
};

// The first widget below `root` with that object name and type.
template <typename T = QWidget> T *find(QObject *root, const QString &name)
{
    return root ? root->findChild<T *>(name) : nullptr;
}

// The dialog with that object name shown now on a window's modal host.
inline ModalDialog *shownDialog(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        for (ModalDialog *dialog : w->findChildren<ModalDialog *>(name)) {
            if (dialog->isShown())
                return dialog;
        }
    }
    return nullptr;
}

inline QString textOf(QObject *root, const QString &name)
{
    auto *label = find<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

class ScreensTest : public ::testing::Test {
protected:
    ScreensTest()
    {
        user = model.addUser("Ann Smith", "ann@example.com", "pass-ann");
        ws = model.addWorkspace("Studio", user);
        website = model.addProject(ws, "Website", 45);
        startService();
        port = service->port();
    }

    // Serves the model on the test's port (any free one the first time).
    void startService()
    {
        if (service)
            service->stop();
        service = std::make_unique<dev::DevService>(dev::DevService::Options{.port = port});
        dev::serveModel(*service, model);
        ASSERT_TRUE(service->start());
    }

    ~ScreensTest() override
    {
        watch->releaseCancels();
        // Dialog layers closed but not yet deleted go before their hosts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto &w : windows)
            w.reset();
        if (session) {
            await(session->close());
            session.reset();
        }
        await(SessionCloser::instance().allClosed());
        if (auth)
            auth->dispose();
        auth.reset();
        api.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        service->stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString baseUrl() const { return QString::fromStdString(service->baseUrl()); }

    std::unique_ptr<AuthProvider> makeAuth()
    {
        AuthProvider::Options o;
        o.baseUrl = baseUrl();
        o.preferences = prefs;
        o.tokenStore = std::make_unique<MemoryTokenStore>();
        o.requestTimeout = 5s;
        return std::make_unique<AuthProvider>(std::move(o), nullptr);
    }

    // A session object signed in as Ann through the service.
    AuthProvider &signedInAuth()
    {
        auth = makeAuth();
        await(auth->login(QStringLiteral("ann@example.com"), QStringLiteral("pass-ann")));
        EXPECT_EQ(auth->status(), AuthStatus::signedIn);
        return *auth;
    }

    OfflineSession::Options sessionOptions()
    {
        OfflineSession::Options o;
        o.supportFolder = dir.path();
        o.watch = std::make_unique<HeldWatch>(watch);
        o.random = [] { return 0.5; };
        o.timings = timings;
        return o;
    }

    // Opens sessions over the test's folder and counts the openings.
    SessionOpener opener()
    {
        return [this](ApiClient &online, User u) -> QCoro::Task<std::unique_ptr<OfflineSession>> {
            ++openings;
            return OfflineSession::open(online, std::move(u), sessionOptions());
        };
    }

    // A session of Ann's own, outside any screen.
    OfflineSession &openSession()
    {
        if (!api) {
            api = std::make_unique<ApiClient>(baseUrl(), 5s, 5s);
            api->setToken(QString::fromStdString(model.issueToken(user)));
        }
        User u;
        u.id = user;
        u.name = QStringLiteral("Ann Smith");
        u.email = QStringLiteral("ann@example.com");
        session = await(OfflineSession::open(*api, u, sessionOptions()));
        return *session;
    }

    // Shows a widget as a window of that size, with a modal host as the app
    // has; the test keeps it until its end.
    template <typename T> T *show(std::unique_ptr<T> widget, QSize size = QSize(1280, 800))
    {
        T *raw = widget.get();
        if (!ModalHost::of(raw))
            new ModalHost(raw);
        raw->resize(size);
        raw->show();
        windows.push_back(std::move(widget));
        return raw;
    }

    std::vector<dev::LoggedRequest> requestsOf(const std::string &route) const
    {
        std::vector<dev::LoggedRequest> out;
        for (const auto &request : service->requests()) {
            if (request.route == route)
                out.push_back(request);
        }
        return out;
    }

    std::vector<OutboxRow> outbox(OfflineSession &s)
    {
        return await(s.database().run([](Connection &c) { return Outbox::select(c, "1 ORDER BY seq"); }));
    }

    static constexpr const char *kLogin = "POST /login";
    static constexpr const char *kPush = "POST /workspaces/{w}/sync/push";

    dev::ServiceModel model;
    std::unique_ptr<dev::DevService> service;
    int port = 0;
    TempDir dir;
    std::int64_t user = 0;
    std::int64_t ws = 0;
    std::string website;
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::shared_ptr<HeldWatch::State> watch = std::make_shared<HeldWatch::State>();
    SyncEngine::Timings timings;
    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<OfflineSession> session;
    std::vector<std::unique_ptr<QWidget>> windows;
    int openings = 0;
};

} // namespace corvane::test
