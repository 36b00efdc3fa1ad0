// Stand-ins for the desktop's D-Bus services, run as a separate process on
// the tests' private session bus so the process under test can call them
// synchronously.
//
//   desktop_fakes shell          a StatusNotifierWatcher and a notification server
//   desktop_fakes reader         the shell's item reading alone, for the items of
//                                the desktop's own watcher (takes the same commands)
//   desktop_fakes slow-secrets MS  a Secret Service whose first answer takes MS milliseconds
//   desktop_fakes screensaver NAME  a screen saver owning NAME (org.freedesktop.ScreenSaver, ...)
//                                  whose GetActive answers true (locked)
//
// The shell behaves as a StatusNotifier host and its dbusmenu client do: it
// reads the item's icon when the item registers and again on each NewIcon,
// reads the item's menu layout once and again only when the item signals
// LayoutUpdated or ItemsPropertiesUpdated, clicks with the ids of the layout
// it holds, and forgets an item whose bus name loses its owner.
//
// Prints "ready" once its names are owned, then one line per event:
// "item SERVICE" (registered), "item gone SERVICE", "layout REVISION LINES"
// (each layout read), "layout error ..." (a failed one), "icon WxH,WxH,..."
// (each icon read: the sizes of its pixmaps), "icon error ..." (a failed one). Commands on standard input (shell mode):
//   read                 prints "tooltip <title>" and "menu <line>|<line>|..." of the registered item;
//                        a read that fails prints "error tooltip: ..." or "error menu: ..." instead
//   activate             calls Activate on the registered item
//   click LABEL          clicks the held layout's line LABEL, as a shell's
//                        menu does (com.canonical.dbusmenu Event "clicked");
//                        prints "click sent LABEL", or "click none LABEL"
//                        while the layout has no such line
//   action ID KEY        emits ActionInvoked(ID, KEY)
//   closed ID            emits NotificationClosed(ID, 2)
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");

// The one object of the shell: both the watcher and the notification server.
class Shell : public QDBusVirtualObject {
    Q_OBJECT
public:
    explicit Shell(QDBusConnection bus)
        : m_bus(bus), m_owners(QString(), bus, QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&m_owners, &QDBusServiceWatcher::serviceUnregistered, this, &Shell::ownerLeft);
    }

    // Qt's tray asks the watcher's properties through an introspected interface.
    QString introspect(const QString &path) const override
    {
        if (path != QLatin1String("/StatusNotifierWatcher"))
            return {};
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (member == QLatin1String("Introspect")) {
            connection.send(
                message.createReply(QStringLiteral("<node>") + introspect(message.path()) + QStringLiteral("</node>")));
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            const QString name = args.value(1).toString();
            QVariantMap all{{QStringLiteral("IsStatusNotifierHostRegistered"), true},
                            {QStringLiteral("ProtocolVersion"), 0},
                            {QStringLiteral("RegisteredStatusNotifierItems"), QStringList(m_itemService)}};
            if (member == QLatin1String("GetAll"))
                connection.send(message.createReply(QVariant::fromValue(all)));
            else
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierItem")) {
            const QString service = args.value(0).toString();
            connection.send(message.createReply());
            // Answered first: the item may wait for the answer before it
            // serves the reads that follow.
            const QString itemService = service.startsWith(QLatin1Char('/')) ? message.service() : service;
            const QString itemPath = service.startsWith(QLatin1Char('/')) ? service
                                                                          : QStringLiteral("/StatusNotifierItem");
            QMetaObject::invokeMethod(
                this, [this, itemService, itemPath] { track(itemService, itemPath); }, Qt::QueuedConnection);
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QStringList{QStringLiteral("actions"), QStringLiteral("body")}));
            return true;
        }
        if (member == QLatin1String("GetServerInformation")) {
            connection.send(message.createReply(QList<QVariant>{QStringLiteral("fake"), QStringLiteral("corvane"),
                                                                QStringLiteral("1"), QStringLiteral("1.2")}));
            return true;
        }
        if (member == QLatin1String("Notify")) {
            const uint id = m_nextId++;
            say(QStringLiteral("notify %1 app=%2 title=%3 body=%4 actions=%5")
                    .arg(id)
                    .arg(args.value(0).toString(), args.value(3).toString(), args.value(4).toString(),
                         args.value(5).toStringList().join(QLatin1Char('|'))));
            connection.send(message.createReply(QVariant::fromValue(id)));
            return true;
        }
        if (member == QLatin1String("CloseNotification")) {
            connection.send(message.createReply());
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }

    // Reads the items the desktop's own watcher holds, and those that
    // register with it later.
    bool followWatcher()
    {
        if (!m_bus.connect(watcherInterface, QStringLiteral("/StatusNotifierWatcher"), watcherInterface,
                           QStringLiteral("StatusNotifierItemRegistered"), this, SLOT(itemRegistered(QString))))
            return false;
        QDBusMessage get = QDBusMessage::createMethodCall(watcherInterface, QStringLiteral("/StatusNotifierWatcher"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << watcherInterface << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = m_bus.call(get);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return false;
        const QStringList items = reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
        for (const QString &item : items)
            itemRegistered(item);
        return true;
    }

    void command(const QString &line)
    {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        if (words[0] == QLatin1String("read")) {
            QString error;
            const QString tooltip = readToolTip(error);
            say(error.isEmpty() ? QStringLiteral("tooltip ") + tooltip : QStringLiteral("error tooltip: ") + error);
            if (!m_layoutError.isEmpty())
                say(QStringLiteral("error menu: ") + m_layoutError);
            else
                say(QStringLiteral("menu ") + m_lines.join(QLatin1Char('|')));
        } else if (words[0] == QLatin1String("activate")) {
            if (m_itemService.isEmpty()) {
                say(QStringLiteral("error activate: no item"));
                return;
            }
            QDBusMessage call = QDBusMessage::createMethodCall(m_itemService, m_itemPath,
                                                               QStringLiteral("org.kde.StatusNotifierItem"),
                                                               QStringLiteral("Activate"));
            call << 0 << 0;
            m_bus.call(call);
            say(QStringLiteral("activated"));
        } else if (words[0] == QLatin1String("click") && words.size() > 1) {
            click(line.mid(line.indexOf(QLatin1Char(' ')) + 1));
        } else if (words[0] == QLatin1String("action") && words.size() == 3) {
            emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(words[1].toUInt()), words[2]});
        } else if (words[0] == QLatin1String("closed") && words.size() == 2) {
            emitSignal(QStringLiteral("NotificationClosed"),
                       {QVariant::fromValue(words[1].toUInt()), QVariant::fromValue(2u)});
        }
    }

