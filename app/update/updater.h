#pragma once

// The self-updater: checks the update feed 20 s after start and every 6 hours,
// offers a newer version, downloads its installer with an HTTP client of its
// own (no service headers, no token), checks the installer's signature and
// starts it, then hands over to the installer-launched callback.

#include "update/installer_runner.h"
#include "update/update_feed.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QTemporaryDir;

namespace corvane {

enum class UpdateStatus { idle, checking, upToDate, available, downloading, installing, failed };

// A failure whose message is meant for the user.
struct UpdateException {
    QString message;
};

namespace updateTexts {
inline const QString kCheckFailed = QStringLiteral("Couldn't check for updates. Check your connection and try again.");
inline const QString kDownloadRefused = QStringLiteral("The update couldn't be downloaded. Please try again later.");
inline const QString kDownloadFailed =
    QStringLiteral("The update couldn't be downloaded. Check your connection and try again.");
inline const QString kNotVerified =
    QStringLiteral("The update couldn't be verified, so it wasn't installed. Please try again later.");
} // namespace updateTexts

class Updater : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds firstCheckAfter{20'000};
        std::chrono::milliseconds checkEvery{6 * 60 * 60 * 1000};
        // The whole feed request, body included.
        std::chrono::milliseconds feedTimeout{20'000};
        // From sending the download request to its response head ...
        std::chrono::milliseconds downloadHeadTimeout{30'000};
        // ... then the longest wait for the next piece of the body.
        std::chrono::milliseconds downloadIdleTimeout{60'000};
        // Where the private download folder is made; empty: the system's
        // temporary folder.
        QString temporaryFolder;
        // Null: the platform's runner for the build's signer organisation.
        std::shared_ptr<InstallerRunner> installerRunner;
    };

    Updater(QString currentVersion, std::optional<QUrl> feedUrl, std::function<QCoro::Task<>()> onInstallerLaunched,
            QObject *parent = nullptr);
    Updater(QString currentVersion, std::optional<QUrl> feedUrl, std::function<QCoro::Task<>()> onInstallerLaunched,
            Options options, QObject *parent = nullptr);
    ~Updater() override;

    const QString &currentVersion() const { return m_currentVersion; }
    const std::optional<QUrl> &feedUrl() const { return m_feedUrl; }
    UpdateStatus status() const { return m_status; }
    const std::optional<AppUpdate> &update() const { return m_update; }
    std::optional<double> progress() const { return m_progress; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &dismissedVersion() const { return m_dismissedVersion; }
    bool showBanner() const;
    QNetworkAccessManager *client() const { return m_client; }

    // Arms the first check and the periodic checks (nothing without a feed).
    void start();
    // Reads the feed; only a check the user asked for reports a failure.
    QCoro::Task<> check(bool userAsked = false);
    // Downloads, verifies and starts the installer of the known update.
    QCoro::Task<> install();
    // Puts off the banner of a known update that is not required.
    void dismiss();

    // The folder of the running or last download (empty before any).
    QString downloadFolder() const;

signals:
    void changed();

private:
    void set(UpdateStatus status);
    QCoro::Task<> download(AppUpdate update, QString path);
    bool busy() const;

    QString m_currentVersion;
    std::optional<QUrl> m_feedUrl;
    std::function<QCoro::Task<>()> m_onInstallerLaunched;
    Options m_options;
    QNetworkAccessManager *m_client = nullptr;
    std::shared_ptr<InstallerRunner> m_installerRunner;
    QTimer m_firstCheckTimer;
    QTimer m_checkTimer;
    UpdateStatus m_status = UpdateStatus::idle;
    std::optional<AppUpdate> m_update;
    std::optional<double> m_progress;
    std::optional<QString> m_error;
    std::optional<QString> m_dismissedVersion;
    std::unique_ptr<QTemporaryDir> m_folder;
    bool m_closing = false;
};

} // namespace corvane
