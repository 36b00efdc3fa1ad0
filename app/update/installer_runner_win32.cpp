// The Windows runner: the signer check through PowerShell and the detached
// start live in platform/installer_win32.cpp; this side converts and keeps
// the blocking check off the UI loop.
#include "update/installer_runner.h"

#include "platform/installer_win32.h"

#include <QCoroSignal>
#include <QThread>

#include <atomic>
#include <memory>

namespace corvane {

namespace {

class WindowsInstallerRunner : public InstallerRunner {
public:
    explicit WindowsInstallerRunner(QString organisation) : m_organisation(std::move(organisation)) {}

    QCoro::Task<bool> isSignedByUs(QString path) override
    {
        auto result = std::make_shared<std::atomic<bool>>(false);
        const std::wstring installer = path.toStdWString();
        const std::string organisation = m_organisation.toStdString();
        std::unique_ptr<QThread> worker(QThread::create(
            [result, installer, organisation] { result->store(win32::isSignedBy(installer, organisation)); }));
        QThread *thread = worker.get();
        worker->start();
        co_await qCoro(thread, &QThread::finished);
        co_return result->load();
    }

    QCoro::Task<> launch(QString path) override
    {
        if (!win32::launchInstallerDetached(path.toStdWString()))
            throw InstallerLaunchError("cannot start " + path.toStdString());
        co_return;
    }

private:
    QString m_organisation;
};

} // namespace

std::unique_ptr<InstallerRunner> makeInstallerRunner(QString organisation)
{
    return std::make_unique<WindowsInstallerRunner>(std::move(organisation));
}

} // namespace corvane