private:
    void emitSignal(const QString &name, const QList<QVariant> &args)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"), notificationsInterface, name);
        signal.setArguments(args);
        m_bus.send(signal);
        say(QStringLiteral("sent ") + name);
    }

    // The registered item's property; `error` says why there is none.
    QVariant property(const QString &name, QString &error)
    {
        if (m_itemService.isEmpty()) {
            error = QStringLiteral("no item");
            return {};
        }
        QDBusMessage get = QDBusMessage::createMethodCall(m_itemService, m_itemPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << name;
        const QDBusMessage reply = m_bus.call(get);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            error = reply.errorName() + QStringLiteral(" ") + reply.errorMessage();
            return {};
        }
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    QString readToolTip(QString &error)
    {
        // (sa(iiay)ss): icon name, icon pixmaps, title, text.
        const QVariant value = property(QStringLiteral("ToolTip"), error);
        if (!error.isEmpty())
            return {};
        const QDBusArgument arg = value.value<QDBusArgument>();
        QString icon, title, text;
        arg.beginStructure();
        arg >> icon;
        arg.beginArray();
        while (!arg.atEnd()) {
            int w = 0, h = 0;
            QByteArray data;
            arg.beginStructure();
            arg >> w >> h >> data;
            arg.endStructure();
        }
        arg.endArray();
        arg >> title >> text;
        arg.endStructure();
        // The title, then the text when there is one; line breaks written as "\\n".
        const QString all = text.isEmpty() ? title : title + QStringLiteral(" / ") + text;
        return QString(all).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    }

    // A newly registered item replaces the one held: its owner is watched, its
    // menu's change signals are listened to and its layout is read.
    void track(const QString &service, const QString &path)
    {
        forget();
        m_itemService = service;
        m_itemPath = path;
        m_owners.setWatchedServices({service});
        say(QStringLiteral("item ") + service);
        m_bus.connect(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewMenu"), this,
                      SLOT(newMenu(QDBusMessage)));
        m_bus.connect(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewIcon"), this,
                      SLOT(newIcon(QDBusMessage)));
        followMenu();
        readIcon();
    }

    // Reads the item's icon pixmaps (a(iiay): width, height, ARGB data)
    // without waiting, as a host does to draw them.
    void readIcon()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(m_itemService, m_itemPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() != QDBusMessage::ReplyMessage) {
                say(QStringLiteral("icon error ") + reply.errorName() + QStringLiteral(" ") + reply.errorMessage());
                return;
            }
            const QDBusArgument arg = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
            QStringList sizes;
            arg.beginArray();
            while (!arg.atEnd()) {
                int w = 0, h = 0;
                QByteArray data;
                arg.beginStructure();
                arg >> w >> h >> data;
                arg.endStructure();
                sizes << QStringLiteral("%1x%2").arg(w).arg(h);
            }
            arg.endArray();
            say(QStringLiteral("icon ") + sizes.join(QLatin1Char(',')));
        });
    }

    // The item's menu object: a new path is listened to and read; the same
    // path again keeps the layout held, as hosts do.
    void followMenu()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(m_itemService, m_itemPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        callItem(get, [this](const QDBusMessage &reply) {
            const QString path =
                reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
            if (path == m_menuPath)
                return;
            listenToMenu(false);
            m_menuPath = path;
            m_lines.clear();
            m_ids.clear();
            listenToMenu(true);
            fetchLayout();
        });
    }

    // Calls the item without waiting (its process may itself be waiting on a
    // call to this one); `answered` gets the reply when it is still for the
    // same item, a failure is printed as "layout error ...".
    void callItem(const QDBusMessage &call, std::function<void(const QDBusMessage &)> answered)
    {
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        const QString service = m_itemService;
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, watcher, service, answered = std::move(answered)] {
                    watcher->deleteLater();
                    if (service != m_itemService)
                        return;
                    const QDBusMessage reply = watcher->reply();
                    if (reply.type() != QDBusMessage::ReplyMessage) {
                        m_layoutError = reply.errorName() + QStringLiteral(" ") + reply.errorMessage();
                        say(QStringLiteral("layout error ") + m_layoutError);
                        return;
                    }
                    answered(reply);
                });
    }

    void listenToMenu(bool on)
    {
        if (m_menuPath.isEmpty())
            return;
        const QString menu = QStringLiteral("com.canonical.dbusmenu");
        for (const char *name : {"LayoutUpdated", "ItemsPropertiesUpdated"}) {
            if (on)
                m_bus.connect(m_itemService, m_menuPath, menu, QString::fromLatin1(name), this,
                              SLOT(menuChanged(QDBusMessage)));
            else
                m_bus.disconnect(m_itemService, m_menuPath, menu, QString::fromLatin1(name), this,
                                 SLOT(menuChanged(QDBusMessage)));
        }
    }

    void forget()
    {
        if (m_itemService.isEmpty())
            return;
        listenToMenu(false);
        m_bus.disconnect(m_itemService, m_itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                         QStringLiteral("NewMenu"), this, SLOT(newMenu(QDBusMessage)));
        m_bus.disconnect(m_itemService, m_itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                         QStringLiteral("NewIcon"), this, SLOT(newIcon(QDBusMessage)));
        m_owners.setWatchedServices({});
        m_itemService.clear();
        m_itemPath.clear();
        m_menuPath.clear();
        m_lines.clear();
        m_ids.clear();
        m_revision = 0;
        m_layoutError = QStringLiteral("no item");
    }

    // Reads the layout without waiting, as a shell's menu client does; the
    // answer replaces the held layout when it is still for the same item.
    void fetchLayout()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(m_itemService, m_menuPath,
                                                           QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList();
        callItem(call, [this](const QDBusMessage &reply) {
            QStringList lines;
            QList<int> ids;
            readItem(reply.arguments().value(1).value<QDBusArgument>(), lines, ids, true);
            m_revision = reply.arguments().value(0).toUInt();
            m_lines = lines;
            m_ids = ids;
            m_layoutError.clear();
            say(QStringLiteral("layout %1 ").arg(m_revision) + lines.join(QLatin1Char('|')));
        });
    }

    void click(const QString &label)
    {
        const int index = m_layoutError.isEmpty() ? int(m_lines.indexOf(label)) : -1;
        if (index < 0) {
            say(QStringLiteral("click none ") + label);
            return;
        }
        QDBusMessage event = QDBusMessage::createMethodCall(m_itemService, m_menuPath,
                                                            QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("Event"));
        event << m_ids[index] << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        // Not waited for: the click may end the item's process before it answers.
        m_bus.send(event);
        say(QStringLiteral("click sent ") + label);
    }

