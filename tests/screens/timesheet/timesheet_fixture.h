#pragma once

// The timesheet's views over the dev service: a workspace scope on an online
// api client, a fixed clock on Wednesday 16 December 2026 at 12:00 in the
// user's zone (London; the computer's own zone is another on the same date),
// and editors whose entry form only records what it was asked, in the app's
// theme. The scope works online, or offline through a session that syncs only
// when told.

#include "offline/sync_engine.h"
#include "screens/screens_fixture.h"
#include "screens/timesheet/timesheet_editors.h"
#include "state/app_messages.h"
#include "state/workspace_scope.h"
#include "timesheet/timesheet_logic.h"
#include "utils/user_time.h"
#include "widgets/message_bar.h"

#include <QTest>

namespace corvane::test {

inline WallClock at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return WallClock::fromFields(year, month, day, hour, minute);
}

inline std::int64_t ms(WallClock userTime)
{
    return fromUserTime(userTime).ms;
}

class TimesheetTest : public ScreensTest {
protected:
    static void SetUpTestSuite() { useAppTheme(CORVANE_TEST_ASSETS_DIR); }

    TimesheetTest()
    {
        // Tests close their windows and go on: closing the last one must not
        // end the nested loops that drive the coroutines.
        QApplication::setQuitOnLastWindowClosed(false);
        setUserTimeZone(QStringLiteral("Europe/London"));
        nowMs = ms(at(2026, 12, 16, 12, 0));
        model.setNow(nowMs);
        setUserTimeClock([this] { return nowMs; });
        websiteId = model.record(website)["id"].get<std::int64_t>();
    }
    ~TimesheetTest() override
    {
        appMessengerKey().hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        windows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (scope)
            scope->dispose();
        scope.reset();
        feed.reset();
        setUserTimeClock({});
    }

    WorkspaceScope &openScope()
    {
        if (!scope) {
            api = std::make_unique<ApiClient>(baseUrl(), 5s, 5s);
            api->setToken(QString::fromStdString(model.issueToken(user)));
            Workspace w{ws, QStringLiteral("Studio"), QStringLiteral("GBP"), QStringLiteral("owner"), 1};
            scope = std::make_unique<WorkspaceScope>(api.get(), nullptr, w, prefs);
            await(scope->loadAll());
        }
        return *scope;
    }

    // The scope through an offline session, after its first sync.
    WorkspaceScope &openOfflineScope()
    {
        timings.periodic = 3600s;
        timings.debounce = 3600s;
        timings.retryBase = 3600s;
        OfflineSession &s = openSession();
        engine = &s.engineFor(ws);
        await(engine->start(false));
        await(engine->syncNow());
        EXPECT_TRUE(engine->ready());
        feed = std::make_unique<EngineFeed>(*engine);
        Workspace w{ws, QStringLiteral("Studio"), QStringLiteral("GBP"), QStringLiteral("owner"), 1};
        scope = std::make_unique<WorkspaceScope>(&s.api(), feed.get(), w, prefs);
        await(scope->loadAll());
        return *scope;
    }

    void loadWeek(WallClock monday) { await(openScope().loadRange(monday, addWeeks(monday, 1))); }

    Clock clock()
    {
        return [this] { return nowMs; };
    }

    TimesheetEditors editors()
    {
        TimesheetEditors r = TimesheetEditors::standard(clock());
        r.openEntryForm = [this](QWidget *, WorkspaceScope *, EntryFormRequest request) -> QCoro::Task<> {
            forms.push_back(std::move(request));
            co_return;
        };
        return r;
    }

    // Shows the view as a focused window with a message bar.
    template <typename T> T *showView(std::unique_ptr<T> view, QSize size = QSize(1280, 800))
    {
        T *raw = show(std::move(view), size);
        new MessageBar(raw);
        raw->activateWindow();
        QApplication::setActiveWindow(raw);
        QCoreApplication::processEvents();
        return raw;
    }

    static QString notice() { return appMessengerKey().current().value_or(QString()); }

    std::vector<Json> bodiesOf(const std::string &route) const
    {
        std::vector<Json> out;
        for (const auto &r : requestsOf(route))
            out.push_back(r.body.empty() ? Json() : Json::parse(r.body));
        return out;
    }

    static std::string iso(WallClock userTime) { return dev::isoMs(ms(userTime)); }

    static constexpr const char *kCreate = "POST /workspaces/{w}/time-entries";
    static constexpr const char *kUpdate = "PUT /workspaces/{w}/time-entries/{id}";
    static constexpr const char *kDelete = "DELETE /workspaces/{w}/time-entries/{id}";

    const WallClock monday = at(2026, 12, 14);
    std::int64_t nowMs = 0;
    std::int64_t websiteId = 0;
    // The session's engine (the session owns it) and its feed, for an offline scope.
    SyncEngine *engine = nullptr;
    std::unique_ptr<EngineFeed> feed;
    std::unique_ptr<WorkspaceScope> scope;
    std::vector<EntryFormRequest> forms;
};

} // namespace corvane::test
