/*
 * Tests Messenger pairs made by makePair, where a call sent from one end reaches the handler set
 * for its channel on the other end. The handler gets the MethodCall and a shared MethodResponder,
 * and its answer comes back to the caller as a MethodReply whose kind is value, error,
 * notImplemented or cancelled. Calls are made either through callMethod, awaited as a QCoro task,
 * or through send with a callback. Results are collected with test::await and test::waitUntil from
 * the test support code, which let the Qt event loop run.
 */
#include "messenger.h"

#include "support/coro.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The task owns its channel, method and arguments by value and moves them into callMethod, so a
// caller may pass temporaries.
QCoro::Task<MethodReply> call(Messenger &messenger, QString channel, QString method, QVariant args = {})
{
    co_return co_await callMethod(messenger, std::move(channel), std::move(method), std::move(args));
}

// makePair's first end is used as the app side and its second as the plug-in side; both are held
// in unique_ptr so a test can destroy either end on purpose.
struct Pair {
    Pair()
    {
        auto pair = Messenger::makePair();
        app = std::move(pair.first);
        plugins = std::move(pair.second);
    }
    std::unique_ptr<Messenger> app;
    std::unique_ptr<Messenger> plugins;
};

TEST(Messenger, EachKindOfAnswerReachesTheCaller)
{
    Pair pair;
    pair.plugins->setHandler(QStringLiteral("c"), [](const MethodCall &call, std::shared_ptr<MethodResponder> r) {
        if (call.method == QLatin1String("echo"))
            r->success(call.arguments);
        else if (call.method == QLatin1String("fail"))
            r->error(QStringLiteral("bad"), QStringLiteral("went wrong"), QVariantMap{{QStringLiteral("n"), 3}});
        else if (call.method == QLatin1String("twice")) {
            r->success(1);
            r->success(2); // ignored: one answer per call
        } else if (call.method == QLatin1String("later")) {
            // The lambda keeps its own copy of the shared responder, so the call stays open after
            // the handler returns and is answered 10 ms later.
            QTimer::singleShot(10, [r] { r->success(QStringLiteral("late")); });
        }
        // Anything else drops its responder without answering.
    });

    struct Case {
        const char *method;
        QVariant args;
        MethodReply::Kind kind;
        QVariant value;
    };
    // "twice" expects 1 because only the first answer counts, "fail" carries no value, and
    // "unknown" reaches a handler that drops its responder unanswered, which the caller sees as
    // notImplemented.
    const Case cases[] = {
        {"echo", QVariantMap{{QStringLiteral("a"), QStringLiteral("b c")}}, MethodReply::Kind::value,
         QVariantMap{{QStringLiteral("a"), QStringLiteral("b c")}}},
        {"twice", {}, MethodReply::Kind::value, 1},
        {"later", {}, MethodReply::Kind::value, QStringLiteral("late")},
        {"fail", {}, MethodReply::Kind::error, {}},
        {"unknown", {}, MethodReply::Kind::notImplemented, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        const MethodReply reply =
            test::await(call(*pair.app, QStringLiteral("c"), QString::fromLatin1(c.method), c.args));
        EXPECT_EQ(reply.kind, c.kind);
        EXPECT_EQ(reply.value, c.value);
        if (c.kind == MethodReply::Kind::error) {
            EXPECT_EQ(reply.errorCode, QStringLiteral("bad"));
            EXPECT_EQ(reply.errorMessage, QStringLiteral("went wrong"));
            EXPECT_EQ(reply.errorDetails.toMap().value(QStringLiteral("n")), 3);
        }
    }
    // A channel nobody handles answers "not implemented", and so does a
    // channel whose handler was removed.
    EXPECT_EQ(test::await(call(*pair.app, QStringLiteral("other"), QStringLiteral("x"))).kind,
              MethodReply::Kind::notImplemented);
    // An empty handler removes the channel's handler.
    pair.plugins->setHandler(QStringLiteral("c"), {});
    EXPECT_EQ(test::await(call(*pair.app, QStringLiteral("c"), QStringLiteral("echo"))).kind,
              MethodReply::Kind::notImplemented);
}

TEST(Messenger, HandlersAndAnswersRunLaterOnTheLoopAndGoBothWays)
{
    Pair pair;
    std::vector<QString> order;
    pair.plugins->setHandler(QStringLiteral("c"), [&](const MethodCall &, std::shared_ptr<MethodResponder> r) {
        order.push_back(QStringLiteral("handler"));
        r->success();
    });
    pair.app->setHandler(QStringLiteral("c"), [&](const MethodCall &call, std::shared_ptr<MethodResponder> r) {
        order.push_back(QStringLiteral("event ") + call.method);
        r->success();
    });
    bool answered = false;
    // This callback form of send reports the reply through the callback instead of a task.
    pair.app->send(QStringLiteral("c"), MethodCall{QStringLiteral("m"), {}}, [&](MethodReply) {
        order.push_back(QStringLiteral("answer"));
        answered = true;
    });
    // Nothing runs inside send().
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    // An event from the plug-in side reaches the app side's handler.
    pair.plugins->send(QStringLiteral("c"), MethodCall{QStringLiteral("onThing"), {}});
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 3; }));
    // The plug-in handler runs before the caller sees its answer, and the event arrives only after
    // that.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("handler"), QStringLiteral("answer"),
                                           QStringLiteral("event onThing")}));
}

