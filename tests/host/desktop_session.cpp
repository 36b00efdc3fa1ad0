#include "desktop_session.h"

#include "support/coro.h"

namespace corvane::test {

DesktopFakes::DesktopFakes(QStringList arguments)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(CORVANE_DESKTOP_FAKES), arguments);
    m_started = m_process.waitForStarted(10'000) && !waitForLine(QStringLiteral("ready")).isEmpty();
}

DesktopFakes::~DesktopFakes()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

void DesktopFakes::command(const QString &line)
{
    m_process.write((line + QLatin1Char('\n')).toUtf8());
}

QString DesktopFakes::waitForLine(const QString &prefix)
{
    QString found;
    waitUntil([&] {
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].startsWith(prefix)) {
                found = m_lines.takeAt(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

} // namespace corvane::test
