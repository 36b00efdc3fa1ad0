#pragma once

// A D-Bus daemon of the test's own, ended with the object: a bus on which
// nothing else runs.

#include "support/coro.h"

#include <QProcess>

namespace corvane::test {

class PrivateBus {
public:
    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10'000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }

    // Starts the daemon and returns its address; empty when it did not start.
    QByteArray start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10'000) || !waitUntil([&] { return m_daemon.canReadLine(); }))
            return {};
        return m_daemon.readLine().trimmed();
    }

private:
    QProcess m_daemon;
};

} // namespace corvane::test
