/*
 * Holds the process-wide messenger in a QPointer, so appMessenger() returns null once that
 * messenger object is destroyed, and builds ChannelClient's calls on callMethod and valueOrThrow.
 * A client without a messenger answers every call with "not implemented" and ignores onEvents, and
 * a client that installed a handler clears it when destroyed.
 */
#include "platform/app_channels.h"

namespace corvane {

namespace {

QPointer<Messenger> &messengerSlot()
{
    static QPointer<Messenger> messenger;
    return messenger;
}

} // namespace

void setAppMessenger(Messenger *messenger)
{
    messengerSlot() = messenger;
}

Messenger *appMessenger()
{
    return messengerSlot().data();
}

ChannelClient::ChannelClient(Messenger *messenger, QString channel)
    : m_messenger(messenger), m_channel(std::move(channel))
{
}

ChannelClient::~ChannelClient()
{
    // Only a client that installed a handler clears it, so a client that never called onEvents
    // leaves another client's handler on the same channel in place.
    if (m_handling && m_messenger)
        m_messenger->setHandler(m_channel, {});
}

QCoro::Task<QVariant> ChannelClient::invoke(QString method, QVariant arguments)
{
    MethodReply reply = co_await call(std::move(method), std::move(arguments));
    co_return valueOrThrow(std::move(reply));
}

QCoro::Task<> ChannelClient::invokeVoid(QString method, QVariant arguments)
{
    co_await invoke(std::move(method), std::move(arguments));
}

QCoro::Task<MethodReply> ChannelClient::call(QString method, QVariant arguments)
{
    if (!m_messenger)
        co_return MethodReply::notImplemented();
    co_return co_await callMethod(*m_messenger, m_channel, std::move(method), std::move(arguments));
}

void ChannelClient::onEvents(std::function<void(const QString &method, const QVariant &arguments)> handler)
{
    if (!m_messenger)
        return;
    m_handling = true;
    m_messenger->setHandler(m_channel, [handler = std::move(handler)](const MethodCall &call,
                                                                      std::shared_ptr<MethodResponder> responder) {
        handler(call.method, call.arguments);
        responder->success();
    });
}

} // namespace corvane