TEST(Messenger, CallsOfAMessengerThatGoesAreCancelledAndAGonePeerAnswersNotImplemented)
{
    Pair pair;
    // Holding the responder keeps the call open without answering it.
    std::shared_ptr<MethodResponder> held;
    pair.plugins->setHandler(QStringLiteral("c"),
                             [&](const MethodCall &, std::shared_ptr<MethodResponder> r) { held = r; });
    std::vector<MethodReply::Kind> answers;
    pair.app->send(QStringLiteral("c"), MethodCall{QStringLiteral("m"), {}},
                   [&](MethodReply reply) { answers.push_back(reply.kind); });
    ASSERT_TRUE(test::waitUntil([&] { return held != nullptr; }));
    // The caller goes away before the answer: it is told "cancelled" then,
    // and the late answer does not reach it.
    pair.app.reset();
    EXPECT_EQ(answers, std::vector{MethodReply::Kind::cancelled});
    held->success(1);
    // Letting the loop run gives any queued delivery of the late answer its chance to appear.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, std::vector{MethodReply::Kind::cancelled});

    // A call still queued when its messenger goes: the waiting coroutine ends
    // instead of waiting for ever.
    Pair queued;
    queued.plugins->setHandler(QStringLiteral("c"),
                               [](const MethodCall &, std::shared_ptr<MethodResponder> r) { r->success(1); });
    // The handler has not run yet, since nothing runs inside a send, so this call is still queued
    // when its end is destroyed below.
    auto waiting = call(*queued.app, QStringLiteral("c"), QStringLiteral("m"));
    bool ended = false;
    // The coroutine lambda is called at once and takes the waiting task by value, so it awaits the
    // queued call itself.
    auto watching = [](QCoro::Task<MethodReply> task, bool *ended) -> QCoro::Task<> {
        const MethodReply reply = co_await task;
        *ended = reply.kind == MethodReply::Kind::cancelled;
    }(std::move(waiting), &ended);
    queued.app.reset();
    // No event processing happens between the reset and this check, so the waiting coroutine must
    // have resumed during the reset.
    EXPECT_TRUE(ended);

    Pair other;
    // With the peer already gone, a call sent from the remaining end is answered notImplemented.
    other.plugins.reset();
    const MethodReply reply = test::await(call(*other.app, QStringLiteral("c"), QStringLiteral("m")));
    EXPECT_EQ(reply.kind, MethodReply::Kind::notImplemented);
}

TEST(Messenger, ValueOrThrowKeepsTheErrorForTheCaller)
{
    EXPECT_EQ(valueOrThrow(MethodReply::success(5)), 5);
    try {
        // The arguments are the error code, message and details; the thrown MethodCallError
        // carries the whole reply.
        valueOrThrow(MethodReply::failure(QStringLiteral("write_failed"), QStringLiteral("no"), 42));
        FAIL() << "no exception";
    } catch (const MethodCallError &error) {
        EXPECT_FALSE(error.notImplemented());
        EXPECT_EQ(error.reply().errorCode, QStringLiteral("write_failed"));
        EXPECT_EQ(error.reply().errorDetails, 42);
    }
    // A notImplemented reply also throws MethodCallError; its notImplemented() accessor tells the
    // two kinds apart.
    EXPECT_THROW(valueOrThrow(MethodReply::notImplemented()), MethodCallError);
}

} // namespace
