// The tray icon through QSystemTrayIcon: a StatusNotifierItem when the session
// has a watcher, an XEmbed icon otherwise.
#include "tray_plugin.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <map>
#include <memory>
#include <vector>

namespace corvane {

namespace {

const QString channel = QStringLiteral("corvane/tray");

// Whether the icon is a StatusNotifierItem: Qt makes one, once for the
// process, when the session's watcher has a host; else it shows an XEmbed icon.
bool statusNotifierHost()
{
    static const bool registered = [] {
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                          QStringLiteral("/StatusNotifierWatcher"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        ask << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
        const QDBusMessage answer = QDBusConnection::sessionBus().call(ask, QDBus::Block, 1000);
        return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
               qvariant_cast<QDBusVariant>(answer.arguments().front()).variant().toBool();
    }();
    return registered;
}

// The action text whose menu entry shows `label` as given. A QMenu of the
// XEmbed icon takes "&&" for "&". For a StatusNotifier host, where "_" marks
// a shortcut and "__" is "_", Qt 6.4 turns only the first "&" of the text
// into "_" and passes the rest on as they are: "_" is doubled, and the first
// "&" is doubled so that the mark falls on it.
QString trayEntryText(QString label)
{
    if (!statusNotifierHost())
        return label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    label.replace(QLatin1Char('_'), QStringLiteral("__"));
    if (const qsizetype first = label.indexOf(QLatin1Char('&')); first >= 0)
        label.insert(first, QLatin1Char('&'));
    return label;
}

class TrayPlugin : public QObject {
public:
    TrayPlugin(Messenger &messenger, QString assetsPath)
        : QObject(&messenger), m_messenger(messenger), m_assetsPath(std::move(assetsPath))
    {
        messenger.setHandler(channel, [this](const MethodCall &call, std::shared_ptr<MethodResponder> responder) {
            handle(call, *responder);
        });
    }

private:
    // The file's icon, read once; none when it cannot be read. The tray's
    // host reads each new icon's frames (a StatusNotifier host on
    // NewIcon, the XEmbed icon when it paints), and QIcon's pixmap engine
    // keeps every frame it hands out in the QPixmapCache under a key made
    // of that frame's cacheKey(). A QIcon read anew for each call has new
    // frames, so each call added entries that nothing would look up again:
    // they held the frames until the cache's 10 MB were full, and Qt 6.4
    // keeps an evicted entry's key text for good (about 1.4 KB a call). One
    // icon per file asks for the same keys each time.
    const QIcon *iconFor(const QString &path)
    {
        auto found = m_icons.find(path);
        if (found == m_icons.end()) {
            QIcon read(path);
            if (read.isNull())
                return nullptr;
            found = m_icons.emplace(path, std::move(read)).first;
        }
        return &found->second;
    }

    QSystemTrayIcon &icon()
    {
        if (!m_icon) {
            // Asked as Qt decides which kind of icon to make, so the labels suit the kind it made.
            statusNotifierHost();
            m_icon = std::make_unique<QSystemTrayIcon>();
            connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    m_messenger.send(channel, MethodCall{QStringLiteral("onTrayIconMouseDown"), {}});
                else if (reason == QSystemTrayIcon::Context)
                    m_messenger.send(channel, MethodCall{QStringLiteral("onTrayIconRightMouseDown"), {}});
            });
        }
        return *m_icon;
    }

    void handle(const MethodCall &call, MethodResponder &responder)
    {
        const QVariantMap args = call.arguments.toMap();
        if (call.method == QLatin1String("setIcon")) {
            QString path = args.value(QStringLiteral("path")).toString();
            // "assets/..." names a file of the asset folder.
            if (QDir::isRelativePath(path))
                path = QFileInfo(m_assetsPath).dir().filePath(path);
            const QIcon *image = iconFor(path);
            if (!image) {
                responder.error(QStringLiteral("icon_unreadable"), QStringLiteral("cannot read the icon ") + path);
                return;
            }
            if (icon().icon().cacheKey() != image->cacheKey())
                icon().setIcon(*image);
            icon().show();
            responder.success();
        } else if (call.method == QLatin1String("setToolTip")) {
            icon().setToolTip(args.value(QStringLiteral("text")).toString());
            responder.success();
        } else if (call.method == QLatin1String("setContextMenu")) {
            setMenu(args.value(QStringLiteral("items")).toList());
            responder.success();
        } else if (call.method == QLatin1String("popUpContextMenu")) {
            // The StatusNotifier host and the XEmbed icon both show the menu
            // handed over by setContextMenu at the right press themselves.
            responder.success();
        } else if (call.method == QLatin1String("destroy")) {
            m_icon.reset();
            m_lines.clear();
            m_menu.reset();
            responder.success();
        } else {
            responder.notImplemented();
        }
    }