private slots:
    // "SERVICE/PATH" or "SERVICE", as watchers write them.
    void itemRegistered(const QString &item)
    {
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        if (slash < 0)
            track(item, QStringLiteral("/StatusNotifierItem"));
        else
            track(item.left(slash), item.mid(slash));
    }
    void menuChanged(const QDBusMessage &) { fetchLayout(); }
    void newMenu(const QDBusMessage &) { followMenu(); }
    void newIcon(const QDBusMessage &) { readIcon(); }
    void ownerLeft(const QString &service)
    {
        if (service != m_itemService)
            return;
        forget();
        say(QStringLiteral("item gone ") + service);
    }

private:
    // (ia{sv}av): id, properties, children. Lines are "-" for a separator,
    // else the label with " (off)" when disabled; `ids` gets each line's id.
    void readItem(const QDBusArgument &arg, QStringList &lines, QList<int> &ids, bool isRoot)
    {
        int id = 0;
        QVariantMap props;
        arg.beginStructure();
        arg >> id;
        arg.beginMap();
        while (!arg.atEnd()) {
            QString key;
            QDBusVariant value;
            arg.beginMapEntry();
            arg >> key >> value;
            arg.endMapEntry();
            props.insert(key, value.variant());
        }
        arg.endMap();
        if (!isRoot) {
            ids << id;
            if (props.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
                lines << QStringLiteral("-");
            else
                lines << props.value(QStringLiteral("label")).toString() +
                             (props.value(QStringLiteral("enabled"), true).toBool() ? QString()
                                                                                    : QStringLiteral(" (off)"));
        }
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant child;
            arg >> child;
            readItem(child.variant().value<QDBusArgument>(), lines, ids, false);
        }
        arg.endArray();
        arg.endStructure();
    }

    QDBusConnection m_bus;
    QDBusServiceWatcher m_owners;
    QString m_itemService;
    QString m_itemPath;
    QString m_menuPath;
    // The layout as last read: its lines, their item ids, its revision.
    QStringList m_lines;
    QList<int> m_ids;
    uint m_revision = 0;
    QString m_layoutError = QStringLiteral("no item");
    uint m_nextId = 7;
};

