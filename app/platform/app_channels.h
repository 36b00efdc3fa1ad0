#pragma once

// The application's side of the plug-in channels. The start-up routine sets the
// messenger the engine handed it; the platform wrappers made by the
// system*() factories use it.

#include "messenger.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <vector>

namespace corvane {

void setAppMessenger(Messenger *messenger);
// None before the start-up routine ran (and in tests that set none).
Messenger *appMessenger();

// Argument maps are built outside coroutine bodies: GCC 12 miscompiles
// braced initialiser lists in them.
//
// One plug-in channel seen from the application: calls that answer a value or
// throw MethodCallError, and the plug-in's events.
class ChannelClient {
public:
    ChannelClient(Messenger *messenger, QString channel);
    virtual ~ChannelClient();
    ChannelClient(const ChannelClient &) = delete;
    ChannelClient &operator=(const ChannelClient &) = delete;

    const QString &channel() const { return m_channel; }

protected:
    // The answer's value; throws MethodCallError for an error, "not
    // implemented" or a missing messenger.
    QCoro::Task<QVariant> invoke(QString method, QVariant arguments = {});
    // invoke() without the value, for wrappers that only forward a call.
    QCoro::Task<> invokeVoid(QString method, QVariant arguments = {});
    // The whole answer; a missing messenger answers "not implemented".
    QCoro::Task<MethodReply> call(QString method, QVariant arguments = {});
    // Receives the plug-in's events on this channel (one handler per channel).
    void onEvents(std::function<void(const QString &method, const QVariant &arguments)> handler);

private:
    QPointer<Messenger> m_messenger;
    QString m_channel;
    bool m_handling = false;
};

// The listeners of a channel's events. A listener removed while the others
// are told is not told any more.
template <typename Listener> class ListenerList {
public:
    void add(Listener *listener)
    {
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            m_listeners.push_back(listener);
    }
    void remove(Listener *listener)
    {
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
    }
    template <typename Tell> void tell(Tell tell)
    {
        const auto listeners = m_listeners;
        for (Listener *listener : listeners) {
            if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
                tell(*listener);
        }
    }

private:
    std::vector<Listener *> m_listeners;
};

} // namespace corvane
