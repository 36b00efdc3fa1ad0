#pragma once

// The time tracker tab over the dev service: a workspace scope working online
// through the api client or offline through a session's local store, the
// user's zone and clock held at a Thursday noon.

#include "offline/sync_engine.h"
#include "screens_fixture.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/user_time.h"

#include <QStringList>
#include <QTest>

#include <algorithm>

namespace corvane::test {

enum class Mode { online, offline };

inline std::ostream &operator<<(std::ostream &out, Mode mode)
{
    return out << (mode == Mode::online ? "online" : "offline");
}

class TrackerTest : public ScreensTest {
protected:
    static void SetUpTestSuite() { useAppTheme(CORVANE_TEST_ASSETS_DIR); }

    TrackerTest()
    {
        timings.periodic = 3600s;
        timings.debounce = 3600s;
        timings.retryBase = 3600s;
        setUserTimeZone(QStringLiteral("Europe/London"));
        setUse24HourFormat(true);
        model.setNow(now);
        setUserTimeClock([this] { return now; });
    }

    ~TrackerTest() override
    {
        for (const char *name : {"overlapDialog", "confirmDialog", "timeEntryForm"}) {
            while (ModalDialog *d = shownDialog(QString::fromLatin1(name)))
                d->dismiss();
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        windows.clear();
        if (scope)
            scope->dispose();
        scope.reset();
        feed.reset();
        setUserTimeClock({});
    }

    std::int64_t projectId() { return model.record(website)["id"]; }

    Clock clock()
    {
        return [this] { return now; };
    }

    // The instant of a wall-clock time in London.
    static std::int64_t london(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
    {
        return fromUserTime(WallClock::fromFields(y, mo, d, h, mi, s, ms)).ms;
    }

    // Loads the scope of Ann's workspace online or through a downloaded session.
    WorkspaceScope &loadScope(Mode mode)
    {
        Workspace w{ws, QStringLiteral("Studio"), QStringLiteral("GBP"), QStringLiteral("owner"), 1};
        if (mode == Mode::online) {
            api = std::make_unique<ApiClient>(baseUrl(), 5s, 5s);
            api->setToken(QString::fromStdString(model.issueToken(user)));
            scope = std::make_unique<WorkspaceScope>(api.get(), nullptr, w, prefs);
        } else {
            OfflineSession &s = openSession();
            SyncEngine &engine = s.engineFor(ws);
            await(engine.start(false));
            await(engine.syncNow());
            EXPECT_TRUE(engine.ready());
            feed = std::make_unique<EngineFeed>(engine);
            scope = std::make_unique<WorkspaceScope>(&s.api(), feed.get(), w, prefs);
        }
        await(scope->loadAll());
        EXPECT_FALSE(scope->error()) << scope->error().value_or(QString()).toStdString();
        service->clearRequests();
        return *scope;
    }

    std::vector<dev::LoggedRequest> requestsLike(const std::string &prefix) const
    {
        std::vector<dev::LoggedRequest> out;
        for (const auto &r : service->requests()) {
            if (r.route.rfind(prefix, 0) == 0)
                out.push_back(r);
        }
        return out;
    }

    // The texts of the shown labels of that name, top to bottom.
    static QStringList labels(QWidget *root, const QString &name)
    {
        QCoreApplication::processEvents();
        QList<QLabel *> shown;
        for (auto *label : root->findChildren<QLabel *>(name)) {
            if (label->isVisibleTo(root))
                shown << label;
        }
        std::stable_sort(shown.begin(), shown.end(), [root](QLabel *a, QLabel *b) {
            return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
        });
        QStringList out;
        for (auto *label : shown)
            out << label->text();
        return out;
    }

    // The loaded entry whose description is the text.
    std::optional<TimeEntry> entryNamed(const QString &description) const
    {
        for (const TimeEntry &e : *scope->timeEntries()) {
            if (e.description == description)
                return e;
        }
        return std::nullopt;
    }

    // 2024-03-07, a Thursday, 12:00 in London (GMT).
    std::int64_t now = 1709812800000;
    std::unique_ptr<EngineFeed> feed;
    std::unique_ptr<WorkspaceScope> scope;
};

} // namespace corvane::test
