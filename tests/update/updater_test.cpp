// The updater over the dev service's feed and download routes.
#include "update_fixture.h"

#include "screens/settings/update_settings_section.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <string_view>

using namespace corvane;
using namespace corvane::test;

namespace {

// Filters the service's request log by route pattern. The copy it returns does not change as new
// requests arrive.
std::vector<dev::LoggedRequest> requestsTo(const dev::DevService &service, const std::string &route)
{
    std::vector<dev::LoggedRequest> found;
    for (const auto &request : service.requests()) {
        if (request.route == route)
            found.push_back(request);
    }
    return found;
}

// Recursive, and including hidden and system entries, so a leftover installer anywhere under the
// folder is found.
QStringList installersUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.exe")}, QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

using UpdaterTest = UpdateFixture;

TEST_F(UpdaterTest, ChecksByItselfAfterTheFirstDelayAndThenPeriodically)
{
    // The defaults are read from a freshly made Options, since the fixture overrides them.
    EXPECT_EQ(Updater::Options{}.firstCheckAfter, 20s);
    EXPECT_EQ(Updater::Options{}.checkEvery, 6h);

    offer(R"("notes":"Faster sync.")");
    options.firstCheckAfter = 100ms;
    options.checkEvery = 400ms;
    // start only schedules the checks, so right after it no request has reached the service.
    make().start();
    EXPECT_TRUE(service.requests().empty());
    ASSERT_TRUE(waitFor(UpdateStatus::available));
    EXPECT_EQ(updater->update()->version, QStringLiteral("1.0.4"));
    EXPECT_EQ(updater->update()->notes, QStringLiteral("Faster sync."));
    EXPECT_EQ(updater->error(), std::nullopt);
    // Three requests means the first check after 100 ms and at least two periodic ones 400 ms
    // apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(service, "GET /updates/windows.json").size() >= 3; }, 20'000));

    // Its own client: none of the service's headers, no token, no cookies.
    for (const auto &request : requestsTo(service, "GET /updates/windows.json")) {
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
        EXPECT_EQ(request.header("Cookie"), std::nullopt);
        EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    }

    // Without a feed address nothing is scheduled and a check does nothing.
    service.clearRequests();
    // No feed address and no install callback.
    updater = std::make_unique<Updater>(QStringLiteral("1.0.3"), std::nullopt, nullptr, options);
    updater->start();
    await(updater->check(true));
    EXPECT_EQ(updater->status(), UpdateStatus::idle);
    // 600 ms is longer than both the 100 ms first delay and the 400 ms period, so any scheduled
    // check would have shown up.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !service.requests().empty(); }, 600));
}

TEST_F(UpdaterTest, FeedsThatOfferNothingNewerAreUpToDate)
{
    struct Case {
        const char *name;
        std::string feed;
    };
    // Each feed offers nothing usable: not newer, not plain digits and dots, or an http installer
    // address even though the feed itself comes over https.
    const Case cases[] = {
        {"build suffix", R"({"version":"1.0.3+9","url":")" + installerUrl() + "\"}"},
        {"fourth number", R"({"version":"1.0.3.7","url":")" + installerUrl() + "\"}"},
        {"letter v", R"({"version":"v2","url":")" + installerUrl() + "\"}"},
        {"path as version", R"({"version":"../../x","url":")" + installerUrl() + "\"}"},
        {"plain http", R"({"version":"1.0.4","url":"http://127.0.0.1/updates/files/a.exe"})"},
    };
    make();
    UpdateSettingsSection section(updater.get());
    // The same updater serves every case, and each user-asked check replaces the previous result.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.respond("GET /updates/windows.json", dev::Reply::json(200, c.feed));
        await(updater->check(true));
        EXPECT_EQ(updater->status(), UpdateStatus::upToDate);
        EXPECT_EQ(updater->update(), std::nullopt);
        EXPECT_EQ(updateSettingsStatus(*updater), QStringLiteral("You're up to date."));
    }
}