    // One line of the menu, the app's id for it and the action showing it.
    struct Line {
        bool separator = false;
        // The app's action key; none for separators and labels.
        QString key;
        QString label;
        bool disabled = false;
        int id = 0;
        QAction *action = nullptr;

        // The same line, perhaps with a new label: a click on it does the same.
        bool sameAs(const Line &other) const { return separator == other.separator && key == other.key; }
    };

    // The menu object stays the one the host was handed: a new QMenu would be
    // published at the same bus path with its revision back at 1, which hosts
    // take for the layout they already hold, and the old items' ids would stop
    // answering. A line kept from the shown menu keeps its action, and so its
    // bus id, and takes its new label in place (the host is told the item's
    // properties changed); other lines are added and removed in place (the
    // host is told of the new layout). A bus id therefore always stands for
    // one action key, the one the user saw.
    void setMenu(const QVariantList &items)
    {
        if (!m_menu)
            m_menu = std::make_unique<QMenu>();
        std::vector<Line> wanted;
        for (const QVariant &value : items) {
            const QVariantMap item = value.toMap();
            Line line;
            line.separator = item.value(QStringLiteral("kind")).toString() == QLatin1String("separator");
            if (!line.separator) {
                line.key = item.value(QStringLiteral("key")).toString();
                line.label = trayEntryText(item.value(QStringLiteral("label")).toString());
                line.disabled = item.value(QStringLiteral("disabled")).toBool();
            }
            line.id = item.value(QStringLiteral("id")).toInt();
            wanted.push_back(std::move(line));
        }
        // In order: each wanted line takes the next shown line that is the
        // same; shown lines passed over go.
        std::vector<Line> shown = std::move(m_lines);
        m_lines.clear();
        std::size_t next = 0;
        for (Line &line : wanted) {
            std::size_t match = next;
            while (match < shown.size() && !shown[match].sameAs(line))
                ++match;
            if (match < shown.size()) {
                for (; next < match; ++next)
                    delete shown[next].action;
                line.action = shown[match].action;
                if (line.action->text() != line.label)
                    line.action->setText(line.label);
                line.action->setEnabled(!line.disabled);
                next = match + 1;
            } else {
                line.action = makeAction(line, next < shown.size() ? shown[next].action : nullptr);
            }
            m_lines.push_back(std::move(line));
        }
        for (; next < shown.size(); ++next)
            delete shown[next].action;
        if (icon().contextMenu() != m_menu.get())
            icon().setContextMenu(m_menu.get());
    }

    QAction *makeAction(const Line &line, QAction *before)
    {
        auto *action = new QAction(line.label, m_menu.get());
        action->setSeparator(line.separator);
        action->setEnabled(!line.disabled);
        connect(action, &QAction::triggered, this, [this, action] {
            for (const Line &shown : m_lines) {
                if (shown.action == action) {
                    m_messenger.send(channel, MethodCall{QStringLiteral("onTrayMenuItemClick"),
                                                         QVariantMap{{QStringLiteral("id"), shown.id}}});
                    return;
                }
            }
        });
        m_menu->insertAction(before, action);
        return action;
    }

    Messenger &m_messenger;
    QString m_assetsPath;
    // The menu outlives the icon that shows it.
    std::unique_ptr<QMenu> m_menu;
    std::vector<Line> m_lines;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    // The icons read, by file.
    std::map<QString, QIcon> m_icons;
};

} // namespace

void registerTrayPlugin(PluginRegistrar &registrar)
{
    new TrayPlugin(registrar.messenger(), registrar.assetsPath());
}

} // namespace corvane
