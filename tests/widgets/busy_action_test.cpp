/*
 * Drives runBusy and runBusyFor with actions that succeed, fail with an API refusal, a local
 * storage failure or another exception, or delete their view while they run. A Shown records, in
 * order, every busy flag and error message the BusyView callbacks receive. The coroutine helpers
 * endWith and answerWith decide how each action ends. Each run is waited on with waitDone, then
 * its result, any rethrown error and the recorded calls are compared with the case.
 */
#include "widgets/busy_action.h"

#include "api/api_exception.h"
#include "offline/local_storage_exception.h"
#include "widget_fixture.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace {

// What the view was told, in order: "busy", "idle" or "error: <message>".
struct Shown {
    std::vector<QString> calls;

    // Leaving setBusy unset when withBusy is false lets a test check that runBusy copes with a
    // view that has only an error callback.
    BusyView view(bool withBusy = true)
    {
        BusyView shown;
        if (withBusy)
            shown.setBusy = [this](bool busy) {
                calls.push_back(busy ? QStringLiteral("busy") : QStringLiteral("idle"));
            };
        shown.showError = [this](const QString &message) { calls.push_back(QStringLiteral("error: ") + message); };
        return shown;
    }
};

// Ends as `failure` says (none: succeeds), first deleting `doomed` when given.
QCoro::Task<> endWith(std::exception_ptr failure, QObject *doomed)
{
    // Deleting the view before the task ends lets a case see what runBusy reports once its view is
    // gone. Deleting nullptr does nothing.
    delete doomed;
    if (failure)
        std::rethrow_exception(failure);
    co_return;
}

// Fails with failure when one is given, otherwise yields 42, so runBusyFor's result can be told
// apart.
QCoro::Task<int> answerWith(std::exception_ptr failure)
{
    if (failure)
        std::rethrow_exception(failure);
    co_return 42;
}

// viewGoes makes the action delete the view. succeeds is the bool expected when nothing is
// rethrown. rethrown expects run.error to be set. calls is the exact sequence the view must
// record.
struct Case {
    const char *name;
    std::exception_ptr failure;
    bool viewGoes;
    bool succeeds;
    bool rethrown;
    std::vector<QString> calls;
};

TEST(RunBusy, ShowsTheRefusalBeforeBusyEndsAndPassesOtherFailuresOn)
{
    const auto refusal = std::make_exception_ptr(ApiException(403, QStringLiteral("Not allowed")));
    const auto storage = std::make_exception_ptr(
        LocalStorageException(StorageFault::full, QStringLiteral("The disk is full."), QStringLiteral("SQLITE_FULL")));
    const auto bug = std::make_exception_ptr(std::logic_error("bug"));
    // ApiException and LocalStorageException messages are shown between busy and idle, and the run
    // gives false. A logic_error is neither shown nor swallowed. Once the view is deleted, nothing
    // after "busy" reaches the callbacks, yet the other failure is still rethrown.
    const std::vector<Case> cases = {
        {"succeeds", nullptr, false, true, false, {"busy", "idle"}},
        {"refused", refusal, false, false, false, {"busy", "error: Not allowed", "idle"}},
        {"storage fails", storage, false, false, false, {"busy", "error: The disk is full.", "idle"}},
        {"other failure", bug, false, false, true, {"busy", "idle"}},
        {"view gone, refused", refusal, true, false, false, {"busy"}},
        {"view gone, other failure", bug, true, false, true, {"busy"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown;
        auto *view = new QObject;
        // The test owns the view unless the action deletes it; holding nullptr then avoids a
        // second delete.
        std::unique_ptr<QObject> kept(c.viewGoes ? nullptr : view);
        // The lambda captures the view only when the view is meant to go, so only those cases
        // delete it.
        std::function<QCoro::Task<>()> action = [failure = c.failure, doomed = c.viewGoes ? view : nullptr] {
            return endWith(failure, doomed);
        };
        Started<bool> run(runBusy(view, shown.view(), std::move(action)));
        ASSERT_TRUE(run.waitDone());
        // A rethrown error leaves no value to compare, so the value check is skipped in that case.
        EXPECT_EQ(run.error() != nullptr, c.rethrown);
        if (!c.rethrown) {
            EXPECT_EQ(run.value(), c.succeeds);
        }
        EXPECT_EQ(shown.calls, c.calls);
    }
}

TEST(RunBusy, WithoutABusyFlagOnlyTheRefusalIsShown)
{
    Shown shown;
    QObject view;
    std::function<QCoro::Task<>()> action = [] {
        return endWith(std::make_exception_ptr(ApiException(500, QStringLiteral("Try later"))), nullptr);
    };
    // Without a busy callback, only the refusal reaches the view, and the run still gives false.
    Started<bool> run(runBusy(&view, shown.view(false), std::move(action)));
    ASSERT_TRUE(run.waitDone());
    EXPECT_FALSE(run.value());
    EXPECT_EQ(shown.calls, std::vector<QString>{QStringLiteral("error: Try later")});
}

TEST(RunBusy, RunBusyForGivesTheResultOnlyWhenTheActionSucceeds)
{
    QObject view;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "succeeds");
        Shown shown;
        std::function<QCoro::Task<int>()> action = [fails] {
            return answerWith(fails ? std::make_exception_ptr(ApiException(409, QStringLiteral("Taken"))) : nullptr);
        };
        Started<std::optional<int>> run(runBusyFor(&view, shown.view(), std::move(action)));
        ASSERT_TRUE(run.waitDone());
        // The int comes back only on success; a refusal gives nullopt. Either way, the last call
        // on the view is idle.
        EXPECT_EQ(run.value(), fails ? std::nullopt : std::optional<int>(42));
        EXPECT_EQ(shown.calls.back(), QStringLiteral("idle"));
    }
}

} // namespace