TEST_F(UpdaterTest, AFailedCheckSpeaksOnlyWhenTheUserAsked)
{
    // A feed offering 1.0.4, made huge by white space.
    const auto serveHugeFeed = [&](bool chunked) {
        // 2 MiB of padding takes the feed past the 1 MiB limit. With chunking, no length is
        // announced, so the limit has to hold while the body is being read.
        dev::Reply huge = dev::Reply::json(200, R"({"version":"1.0.4","url":")" + installerUrl() + "\"}");
        huge.padding = 2 * 1024 * 1024;
        huge.chunkBytes = chunked ? 64 * 1024 : 0;
        service.respond("GET /updates/windows.json", huge);
    };
    // Started only to learn an origin and then stopped, so this feed address no longer answers.
    dev::DevService down;
    ASSERT_TRUE(down.start());
    const QUrl downFeed(QString::fromStdString(down.origin() + "/updates/windows.json"));
    down.stop();

    struct Case {
        const char *name;
        std::function<void()> arrange;
        bool serviceDown = false;
    };
    const Case cases[] = {
        {"service down", [] {}, true},
        {"status 500", [&] { service.respond("GET /updates/windows.json", dev::Reply::json(500, "{}")); }},
        {"not an object", [&] { service.respond("GET /updates/windows.json", dev::Reply::json(200, "[1]")); }},
        {"not JSON", [&] { service.respond("GET /updates/windows.json", dev::Reply::json(200, "{\"version\"")); }},
        {"notes as a number", [&] { offer(R"("notes":5)"); }},
        {"past 1 MiB, its length announced", [&] { serveHugeFeed(false); }},
        {"past 1 MiB, its length never said", [&] { serveHugeFeed(true); }},
        {"too slow",
         [&] {
             dev::Reply slow = dev::Reply::json(200, "{}");
             // Ten seconds before the head, against the 1 s feed timeout set for this case below.
             slow.delayBeforeHead = 10s;
             service.respond("GET /updates/windows.json", slow);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Only "too slow" gets the short timeout, so no other case can fail through timing.
        options.feedTimeout = std::string_view(c.name) == "too slow" ? 1s : 10s;
        // Each case runs twice with a fresh updater, so the user-asked pass leaves nothing behind
        // for the automatic one.
        for (const bool userAsked : {true, false}) {
            SCOPED_TRACE(userAsked ? "asked" : "automatic");
            make(c.serviceDown ? downFeed : feedUrl());
            await(updater->check(userAsked));
            EXPECT_EQ(updater->status(), UpdateStatus::failed);
            if (userAsked) {
                // The failure text appears only when the user asked. An automatic failure is
                // silent, though the status is failed either way.
                EXPECT_EQ(updater->error(), updateTexts::kCheckFailed);
                EXPECT_EQ(updateSettingsStatus(*updater), updateTexts::kCheckFailed);
            } else {
                EXPECT_EQ(updater->error(), std::nullopt);
                EXPECT_EQ(updateSettingsStatus(*updater), QStringLiteral("Corvane checks for updates by itself."));
            }
        }
    }

    // With an update known from before, a failing check keeps offering it.
    options.feedTimeout = 10s;
    // A new updater is needed so the 10 s timeout applies. The loop's last one was built with 1 s.
    make();
    knowUpdate();
    service.respond("GET /updates/windows.json", dev::Reply::json(503, "{}"));
    await(updater->check(false));
    // The automatic check leaves the offer and shows no error. The user-asked one below shows the
    // error but still keeps the offer.
    EXPECT_EQ(updater->status(), UpdateStatus::available);
    EXPECT_EQ(updater->error(), std::nullopt);
    await(updater->check(true));
    EXPECT_EQ(updater->status(), UpdateStatus::available);
    EXPECT_EQ(updater->error(), updateTexts::kCheckFailed);
    EXPECT_EQ(updater->update()->version, QStringLiteral("1.0.4"));
}

TEST_F(UpdaterTest, ASignedInstallerIsStartedFromAPrivateFolderWithItsSwitches)
{
    const QByteArray installer = signing->signedByUs();
    ASSERT_FALSE(installer.isEmpty());
    serveInstaller(installer);
    // Files planted where a guessable name would be: a file and a link to a victim.
    const QString victim = temp.file(QStringLiteral("victim.txt"));
    // An empty victim file. The link makes the guessable installer name inside the temporary
    // folder point at it.
    QFile(victim).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(victim, temp.file(QStringLiteral("Corvane-Setup-1.0.4.exe"))));
    // A folder that already has the bare prefix as its name.
    QDir(temp.path()).mkdir(QStringLiteral("Corvane-update-"));

    knowUpdate();
    std::vector<std::optional<double>> progress;
    std::vector<UpdateStatus> statuses;
    // Records the status at each change, and the progress only while downloading.
    QObject::connect(updater.get(), &Updater::changed, [&] {
        statuses.push_back(updater->status());
        if (updater->status() == UpdateStatus::downloading)
            progress.push_back(updater->progress());
    });
    // Completes after the download, the signature check and the start of the installer.
    await(updater->install());

    EXPECT_EQ(updater->status(), UpdateStatus::installing);
    EXPECT_EQ(installerLaunched, 1);
    ASSERT_EQ(runner->started.size(), 1u);
    const QString program = runner->started[0].program;
    EXPECT_EQ(runner->started[0].arguments,
              QStringList({QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
                           QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/RELAUNCH")}));
    // The downloaded file keeps the last segment of the feed's url as its name.
    EXPECT_EQ(QFileInfo(program).fileName(), QStringLiteral("Corvane-Setup-1.0.4.exe"));
    QFile started(program);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    // The started file is byte for byte the one that was served.
    EXPECT_EQ(started.readAll(), installer);

    // The folder is new, inside the temporary folder, and only ours.
    const QString folder = QFileInfo(program).absolutePath();
    // The folder's parent is the temporary folder itself.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
    // A new folder, not the planted one.
    EXPECT_NE(QFileInfo(folder).fileName(), QStringLiteral("Corvane-update-"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // Only the owner may read, write or enter it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    QFile untouched(victim);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    // The victim is still empty, so nothing was written through the planted link.
    EXPECT_TRUE(untouched.readAll().isEmpty());

    // Progress: none until the size is known, then up to the whole.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::nullopt);
    EXPECT_EQ(progress.back(), 1.0);
    // Installing is the last status the updater announced.
    EXPECT_EQ(statuses.back(), UpdateStatus::installing);

    // While installing, neither a check nor another install changes anything.
    service.clearRequests();
    // Neither call reached the service while installing.
    await(updater->check(true));
    await(updater->install());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(updater->status(), UpdateStatus::installing);
}

// Qt's temporary path is empty when TMPDIR names a missing folder: the
// download goes to the system's temporary folder, never the current one.
TEST_F(UpdaterTest, ATemporaryFolderThatIsMissingFallsBackToTheSystemsOwn)
{
    serveInstaller(signing->signedByUs());
    options.temporaryFolder.clear();
    const QByteArray tmpdir = qgetenv("TMPDIR");
    // Tells an unset TMPDIR apart from an empty one, so it is restored exactly.
    const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
    const QString current = QDir::currentPath();
    qputenv("TMPDIR", QFile::encodeName(temp.file(QStringLiteral("missing"))));
    ASSERT_TRUE(QDir::setCurrent(temp.path()));
    knowUpdate();
    await(updater->install());
    // Resolved before the current directory is restored, because a relative path resolves against
    // it.
    const QString folder = QFileInfo(updater->downloadFolder()).absoluteFilePath();
    QDir::setCurrent(current);
    if (hadTmpdir)
        qputenv("TMPDIR", tmpdir);
    else
        qunsetenv("TMPDIR");

    EXPECT_EQ(updater->status(), UpdateStatus::installing);
    // The folder's parent is the system's /tmp.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QStringLiteral("/tmp"));
    // Hidden entries count too. Nothing at all was written into the current directory.
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // The installer's folder outlives a real launch; here nothing runs from it.
    if (folder.startsWith(QStringLiteral("/tmp/Corvane-update-")))
        QDir(folder).removeRecursively();
}

TEST_F(UpdaterTest, ProgressIsNoneWhileTheSizeIsUnknown)
{
    const QByteArray installer = signing->signedByUs();
    ASSERT_FALSE(installer.isEmpty());
    struct Case {
        const char *name;
        bool declareLength;
        std::string size;
        bool expectPercent;
    };
    // The size comes from the Content-Length header, from a numeric size in the feed, or not at
    // all. A size given as text is dropped by the feed, so it counts as no size.
    const Case cases[] = {
        {"content length", true, "", true},
        {"size from the feed", false, R"("size":)" + std::to_string(installer.size()), true},
        {"size as text", false, R"("size":")" + std::to_string(installer.size()) + "\"", false},
        {"no size", false, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dev::Reply reply = dev::Reply::json(200, installer.toStdString());
        reply.contentType = "application/octet-stream";
        // Small chunks with pauses spread the body over several reads, so values between 0 and 1
        // can be seen.
        reply.chunkBytes = 512;
        reply.pauseBetweenChunks = 50ms;
        reply.declareLength = c.declareLength;
        service.respond("GET /updates/files/{name}", reply);
        // A fresh updater per case. knowUpdate puts the case's size member into the feed.
        make();
        knowUpdate(c.size);
        std::vector<std::optional<double>> seen;
        QObject::connect(updater.get(), &Updater::changed, [&] {
            if (updater->status() == UpdateStatus::downloading)
                seen.push_back(updater->progress());
        });
        await(updater->install());
        EXPECT_EQ(updater->status(), UpdateStatus::installing);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), std::nullopt);
        if (c.expectPercent) {
            EXPECT_EQ(seen.back(), 1.0);
            // At least one value lies strictly between 0 and 1.
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](auto p) { return p && *p > 0 && *p < 1; }));
        } else {
            // While the size is unknown, every value seen is none.
            EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](auto p) { return !p.has_value(); }));
        }
    }
}

