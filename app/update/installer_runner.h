#pragma once

// Checks that a downloaded installer carries our maker's signature and starts
// it. The updater reaches the platform only through this interface, so tests
// put their own in its place.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace corvane {

// The switches an installer is started with, in order.
QStringList installerSwitches();

// The installer could not be started.
class InstallerLaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InstallerRunner {
public:
    virtual ~InstallerRunner() = default;
    // True only when the file's signature is valid and its signer's
    // organisation is exactly the expected one.
    virtual QCoro::Task<bool> isSignedByUs(QString path) = 0;
    // Starts the installer detached with installerSwitches(); throws
    // InstallerLaunchError when it cannot be started.
    virtual QCoro::Task<> launch(QString path) = 0;
};

// The platform's runner, expecting `organisation` as the signer.
std::unique_ptr<InstallerRunner> makeInstallerRunner(QString organisation);

} // namespace corvane