// A Secret Service that knows no items and is slow to open its session.
class SlowSecrets : public QDBusVirtualObject {
public:
    SlowSecrets(QDBusConnection bus, int delayMs) : m_bus(bus), m_delayMs(delayMs) {}

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            const QVariantMap all{{QStringLiteral("Collections"), QVariant::fromValue(QList<QDBusObjectPath>())}};
            if (member == QLatin1String("GetAll"))
                connection.send(message.createReply(QVariant::fromValue(all)));
            else
                connection.send(message.createReply(
                    QVariant::fromValue(QDBusVariant(all.value(message.arguments().value(1).toString())))));
            return true;
        }
        if (member == QLatin1String("OpenSession")) {
            QDBusMessage reply = message.createReply(QList<QVariant>{QVariant::fromValue(QDBusVariant(QString())),
                                                                     QVariant::fromValue(QDBusObjectPath(QStringLiteral(
                                                                         "/org/freedesktop/secrets/session/s1")))});
            say(QStringLiteral("open-session"));
            QDBusConnection bus = m_bus;
            QTimer::singleShot(m_delayMs, [bus, reply]() mutable {
                bus.send(reply);
                say(QStringLiteral("answered"));
            });
            return true;
        }
        if (member == QLatin1String("SearchItems")) {
            connection.send(message.createReply(QList<QVariant>{QVariant::fromValue(QList<QDBusObjectPath>()),
                                                                QVariant::fromValue(QList<QDBusObjectPath>())}));
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }

private:
    QDBusConnection m_bus;
    int m_delayMs;
};

// A screen saver that reports the screen locked.
class LockedScreenSaver : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("GetActive"))
            connection.send(message.createReply(true));
        else
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fputs("no session bus\n", stderr);
        return 2;
    }
    const QString mode = args.value(1);
    std::unique_ptr<Shell> shell;
    std::unique_ptr<SlowSecrets> secrets;
    std::unique_ptr<LockedScreenSaver> saver;
    if (mode == QLatin1String("shell")) {
        shell = std::make_unique<Shell>(bus);
        if (!bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), shell.get()) ||
            !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), shell.get()) ||
            !bus.registerService(watcherInterface) || !bus.registerService(notificationsInterface))
            return 3;
    } else if (mode == QLatin1String("reader")) {
        shell = std::make_unique<Shell>(bus);
        if (!shell->followWatcher())
            return 3;
    } else if (mode == QLatin1String("slow-secrets")) {
        secrets = std::make_unique<SlowSecrets>(bus, args.value(2).toInt());
        if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), secrets.get(),
                                       QDBusConnection::SubPath) ||
            !bus.registerService(QStringLiteral("org.freedesktop.secrets")))
            return 3;
    } else if (mode == QLatin1String("screensaver")) {
        const QString name = args.value(2);
        saver = std::make_unique<LockedScreenSaver>();
        if (!bus.registerVirtualObject(QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/')),
                                       saver.get()) ||
            !bus.registerService(name))
            return 3;
    } else {
        return 2;
    }
    // Only the shell takes commands; the end of its input ends it.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(bool(shell) || bool(saver));
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        static QByteArray pending;
        pending.append(buffer, n);
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (shell)
                shell->command(line);
        }
    });
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "desktop_fakes.moc"
