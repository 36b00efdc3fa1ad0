/*
 * Test fixture for the Updater. Every test gets an HTTPS dev service whose certificate is added to
 * Qt's process-wide default TLS configuration until TearDown puts the saved default back. Options
 * use long check intervals, ten-second timeouts, a per-test temporary folder and a
 * RecordingRunner. That runner verifies signatures with a real OsslsigncodeRunner against the
 * suite's authority, but replaces the process start with a callback that records the program and
 * arguments. Helpers set the feed and installer routes, build an Updater and bring it to a known
 * 1.0.4 offer; TearDown destroys the updater before stopping the service.
 */
#pragma once

// An Updater over the HTTPS dev service, whose certificate the test trusts,
// with short injected durations and the Linux signer check against the test's
// own authority. Installers are "started" by a recorder.

#include "update/installer_runner_linux.h"
#include "update/updater.h"

#include "devservice/dev_service.h"
#include "signing_fixture.h"
#include "support/coro.h"
#include "support/temp_dir.h"
#include "utils/qstring_print.h"

#include <QCoroTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvane::test {

using namespace std::chrono_literals;

// Wraps a runner: records the installers started, and can hold the start
// until released.
class RecordingRunner : public InstallerRunner {
public:
    // The real runner is given the fixed verifier path and a starter callback. The callback
    // records each start and returns startSucceeds, so a test can make the start fail without a
    // real process.
    explicit RecordingRunner(QString caFile)
        : m_check(QString::fromLatin1(kOrganisation), std::move(caFile), QString::fromLatin1(kOsslsigncodePath),
                  [this](const QString &program, const QStringList &arguments) {
                      started.push_back({program, arguments});
                      return startSucceeds;
                  })
    {
        // Single-shot, so once a held launch is released it resumes exactly once.
        gate.setSingleShot(true);
    }

    // Every path is recorded before verification, including those that fail.
    QCoro::Task<bool> isSignedByUs(QString path) override
    {
        checked.push_back(path);
        co_return co_await m_check.isSignedByUs(path);
    }
    QCoro::Task<> launch(QString path) override
    {
        // A held launch waits on the gate's timeout. Restarting the gate with zero delay fires it
        // at once and lets launch go on.
        if (holdLaunch) {
            // Held until the test restarts the gate with no delay.
            gate.start(std::chrono::hours(1));
            co_await &gate;
        }
        // The real runner's launch, whose start goes through the recording callback.
        co_await m_check.launch(path);
    }

    struct Start {
        QString program;
        QStringList arguments;
    };
    std::vector<Start> started;
    std::vector<QString> checked;
    // Tests that set this to false reset it themselves for the next case.
    bool startSucceeds = true;
    bool holdLaunch = false;
    QTimer gate;

private:
    OsslsigncodeRunner m_check;
};

class UpdateFixture : public ::testing::Test {
protected:
    // One Signing per suite, shared by every test, because it runs openssl to build the authority.
    static void SetUpTestSuite() { signing = new Signing; }
    static void TearDownTestSuite()
    {
        delete signing;
        signing = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure here keeps gtest from running the test body.
        ASSERT_TRUE(signing->ready());
        ASSERT_TRUE(service.start());
        // Saves the current default so TearDown can restore it, then adds the dev service's
        // certificate to a copy. New Qt connections take up the default configuration.
        m_tls = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusted = m_tls;
        trusted.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(service.certificatePem())));
        QSslConfiguration::setDefaultConfiguration(trusted);
        // A fresh runner for every test. It is shared because the options hold it as well as the
        // fixture.
        runner = std::make_shared<RecordingRunner>(signing->caFile());
        // Long enough that no automatic check fires during a test unless that test shortens them.
        options.firstCheckAfter = 1h;
        options.checkEvery = 2h;
        options.feedTimeout = 10s;
        options.downloadHeadTimeout = 10s;
        options.downloadIdleTimeout = 10s;
        options.temporaryFolder = temp.path();
        options.installerRunner = runner;
    }

    void TearDown() override
    {
        // The updater is destroyed first, so it no longer uses the service or the runner when
        // these go away.
        updater.reset();
        service.stop();
        QSslConfiguration::setDefaultConfiguration(m_tls);
    }

    QUrl feedUrl() const { return QUrl(QString::fromStdString(service.origin() + "/updates/windows.json")); }
    std::string installerUrl(const std::string &name = "Corvane-Setup-1.0.4.exe") const
    {
        return service.origin() + "/updates/files/" + name;
    }

    // The feed offers 1.0.4 with `extra` members ("\"notes\":\"...\"", ...).
    void offer(const std::string &extra = {}, const std::string &version = "1.0.4")
    {
        // The JSON is built by concatenation: extra is inserted as it stands, so it must be valid
        // members, and url is always the default installer name.
        service.respond("GET /updates/windows.json",
                        dev::Reply::json(200, R"({"version":")" + version + R"(","url":")" + installerUrl() + "\"" +
                                                  (extra.empty() ? "" : "," + extra) + "}"));
    }
    void serveInstaller(const QByteArray &file)
    {
        // Reply::json only carries the bytes here. The content type is replaced with a binary one.
        dev::Reply reply = dev::Reply::json(200, file.toStdString());
        reply.contentType = "application/octet-stream";
        // The {name} pattern answers every file name, so redirects to other names are served by
        // the same route.
        service.respond("GET /updates/files/{name}", reply);
    }

    // Replaces any earlier updater. With no feed given, the service's own feed is used. The
    // callback only counts the calls the Updater makes to it.
    Updater &make(std::optional<QUrl> feed = std::nullopt, QString version = QStringLiteral("1.0.3"))
    {
        updater = std::make_unique<Updater>(
            version, feed ? feed : feedUrl(),
            [this]() -> QCoro::Task<> {
                ++installerLaunched;
                co_return;
            },
            options);
        return *updater;
    }

    bool waitFor(UpdateStatus status)
    {
        // Processes events while polling, for up to 20 s.
        return QTest::qWaitFor([&] { return updater->status() == status; }, 20'000);
    }

    // Makes the updater know 1.0.4 through a check.
    void knowUpdate(const std::string &extra = {})
    {
        // Offers 1.0.4, builds an updater only if there is none and runs a user-asked check. The
        // ASSERT returns only from this helper, not from the calling test.
        offer(extra);
        if (!updater)
            make();
        await(updater->check(true));
        ASSERT_EQ(updater->status(), UpdateStatus::available);
    }

    static Signing *signing;
    // Served over HTTPS, matching the certificate trusted in SetUp.
    dev::DevService service{dev::DevService::Options{.https = true}};
    TempDir temp;
    std::shared_ptr<RecordingRunner> runner;
    Updater::Options options;
    std::unique_ptr<Updater> updater;
    int installerLaunched = 0;

private:
    // The default TLS configuration that SetUp found, restored in TearDown.
    QSslConfiguration m_tls;
};

inline Signing *UpdateFixture::signing = nullptr;

} // namespace corvane::test
