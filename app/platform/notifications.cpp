/*
 * Wraps the notifications channel. show sends the title, body and action texts, awaits the id the
 * platform returns and stores that id's click and action callbacks in m_shown. Events coming back
 * on the channel carry the same id: each one is matched against m_shown and runs the stored
 * callback, and an onClosed event drops the entry.
 */
#include "platform/notifications.h"

namespace corvane {

namespace {

QVariantMap showArguments(const QString &title, const QString &body, const QStringList &actions)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("body"), body}, {QStringLiteral("actions"), actions}};
}

} // namespace

Notifications::Notifications(Messenger *messenger) : ChannelClient(messenger, QStringLiteral("corvane/notifications"))
{
    // Events whose id is not in m_shown are ignored, such as one with no id (read as 0) or one
    // already closed.
    onEvents([this](const QString &method, const QVariant &arguments) {
        const QVariantMap args = arguments.toMap();
        const auto it = m_shown.find(args.value(QStringLiteral("id")).toULongLong());
        if (it == m_shown.end())
            return;
        if (method == QLatin1String("onClosed")) {
            m_shown.erase(it);
            return;
        }
        // Copies: a callback may show another notification.
        const Callbacks callbacks = it->second;
        if (method == QLatin1String("onClick") && callbacks.onClick)
            callbacks.onClick();
        else if (method == QLatin1String("onAction") && callbacks.onAction)
            callbacks.onAction(args.value(QStringLiteral("index")).toInt());
    });
}

QCoro::Task<> Notifications::setup(QString appName, QString shortcutPolicy)
{
    return invokeVoid(QStringLiteral("setup"), QVariantMap{{QStringLiteral("appName"), appName},
                                                           {QStringLiteral("shortcutPolicy"), shortcutPolicy}});
}

QCoro::Task<> Notifications::show(QString title, QString body, QStringList actions, std::function<void()> onClick,
                                  std::function<void(int)> onAction)
{
    const QVariant id = co_await invoke(QStringLiteral("show"), showArguments(title, body, actions));
    // The callbacks are stored only after the show call has returned its id, keyed by that id read
    // as an unsigned 64-bit number.
    m_shown[id.toULongLong()] = Callbacks{std::move(onClick), std::move(onAction)};
}

} // namespace corvane
