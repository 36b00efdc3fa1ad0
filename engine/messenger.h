#pragma once

// Named method channels between the application and the native plug-ins.
// Each side holds one Messenger of a connected pair: a call sent on one side
// reaches the handler the other side set for the channel, and its answer comes
// back to the sender. Handlers and answers always run later on the UI loop,
// never inside the call that sent them.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane {

struct MethodCall {
    QString method;
    QVariant arguments;
};

// The answer to a method call: a value, "not implemented", an error, or
// "cancelled" for a call its own messenger gave up when it was destroyed.
struct MethodReply {
    enum class Kind { value, notImplemented, error, cancelled };
    Kind kind = Kind::notImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;
    QVariant errorDetails;

    static MethodReply success(QVariant value = {});
    static MethodReply notImplemented();
    static MethodReply failure(QString code, QString message, QVariant details = {});
    static MethodReply cancelled();
};

// The one answer a handler owes a call. Answering a second time does nothing;
// a responder dropped without an answer answers "not implemented".
class MethodResponder {
public:
    explicit MethodResponder(std::function<void(MethodReply)> deliver);
    MethodResponder(const MethodResponder &) = delete;
    MethodResponder &operator=(const MethodResponder &) = delete;
    ~MethodResponder();

    void success(QVariant value = {});
    void error(QString code, QString message, QVariant details = {});
    void notImplemented();

private:
    void answer(MethodReply reply);
    std::function<void(MethodReply)> m_deliver;
};

using MethodHandler = std::function<void(const MethodCall &call, std::shared_ptr<MethodResponder> responder)>;
using ReplyHandler = std::function<void(MethodReply reply)>;

class Messenger : public QObject {
    Q_OBJECT
public:
    // Two connected messengers: the first for the application, the second for the plug-ins.
    static std::pair<std::unique_ptr<Messenger>, std::unique_ptr<Messenger>> makePair();
    ~Messenger() override;

    // Sends the call to the peer's handler for the channel; `onReply` (may be
    // empty) gets the answer on the UI loop. A channel without a handler, or a
    // peer that is gone, answers "not implemented". A call still unanswered
    // when this messenger is destroyed is answered "cancelled" during its
    // destruction (a later answer is dropped).
    void send(const QString &channel, MethodCall call, ReplyHandler onReply = {});
    // Replaces (or, with an empty handler, removes) this side's handler for the channel.
    void setHandler(const QString &channel, MethodHandler handler);
    bool hasHandler(const QString &channel) const;

private:
    Messenger() = default;
    void receive(const QString &channel, MethodCall call, ReplyHandler onReply, QPointer<Messenger> sender);

    // An answer a call sent from this side still waits for.
    struct Owed;

    QPointer<Messenger> m_peer;
    std::map<QString, MethodHandler> m_handlers;
    std::vector<std::weak_ptr<Owed>> m_owed;
};

// A method call that answered with an error, "not implemented" or "cancelled".
class MethodCallError : public std::runtime_error {
public:
    explicit MethodCallError(MethodReply reply);
    const MethodReply &reply() const { return m_reply; }
    bool notImplemented() const { return m_reply.kind == MethodReply::Kind::notImplemented; }
    bool cancelled() const { return m_reply.kind == MethodReply::Kind::cancelled; }

private:
    MethodReply m_reply;
};

// co_await-able call: `MethodReply r = co_await callMethod(messenger, channel, method, args);`
// A coroutine destroyed while it waits is not resumed by the late answer.
class CallAwaiter {
public:
    CallAwaiter(Messenger &messenger, QString channel, MethodCall call)
        : m_messenger(&messenger), m_channel(std::move(channel)), m_call(std::move(call)),
          m_state(std::make_shared<State>())
    {
    }
    CallAwaiter(CallAwaiter &&) = default;
    ~CallAwaiter()
    {
        if (m_state)
            m_state->waiting = false;
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state->waiting = true;
        m_messenger->send(m_channel, std::move(m_call), [state = m_state, handle](MethodReply reply) {
            if (!state->waiting)
                return;
            state->reply = std::move(reply);
            handle.resume();
        });
    }
    MethodReply await_resume() { return std::move(m_state->reply); }

private:
    struct State {
        bool waiting = false;
        MethodReply reply;
    };
    Messenger *m_messenger;
    QString m_channel;
    MethodCall m_call;
    std::shared_ptr<State> m_state;
};

inline CallAwaiter callMethod(Messenger &messenger, QString channel, QString method, QVariant arguments = {})
{
    return CallAwaiter(messenger, std::move(channel), MethodCall{std::move(method), std::move(arguments)});
}

// The value of a reply; throws MethodCallError for an error or "not implemented".
QVariant valueOrThrow(MethodReply reply);

} // namespace corvane