TEST_F(UpdaterTest, AFailedInstallationKeepsTheOfferWithItsReason)
{
    const QByteArray ours = signing->signedByUs();
    // The same CN, but an O that only begins with the required organisation.
    const QByteArray theirs = signing->signedPe(QStringLiteral("/CN=Corvane Studio Ltd/O=Corvane Studio Ltd Evil"));
    ASSERT_FALSE(ours.isEmpty());
    ASSERT_FALSE(theirs.isEmpty());
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString error;
        // Whether the signature passed, so that the starter callback was reached once.
        bool verified = false;
        // The time limits of the case: short only where the service is made slow.
        std::chrono::milliseconds limit = 10s;
    };
    const auto serve = [&](dev::Reply reply) {
        reply.contentType = "application/octet-stream";
        service.respond("GET /updates/files/{name}", reply);
    };
    const Case cases[] = {
        {"not found", [&] { serve(dev::Reply::json(404, "{}")); }, updateTexts::kDownloadRefused},
        {"another signer", [&] { serveInstaller(theirs); }, updateTexts::kNotVerified},
        {"not signed", [&] { serveInstaller(tinyPe()); }, updateTexts::kNotVerified},
        {"head too late",
         [&] {
             dev::Reply late = dev::Reply::json(200, ours.toStdString());
             // A 10 s wait for the head, against this case's 1 s limit.
             late.delayBeforeHead = 10s;
             serve(late);
         },
         updateTexts::kDownloadFailed, false, 1s},
        {"body stalls",
         [&] {
             dev::Reply stalls = dev::Reply::json(200, ours.toStdString());
             stalls.chunkBytes = 256;
             // A 10 s pause between chunks, against the 1 s idle limit.
             stalls.pauseBetweenChunks = 10s;
             serve(stalls);
         },
         updateTexts::kDownloadFailed, false, 1s},
        {"connection cut",
         [&] {
             dev::Reply cut = dev::Reply::json(200, ours.toStdString());
             cut.chunkBytes = 256;
             // The full length is announced, but the connection closes after one 256-byte chunk,
             // so the body ends short.
             cut.declareLength = true;
             cut.closeAfterChunks = 1;
             serve(cut);
         },
         updateTexts::kDownloadFailed},
        {"cannot start",
         [&] {
             serveInstaller(ours);
             // Verification passes but the start reports failure. This is the only case with
             // verified set.
             runner->startSucceeds = false;
         },
         updateTexts::kDownloadFailed, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The runner is shared by every case in this test, so what the last case recorded is
        // cleared.
        runner->startSucceeds = true;
        runner->started.clear();
        runner->checked.clear();
        c.arrange();
        // Set before make(), because the Updater takes the options when it is built.
        options.downloadHeadTimeout = c.limit;
        options.downloadIdleTimeout = c.limit;
        make();
        knowUpdate();
        await(updater->install());
        // The offer stays, with the failure's reason as the error and no progress.
        EXPECT_EQ(updater->status(), UpdateStatus::available);
        EXPECT_EQ(updater->error(), c.error);
        EXPECT_EQ(updater->progress(), std::nullopt);
        EXPECT_EQ(installerLaunched, 0);
        EXPECT_EQ(runner->started.size(), c.verified ? 1u : 0u);
        // The file that failed is gone.
        EXPECT_EQ(installersUnder(temp.path()), QStringList());
        EXPECT_EQ(updateSettingsStatus(*updater), QStringLiteral("Version 1.0.4 is available."));
    }
}

