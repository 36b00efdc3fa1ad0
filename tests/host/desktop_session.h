#pragma once

// Tests that need the desktop: an X server (Xvfb) and a private session bus,
// which desktop_session.sh provides. Elsewhere they skip; in CI a missing
// session fails instead of hiding behind a skip.

#include "desktop/desktop_platform_services.h"
#include "engine.h"
#include "messenger.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

namespace corvane::test {

class DesktopSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("CORVANE_DESKTOP_SESSION"))
            GTEST_SKIP() << "needs the X server and session bus of desktop_session.sh";
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            FAIL() << "the desktop session has no X server or no session bus";
    }
};

// The tests' own desktop services on the session bus (fakes/desktop_fakes.cpp).
class DesktopFakes {
public:
    explicit DesktopFakes(QStringList arguments);
    ~DesktopFakes();
    bool started() const { return m_started; }
    void command(const QString &line);
    // The shell's read of the tray: the tooltip and the menu it holds, or an
    // "error ..." text for either when the read failed.
    std::pair<QString, QString> readTray();
    // Waits for a line starting with `prefix` and returns it (empty on time-out).
    QString waitForLine(const QString &prefix, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits for a line that `pattern` matches and returns it (empty on time-out).
    QString waitForLine(const QRegularExpression &pattern, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    QProcess m_process;
    QStringList m_lines;
    bool m_started = false;
};

// A window, the real plug-ins on one side of a messenger pair and the
// desktop services on the other.
struct PluginDesktop {
    explicit PluginDesktop(std::unique_ptr<GlobalShortcuts> shortcuts = nullptr);
    // Parts over this desktop's messenger.
    DesktopPlatformParts parts(std::unique_ptr<GlobalShortcuts> shortcuts = nullptr);
    // The window closes through the engine's delegates first, as in the host;
    // false when a delegate held the close.
    bool offerClose();

    std::unique_ptr<Messenger> app;
    std::unique_ptr<Messenger> plugins;
    QWidget window;
    QWidget *view;
    std::unique_ptr<PluginRegistrar> registrar;
    std::unique_ptr<DesktopPlatformServices> services;
};

} // namespace corvane::test
