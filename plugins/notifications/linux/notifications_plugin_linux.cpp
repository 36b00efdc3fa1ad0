// Desktop notifications through org.freedesktop.Notifications. Every call is
// asynchronous and the server's presence is asked first, so a session without
// a notification server never stalls the UI loop.
#include "notifications_plugin.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <set>

namespace corvane {

namespace {

const QString channel = QStringLiteral("corvane/notifications");
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
// In the notification spec, the "default" action is the one invoked by clicking the notification
// itself; notify lists it first with an empty label, so it never shows as a button.
const QString clickKey = QStringLiteral("default");

} // namespace

class NotificationsPlugin : public QObject {
    Q_OBJECT
public:
    // Parented to the messenger, which owns it: registerNotificationsPlugin keeps no pointer to
    // it.
    explicit NotificationsPlugin(Messenger &messenger)
        : QObject(&messenger), m_messenger(messenger), m_bus(QDBusConnection::sessionBus())
    {
        // An empty service name matches these signals from any sender, so they arrive whatever
        // unique bus name the server has; path and interface narrow the match.
        m_bus.connect(QString(), path, interfaceName, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
        m_bus.connect(QString(), path, interfaceName, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
        messenger.setHandler(channel, [this](const MethodCall &call, std::shared_ptr<MethodResponder> responder) {
            handle(call, std::move(responder));
        });
    }

private slots:
    void actionInvoked(uint id, const QString &key)
    {
        if (!m_ours.count(id))
            return;
        if (key == clickKey) {
            m_messenger.send(channel, MethodCall{QStringLiteral("onClick"), QVariantMap{{QStringLiteral("id"), id}}});
            return;
        }
        bool ok = false;
        // Button keys are the indexes notify gave them: the third button's key is "2", reported as
        // index 2. A key that does not parse or is negative sends nothing.
        const int index = key.toInt(&ok);
        if (ok && index >= 0)
            m_messenger.send(channel,
                             MethodCall{QStringLiteral("onAction"),
                                        QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("index"), index}}});
    }

    void notificationClosed(uint id, uint)
    {
        // A second close for the same id, while it is still kept for late actions, sends no second
        // onClosed.
        if (!m_ours.count(id) || m_closing.count(id))
            return;
        m_closing.insert(id);
        m_messenger.send(channel, MethodCall{QStringLiteral("onClosed"), QVariantMap{{QStringLiteral("id"), id}}});
        // Servers may send the action after the close: forget the id a little later.
        QTimer::singleShot(2000, this, [this, id] {
            // After the two seconds both sets drop the id, so any later signal for it is ignored.
            m_ours.erase(id);
            m_closing.erase(id);
        });
    }

private:
    void handle(const MethodCall &call, std::shared_ptr<MethodResponder> responder)
    {
        // A non-map argument gives an empty map, so every key then reads as an empty string.
        const QVariantMap args = call.arguments.toMap();
        if (call.method == QLatin1String("setup")) {
            // A setup without "appName" replaces the default with an empty string.
            m_appName = args.value(QStringLiteral("appName")).toString();
            responder->success();
        } else if (call.method == QLatin1String("show")) {
            show(args, std::move(responder));
        } else {
            responder->notImplemented();
        }
    }

    void show(const QVariantMap &args, std::shared_ptr<MethodResponder> responder)
    {
        // Without a session bus the call fails at once, before anything is sent.
        if (!m_bus.isConnected()) {
            responder->error(QStringLiteral("unavailable"), QStringLiteral("no session bus"));
            return;
        }
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("NameHasOwner"));
        ask << service;
        // Both steps are asynchronous: show returns before the reply, so the lambda holds its own
        // copies of args and the responder.
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, args, responder](QDBusPendingCallWatcher *w) {
            // The watcher is parented to this object; deleteLater frees it after the finished
            // handler returns.
            w->deleteLater();
            QDBusPendingReply<bool> owned = *w;
            // A failed query and a false answer give the same error.
            if (owned.isError() || !owned.value()) {
                responder->error(QStringLiteral("unavailable"), QStringLiteral("no notification server is running"));
                return;
            }
            notify(args, responder);
        });
    }

    void notify(const QVariantMap &args, std::shared_ptr<MethodResponder> responder)
    {
        // The list alternates key and label: for buttons ["Yes", "No"] it becomes ["default", "",
        // "0", "Yes", "1", "No"].
        QStringList actions{clickKey, QString()};
        const QStringList buttons = args.value(QStringLiteral("actions")).toStringList();
        for (int i = 0; i < buttons.size(); ++i)
            actions << QString::number(i) << buttons[i];
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("Notify"));
        // Notify's arguments in spec order: app name, replaces-id 0 for a new notification, no
        // icon, summary, body, actions, no hints, and an expiry of -1 for the server's default.
        message << m_appName << uint(0) << QString() << args.value(QStringLiteral("title")).toString()
                << args.value(QStringLiteral("body")).toString() << actions << QVariantMap() << int(-1);
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, responder](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
                responder->error(QStringLiteral("notify_failed"), reply.error().message());
                return;
            }
            // The server's id is recorded so that its later signals pass the m_ours checks; it is
            // also the answer to "show".
            m_ours.insert(reply.value());
            responder->success(reply.value());
        });
    }

    Messenger &m_messenger;
    QDBusConnection m_bus;
    QString m_appName = QStringLiteral("Corvane");
    // Ids of the notifications shown here; signals for other ids are ignored.
    std::set<uint> m_ours;
    // Ids whose onClosed has been sent, held until the timer in notificationClosed forgets them.
    std::set<uint> m_closing;
};

void registerNotificationsPlugin(PluginRegistrar &registrar)
{
    new NotificationsPlugin(registrar.messenger());
}

} // namespace corvane

#include "notifications_plugin_linux.moc"
