/*
 * Runs the tests' fake desktop services as a child process and builds a desktop of real plug-ins
 * for the tests. DesktopFakes talks to the child through its standard input and output: command
 * writes one line, and each whole line printed back is queued in m_lines. waitForLine takes the
 * first queued match out of that queue. PluginDesktop makes a messenger pair, registers the four
 * plug-ins on one side through a registrar tied to the window's view, and builds the services from
 * parts over the other side.
 */
#include "desktop_session.h"

#include "notifications_plugin.h"
#include "screen_geometry_plugin.h"
#include "tray_plugin.h"
#include "window_manager_plugin.h"

#include "support/coro.h"

#include <QCloseEvent>

namespace corvane::test {

DesktopFakes::DesktopFakes(QStringList arguments)
{
    // Only whole lines are queued; a partial line stays unread in the process until its newline
    // arrives.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(CORVANE_DESKTOP_FAKES), arguments);
    // Started means the process launched within 10 seconds and also printed "ready", which the
    // fake prints only once its bus names are owned.
    m_started = m_process.waitForStarted(10'000) && !waitForLine(QStringLiteral("ready")).isEmpty();
}

DesktopFakes::~DesktopFakes()
{
    // The fake quits when its input ends, so it is killed only if it has not finished within 5
    // seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

void DesktopFakes::command(const QString &line)
{
    m_process.write((line + QLatin1Char('\n')).toUtf8());
}

std::pair<QString, QString> DesktopFakes::readTray()
{
    command(QStringLiteral("read"));
    const QString tooltip = waitForLine(QRegularExpression(QStringLiteral("^(tooltip |error tooltip: )")));
    const QString menu = waitForLine(QRegularExpression(QStringLiteral("^(menu |error menu: )")));
    // "tooltip " is 8 characters and "menu " is 5; error lines are returned whole, e.g. "error
    // menu: no item".
    return {tooltip.startsWith(QLatin1String("tooltip ")) ? tooltip.mid(8) : tooltip,
            menu.startsWith(QLatin1String("menu ")) ? menu.mid(5) : menu};
}

QString DesktopFakes::waitForLine(const QString &prefix, std::chrono::milliseconds limit)
{
    // The prefix is escaped and anchored, so a prefix such as "item " matches only at the start of
    // a line.
    return waitForLine(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)), limit);
}

QString DesktopFakes::waitForLine(const QRegularExpression &pattern, std::chrono::milliseconds limit)
{
    QString found;
    waitUntil(
        [&] {
            for (int i = 0; i < m_lines.size(); ++i) {
                if (pattern.match(m_lines[i]).hasMatch()) {
                    // Removing the match means a later wait for the same prefix needs a newly
                    // printed line.
                    found = m_lines.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

PluginDesktop::PluginDesktop(std::unique_ptr<GlobalShortcuts> shortcuts)
{
    auto pair = Messenger::makePair();
    app = std::move(pair.first);
    plugins = std::move(pair.second);
    window.setWindowTitle(QStringLiteral("Corvane"));
    view = new QWidget(&window);
    registrar = std::make_unique<PluginRegistrar>(*plugins, view, QStringLiteral(CORVANE_ASSETS));
    registerNotificationsPlugin(*registrar);
    registerScreenGeometryPlugin(*registrar);
    registerTrayPlugin(*registrar);
    registerWindowManagerPlugin(*registrar);
    // parts() reads app, so it must run after the pair is assigned.
    services = std::make_unique<DesktopPlatformServices>(parts(std::move(shortcuts)));
}

DesktopPlatformParts PluginDesktop::parts(std::unique_ptr<GlobalShortcuts> shortcuts)
{
    DesktopPlatformParts parts;
    parts.windowManager = std::make_unique<WindowManager>(app.get());
    parts.screenGeometry = std::make_unique<ScreenGeometry>(app.get());
    parts.tray = std::make_unique<Tray>(app.get());
    parts.notifications = std::make_unique<Notifications>(app.get());
    parts.shortcuts = std::move(shortcuts);
    return parts;
}

bool PluginDesktop::offerClose()
{
    QCloseEvent event;
    // A true answer means a delegate held the close, and the window is left open.
    if (registrar->offerWindowEvent(&window, &event))
        return false;
    window.close();
    return true;
}

} // namespace corvane::test
