/*
 * Connects two messengers made as a pair, the application's side and the plug-ins' side, so that
 * each can call handlers on the other's channels. send() queues the call on the sender's event
 * loop and then hands it to the peer's receive(). receive() runs the channel's handler with a
 * shared MethodResponder, whose single answer travels back through the sender's queue. The sender
 * keeps weak links to its calls still waiting for an answer, so its destructor can cancel them.
 * valueOrThrow() turns a reply that is not a value into a MethodCallError.
 */
#include "messenger.h"

#include <QMetaObject>

namespace corvane {

MethodReply MethodReply::success(QVariant value)
{
    MethodReply reply;
    reply.kind = Kind::value;
    reply.value = std::move(value);
    return reply;
}

MethodReply MethodReply::notImplemented()
{
    // The default-constructed reply is the "not implemented" answer.
    return MethodReply{};
}

MethodReply MethodReply::failure(QString code, QString message, QVariant details)
{
    MethodReply reply;
    reply.kind = Kind::error;
    reply.errorCode = std::move(code);
    reply.errorMessage = std::move(message);
    reply.errorDetails = std::move(details);
    return reply;
}

MethodReply MethodReply::cancelled()
{
    MethodReply reply;
    reply.kind = Kind::cancelled;
    return reply;
}

MethodResponder::MethodResponder(std::function<void(MethodReply)> deliver) : m_deliver(std::move(deliver)) {}

MethodResponder::~MethodResponder()
{
    // A responder dropped without an answer tells the caller "not implemented". After any earlier
    // answer, m_deliver is empty and this does nothing.
    answer(MethodReply::notImplemented());
}

void MethodResponder::success(QVariant value)
{
    answer(MethodReply::success(std::move(value)));
}

void MethodResponder::error(QString code, QString message, QVariant details)
{
    answer(MethodReply::failure(std::move(code), std::move(message), std::move(details)));
}

void MethodResponder::notImplemented()
{
    answer(MethodReply::notImplemented());
}

void MethodResponder::answer(MethodReply reply)
{
    if (!m_deliver)
        return;
    auto deliver = std::move(m_deliver);
    // Cleared before delivering, so an answer given from inside deliver, or the destructor's later
    // one, finds nothing to call. Each call therefore gets exactly one reply.
    m_deliver = nullptr;
    deliver(std::move(reply));
}

std::pair<std::unique_ptr<Messenger>, std::unique_ptr<Messenger>> Messenger::makePair()
{
    std::unique_ptr<Messenger> app(new Messenger);
    std::unique_ptr<Messenger> plugins(new Messenger);
    // Raw links between the pair. send() reads m_peer through a QPointer, so a peer destroyed
    // before the queued call runs shows up as null.
    app->m_peer = plugins.get();
    plugins->m_peer = app.get();
    return {std::move(app), std::move(plugins)};
}

struct Messenger::Owed {
    ReplyHandler onReply;

    void give(MethodReply reply)
    {
        // std::exchange makes give one-shot, so a cancellation and a late real answer cannot both
        // reach the handler.
        if (ReplyHandler handler = std::exchange(onReply, nullptr))
            handler(std::move(reply));
    }
};

Messenger::~Messenger()
{
    // An answer can only come back through this messenger: the calls still
    // waiting are answered now, so no caller waits for ever. Calls made while
    // they are told are answered in the next round.
    while (!m_owed.empty()) {
        // Taken out before the loop, so calls made by handlers during cancellation land in a fresh
        // list and are answered in the next round.
        const std::vector<std::weak_ptr<Owed>> owed = std::exchange(m_owed, {});
        for (const std::weak_ptr<Owed> &weak : owed) {
            if (const std::shared_ptr<Owed> waiting = weak.lock())
                waiting->give(MethodReply::cancelled());
        }
    }
}

void Messenger::send(const QString &channel, MethodCall call, ReplyHandler onReply)
{
    QPointer<Messenger> self(this);
    QPointer<Messenger> peer = m_peer;
    std::shared_ptr<Owed> owed;
    if (onReply) {
        owed = std::make_shared<Owed>(Owed{std::move(onReply)});
        // Expired entries are pruned on each send that wants a reply, so the list holds roughly
        // the calls still waiting. The queued lambda owns the strong reference.
        std::erase_if(m_owed, [](const std::weak_ptr<Owed> &weak) { return weak.expired(); });
        m_owed.push_back(owed);
    }
    // Queued on this side's thread (the UI loop), so nothing runs inside send().
    QMetaObject::invokeMethod(
        this,
        [self, peer, channel, call = std::move(call), owed]() mutable {
            ReplyHandler onReply;
            if (owed)
                onReply = [owed](MethodReply reply) { owed->give(std::move(reply)); };
            if (peer) {
                peer->receive(channel, std::move(call), std::move(onReply), self);
            } else if (onReply) {
                // With no peer left, the caller is told "not implemented" rather than being left
                // waiting.
                onReply(MethodReply::notImplemented());
            }
        },
        Qt::QueuedConnection);
}

void Messenger::receive(const QString &channel, MethodCall call, ReplyHandler onReply, QPointer<Messenger> sender)
{
    // The answer travels back through the sender's queue; a sender that is
    // gone by then has answered the call itself and drops it.
    auto deliver = [sender, onReply = std::move(onReply)](MethodReply reply) mutable {
        if (!sender || !onReply)
            return;
        QMetaObject::invokeMethod(
            sender.data(),
            [sender, onReply = std::move(onReply), reply = std::move(reply)]() mutable {
                if (sender)
                    onReply(std::move(reply));
            },
            Qt::QueuedConnection);
    };
    // Shared, so a handler can keep the responder and answer later. When the last copy goes
    // unanswered, the caller gets "not implemented".
    auto responder = std::make_shared<MethodResponder>(std::move(deliver));
    const auto it = m_handlers.find(channel);
    if (it == m_handlers.end()) {
        responder->notImplemented();
        return;
    }
    // A copy: the handler may replace itself while it runs.
    MethodHandler handler = it->second;
    handler(call, std::move(responder));
}

void Messenger::setHandler(const QString &channel, MethodHandler handler)
{
    // An empty handler unregisters the channel, so later calls to it are answered "not
    // implemented".
    if (handler)
        m_handlers[channel] = std::move(handler);
    else
        m_handlers.erase(channel);
}

bool Messenger::hasHandler(const QString &channel) const
{
    return m_handlers.count(channel) != 0;
}

namespace {

std::string describe(const MethodReply &reply)
{
    if (reply.kind == MethodReply::Kind::notImplemented)
        return "method not implemented";
    if (reply.kind == MethodReply::Kind::cancelled)
        return "call cancelled: the messenger has ended";
    return (reply.errorCode + QStringLiteral(": ") + reply.errorMessage).toStdString();
}

} // namespace

MethodCallError::MethodCallError(MethodReply reply) : std::runtime_error(describe(reply)), m_reply(std::move(reply)) {}

QVariant valueOrThrow(MethodReply reply)
{
    // Errors, "not implemented" and cancellations all throw. An error's text reads "code:
    // message".
    if (reply.kind != MethodReply::Kind::value)
        throw MethodCallError(std::move(reply));
    return std::move(reply.value);
}

} // namespace corvane
