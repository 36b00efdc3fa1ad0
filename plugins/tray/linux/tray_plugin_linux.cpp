// The tray icon through QSystemTrayIcon: a StatusNotifierItem when the session
// has a watcher, an XEmbed icon otherwise.
#include "tray_plugin.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

namespace corvane {

namespace {

const QString channel = QStringLiteral("corvane/tray");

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
    QSystemTrayIcon &icon()
    {
        if (!m_icon) {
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
            const QIcon image(path);
            if (image.isNull()) {
                responder.error(QStringLiteral("icon_unreadable"), QStringLiteral("cannot read the icon ") + path);
                return;
            }
            icon().setIcon(image);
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
            m_menu.reset();
            responder.success();
        } else {
            responder.notImplemented();
        }
    }

    void setMenu(const QVariantList &items)
    {
        auto menu = std::make_unique<QMenu>();
        for (const QVariant &value : items) {
            const QVariantMap item = value.toMap();
            if (item.value(QStringLiteral("kind")).toString() == QLatin1String("separator")) {
                menu->addSeparator();
                continue;
            }
            QAction *action = menu->addAction(item.value(QStringLiteral("label")).toString());
            action->setEnabled(!item.value(QStringLiteral("disabled")).toBool());
            const int id = item.value(QStringLiteral("id")).toInt();
            connect(action, &QAction::triggered, this, [this, id] {
                m_messenger.send(channel, MethodCall{QStringLiteral("onTrayMenuItemClick"),
                                                     QVariantMap{{QStringLiteral("id"), id}}});
            });
        }
        icon().setContextMenu(menu.get());
        m_menu = std::move(menu);
    }

    Messenger &m_messenger;
    QString m_assetsPath;
    // The menu outlives the icon that shows it.
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace

void registerTrayPlugin(PluginRegistrar &registrar)
{
    new TrayPlugin(registrar.messenger(), registrar.assetsPath());
}

} // namespace corvane