TEST_F(UpdaterTest, TheDownloadFollowsRedirectsOnTheSameHostAndJudgesTheFinalAnswer)
{
    const QByteArray installer = signing->signedByUs();
    ASSERT_FALSE(installer.isEmpty());
    // Each of the five redirect codes gets its own round.
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        // Each round resets the service and adds its routes again.
        service.reset();
        serveInstaller(installer);
        dev::Reply moved = dev::Reply::empty(status);
        moved.headers = {{"Location", installerUrl("Corvane-Setup-1.0.4-mirror.exe")}};
        // A fault with a count of 1 answers the files route once with the redirect, ahead of the
        // installer set by serveInstaller.
        service.fault("GET /updates/files/{name}", 1, moved);
        make();
        knowUpdate();
        await(updater->install());
        EXPECT_EQ(updater->status(), UpdateStatus::installing);
        EXPECT_EQ(updater->error(), std::nullopt);
        ASSERT_EQ(runner->started.size(), 1u);
        QFile started(runner->started[0].program);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly));
        EXPECT_EQ(started.readAll(), installer);
        const auto fetched = requestsTo(service, "GET /updates/files/{name}");
        ASSERT_FALSE(fetched.empty());
        // The last request went to the mirror name, so the redirect was followed.
        EXPECT_EQ(fetched.back().path, "/updates/files/Corvane-Setup-1.0.4-mirror.exe");
        // Cleared so the next round's single start is counted alone.
        runner->started.clear();
    }

    // The final answer is judged: a redirect to a refusal is refused.
    service.reset();
    dev::Reply moved = dev::Reply::empty(302);
    moved.headers = {{"Location", installerUrl("gone.exe")}};
    service.fault("GET /updates/files/{name}", 1, moved);
    // After the redirect, the route answers 404, which gives the refusal text.
    service.respond("GET /updates/files/{name}", dev::Reply::json(404, "{}"));
    make();
    knowUpdate();
    await(updater->install());
    EXPECT_EQ(updater->status(), UpdateStatus::available);
    EXPECT_EQ(updater->error(), updateTexts::kDownloadRefused);

    // A redirect from https to plain http is still not followed.
    dev::DevService plain;
    ASSERT_TRUE(plain.start());
    plain.respond("GET /updates/files/{name}", dev::Reply::json(200, installer.toStdString()));
    service.reset();
    moved.headers = {{"Location", plain.origin() + "/updates/files/Corvane-Setup-1.0.4.exe"}};
    // respond instead of fault, so every request to the files route is answered with the redirect.
    service.respond("GET /updates/files/{name}", moved);
    make();
    knowUpdate();
    await(updater->install());
    EXPECT_EQ(updater->status(), UpdateStatus::available);
    EXPECT_EQ(updater->error(), updateTexts::kDownloadRefused);
    // The plain service never received a request.
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(runner->started.empty());
}

TEST_F(UpdaterTest, ACheckFinishingDuringTheDownloadLeavesItsStatusAlone)
{
    const QByteArray installer = signing->signedByUs();
    ASSERT_FALSE(installer.isEmpty());
    make();
    knowUpdate();
    // The feed answers after 200 ms and the download after 800 ms, so the check ends while the
    // download is still waiting.
    dev::Reply slowFeed = dev::Reply::json(200, R"({"version":"1.0.5","url":")" + installerUrl() + "\"}");
    slowFeed.delayBeforeHead = 200ms;
    service.respond("GET /updates/windows.json", slowFeed);
    dev::Reply slowDownload = dev::Reply::json(200, installer.toStdString());
    slowDownload.contentType = "application/octet-stream";
    slowDownload.delayBeforeHead = 800ms;
    service.respond("GET /updates/files/{name}", slowDownload);

    // Neither task is awaited yet. Each runs until its first suspension, so the status can be read
    // straight away.
    auto checking = updater->check(false);
    ASSERT_EQ(updater->status(), UpdateStatus::checking);
    auto installing = updater->install();
    ASSERT_EQ(updater->status(), UpdateStatus::downloading);
    // The check ends during the download: the status stays downloading and the update stays 1.0.4,
    // although the feed now offers 1.0.5.
    await(std::move(checking));
    EXPECT_EQ(updater->status(), UpdateStatus::downloading);
    EXPECT_EQ(updater->update()->version, QStringLiteral("1.0.4"));
    await(std::move(installing));
    EXPECT_EQ(updater->status(), UpdateStatus::installing);
    ASSERT_EQ(runner->started.size(), 1u);
    // The installer started is the 1.0.4 one that the download began with.
    EXPECT_EQ(QFileInfo(runner->started[0].program).fileName(), QStringLiteral("Corvane-Setup-1.0.4.exe"));
}

} // namespace
