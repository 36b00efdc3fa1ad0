// The update banner and the updates section of the settings over a real
// updater, the whole road from the banner's "Update now" to the process's
// end, and pictures of the banner's states.
#include "update_fixture.h"

#include "desktop/desktop_platform_services.h"
#include "platform/preferences.h"
#include "platform/screen_geometry.h"
#include "platform/tray.h"
#include "platform/window_manager.h"
#include "screens/settings/update_settings_section.h"
#include "screens/shell/startup_routine.h"
#include "screens/shell/update_banner.h"
#include "state/auth_provider.h"
#include "state/token_store.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/modal_host.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::test;

namespace {

class BannerTest : public UpdateFixture {
protected:
    // Runs once for the suite after the fixture's own setup: it sets the assets folder and applies
    // the app theme, so every widget and screenshot below is drawn in that theme.
    static void SetUpTestSuite()
    {
        UpdateFixture::SetUpTestSuite();
        setAssetsDir(QStringLiteral(CORVANE_TEST_ASSETS_DIR));
        applyAppTheme(*qApp, buildAppTheme());
    }

    // A window with the banner above a page, as the root view places it.
    UpdateBanner *showBanner(QSize size = QSize(1280, 160))
    {
        // Each call replaces the window, which destroys the previous one with its banner. The
        // layout, the banner, the page and the ModalHost are all children of the window, so they
        // go with it, and the ModalHost gives dialogs such as What's new a place to open.
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("window"));
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *banner = new UpdateBanner(updater.get(), window.get());
        column->addWidget(banner);
        auto *page = new QLabel(QStringLiteral("Page"), window.get());
        page->setAlignment(Qt::AlignCenter);
        column->addWidget(page, 1);
        new ModalHost(window.get());
        window->resize(size);
        window->show();
        return banner;
    }

    // Looks up a widget by object name anywhere under the window and returns null when there is
    // none. shows() is false both for a missing widget and for a hidden one.
    template <typename T> T *child(const char *name) const { return window->findChild<T *>(QString::fromLatin1(name)); }
    bool shows(const char *name) const
    {
        QWidget *widget = child<QWidget>(name);
        return widget && widget->isVisibleTo(window.get());
    }
    QString text(const char *name) const { return child<QLabel>(name)->text(); }

    // Pending events are handled first, so layout and painting are done before the grab. Images go
    // to the folder named in CORVANE_SCREENSHOT_DIR when it is set, and to the fixture's temporary
    // folder otherwise. The folder is created if needed, a failed save fails the test, and the
    // pixel at (4, 4) must be the band's ink colour.
    void save(const QString &name)
    {
        QCoreApplication::processEvents();
        const QByteArray chosen = qgetenv("CORVANE_SCREENSHOT_DIR");
        const QString folder = chosen.isEmpty() ? temp.path() : QString::fromLocal8Bit(chosen);
        QDir().mkpath(folder);
        const QImage image = window->grab().toImage();
        ASSERT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
        // The band is ink.
        EXPECT_EQ(QColor(image.pixel(4, 4)), QColor(0x0F, 0x17, 0x2A)) << name.toStdString();
    }

    // Owns the whole widget tree of the current test; resetting it destroys the banner together
    // with everything showBanner placed.
    std::unique_ptr<QWidget> window;
};

TEST_F(BannerTest, OffersAnUpdateUntilPutOffAndShowsTheInstallationItStarts)
{
    // The banner stays hidden until the updater knows of an update.
    make();
    UpdateBanner *banner = showBanner();
    EXPECT_FALSE(banner->isVisibleTo(window.get()));

    // The feed entry carries notes, so What's new is offered; the 1.0.5 offer below has none, and
    // the button is hidden there.
    knowUpdate(R"("notes":"Faster sync.")");
    ASSERT_TRUE(banner->isVisibleTo(window.get()));
    EXPECT_EQ(text("updateBannerMessage"), QStringLiteral("Corvane 1.0.4 is available."));
    EXPECT_TRUE(shows("updateWhatsNew"));
    EXPECT_TRUE(shows("updateLater"));
    EXPECT_TRUE(shows("updateNow"));
    EXPECT_FALSE(shows("updateBannerError"));
    EXPECT_FALSE(shows("updateBannerProgress"));

    // "Later" hides the band for this version; a newer one shows it again.
    child<QPushButton>("updateLater")->click();
    EXPECT_FALSE(banner->isVisibleTo(window.get()));
    // Dismissing 1.0.4 does not cover 1.0.5, so a check that finds the newer version shows the
    // band again.
    offer({}, "1.0.5");
    await(updater->check(false));
    ASSERT_TRUE(banner->isVisibleTo(window.get()));
    EXPECT_EQ(text("updateBannerMessage"), QStringLiteral("Corvane 1.0.5 is available."));
    EXPECT_FALSE(shows("updateWhatsNew"));
    child<QPushButton>("updateLater")->click();
    EXPECT_FALSE(banner->isVisibleTo(window.get()));

    // "Update now" in the settings brings the band back for the download and the installation.
    const QByteArray installer = signing->signedByUs();
    dev::Reply held = dev::Reply::json(200, installer.toStdString());
    held.contentType = "application/octet-stream";
    held.chunkBytes = installer.size() / 2;
    held.pauseBetweenChunks = 400ms;
    held.declareLength = true;
    service.respond("GET /updates/files/{name}", held);
    runner->holdLaunch = true;
    // The section shares the banner's updater, so its Install button brings back the band that
    // "Later" hid for 1.0.5, and the section hides its own button while the download runs.
    UpdateSettingsSection section(updater.get());
    QPushButton *install = section.findChild<QPushButton *>(QStringLiteral("updateInstall"));
    ASSERT_TRUE(install && install->isVisibleTo(&section));
    install->click();
    ASSERT_EQ(updater->status(), UpdateStatus::downloading);
    EXPECT_TRUE(banner->isVisibleTo(window.get()));
    EXPECT_EQ(text("updateBannerMessage"), QStringLiteral("Downloading Corvane 1.0.5…"));
    EXPECT_FALSE(shows("updateNow"));
    EXPECT_TRUE(shows("updateBannerProgress"));
    EXPECT_FALSE(install->isVisibleTo(&section));
    // Progress 0.5 appears as "50%" in the message and as 500 on the progress bar, so the bar's
    // scale is 1000 for a whole download.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->progress() == 0.5; }, 10'000));
    EXPECT_EQ(text("updateBannerMessage"), QStringLiteral("Downloading Corvane 1.0.5… 50%"));
    EXPECT_EQ(child<QProgressBar>("updateBannerProgress")->value(), 500);
    ASSERT_TRUE(waitFor(UpdateStatus::installing));
    EXPECT_TRUE(banner->isVisibleTo(window.get()));
    EXPECT_EQ(text("updateBannerMessage"), QStringLiteral("Installing the update. Corvane will reopen in a moment."));
    EXPECT_FALSE(shows("updateNow"));
    EXPECT_FALSE(shows("updateBannerProgress"));
    // Starting the gate releases the held launch, and the wait ends when the fixture has counted
    // one installer launch.
    runner->gate.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return installerLaunched == 1; }, 10'000));
}

TEST_F(BannerTest, ARequiredUpdateCannotBePutOff)
{
    make();
    UpdateBanner *banner = showBanner();
    // minimum_version 1.0.4 makes the offered update required: "Later" and What's new are hidden,
    // and dismiss() records no version and leaves the band shown.
    knowUpdate(R"("minimum_version":"1.0.4")");
    ASSERT_TRUE(banner->isVisibleTo(window.get()));
    EXPECT_EQ(text("updateBannerMessage"),
              QStringLiteral("This version of Corvane is no longer supported. Update to 1.0.4 to keep syncing."));
    EXPECT_FALSE(shows("updateLater"));
    EXPECT_FALSE(shows("updateWhatsNew"));
    EXPECT_TRUE(shows("updateNow"));
    updater->dismiss();
    EXPECT_EQ(updater->dismissedVersion(), std::nullopt);
    EXPECT_TRUE(banner->isVisibleTo(window.get()));
}

TEST_F(BannerTest, AFailedInstallationOffersTheUpdateAgainWithTheReason)
{
    // The installer file answers 404, so installing fails and the updater goes back to available.
    // The band then offers the update again with kDownloadRefused as its error, and the settings
    // section shows the version as available with its Install button.
    service.respond("GET /updates/files/{name}", dev::Reply::json(404, "{}"));
    make();
    UpdateBanner *banner = showBanner();
    UpdateSettingsSection section(updater.get());
    knowUpdate();
    child<QPushButton>("updateNow")->click();
    ASSERT_TRUE(waitFor(UpdateStatus::available));
    ASSERT_TRUE(banner->isVisibleTo(window.get()));
    EXPECT_EQ(text("updateBannerMessage"), QStringLiteral("Corvane 1.0.4 is available."));
    EXPECT_TRUE(shows("updateBannerError"));
    EXPECT_EQ(text("updateBannerError"), updateTexts::kDownloadRefused);
    EXPECT_TRUE(shows("updateNow"));
    EXPECT_EQ(section.findChild<QLabel *>(QStringLiteral("updateStatusLine"))->text(),
              QStringLiteral("Version 1.0.4 is available."));
    EXPECT_TRUE(section.findChild<QPushButton *>(QStringLiteral("updateInstall"))->isVisibleTo(&section));
}

// At the narrow width a reason wraps to three lines beside the buttons: the
// band grows to show it whole and fills its place, with no gap above or below.
TEST_F(BannerTest, AReasonOfSeveralLinesShowsWholeOnTheBand)
{
    // Each case arranges a different failure before make(): a tiny PE file served as the installer
    // gives kNotVerified, and a temporary folder that does not exist gives kDownloadFailed.
    const struct {
        const char *name;
        std::function<void()> arrange;
        QString error;
    } cases[] = {
        {"not verified", [&] { serveInstaller(tinyPe()); }, updateTexts::kNotVerified},
        {"download failed", [&] { options.temporaryFolder = temp.file(QStringLiteral("missing/folder")); },
         updateTexts::kDownloadFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        make();
        // A width of 560 makes the error wrap, and a height of 820 leaves the band room to grow.
        UpdateBanner *banner = showBanner(QSize(560, 820));
        knowUpdate(R"("notes":"Faster sync.")");
        // install() is awaited, so the failure is settled before anything is measured or saved.
        await(updater->install());
        ASSERT_EQ(text("updateBannerError"), c.error);
        save(QStringLiteral("update_banner_failed_narrow_") +
             QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));

        auto *error = child<QLabel>("updateBannerError");
        // heightForWidth is the height the label needs to show all of its text at its current
        // width; the case must need at least three lines, and the label must be given at least
        // that much height.
        const int whole = error->heightForWidth(error->width());
        EXPECT_GE(whole, 3 * error->fontMetrics().lineSpacing()) << "the case wraps to three lines";
        EXPECT_GE(error->height(), whole);
        // The error's rectangle, mapped into the banner's coordinates, must lie inside the banner,
        // so no part of the reason is clipped.
        const QRect shown(error->mapTo(banner, QPoint(0, 0)), error->size());
        EXPECT_TRUE(banner->rect().contains(shown)) << shown.y() << "+" << shown.height() << " in " << banner->height();
        EXPECT_EQ(banner->geometry().top(), 0);
        const QImage image = window->grab().toImage();
        const QColor ink(0x0F, 0x17, 0x2A);
        // The window's top row and the banner's bottom row are both ink, so the band starts at the
        // top and fills down to its own bottom edge.
        EXPECT_EQ(QColor(image.pixel(4, 0)), ink);
        EXPECT_EQ(QColor(image.pixel(4, banner->geometry().bottom())), ink);
        // The window goes before the updater because the banner was built with the updater's raw
        // pointer. The temporary folder is reset so the next case starts from the working folder.
        window.reset();
        updater.reset();
        options.temporaryFolder = temp.path();
    }
}

TEST_F(BannerTest, WhatsNewShowsTheNotesUntilClosed)
{
    make();
    // The window is 500 pixels tall so the What's new dialog has room to open inside it.
    showBanner(QSize(1280, 500));
    knowUpdate(R"("notes":"Faster sync.\nFewer clicks.")");
    child<QPushButton>("updateWhatsNew")->click();
    ModalDialog *dialog = nullptr;
    // The dialog may not exist straight after the click, so the test polls for it for up to five
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = child<ModalDialog>("whatsNewDialog")) != nullptr; }, 5000));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("whatsNewTitle"))->text(),
              QStringLiteral("What's new in 1.0.4"));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("whatsNewNotes"))->text(),
              QStringLiteral("Faster sync.\nFewer clicks."));
    save(QStringLiteral("update_whats_new"));
    dialog->findChild<QPushButton *>(QStringLiteral("whatsNewClose"))->click();
    // After Close, the dialog may either be gone or still present but no longer shown; the test
    // accepts both.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !child<ModalDialog>("whatsNewDialog") || !dialog->isShown(); }, 5000));
}

TEST_F(BannerTest, TheSettingsSectionFollowsTheUpdater)
{
    // Found above the section; nothing at all without an updater.
    QWidget none;
    // With no updater provided on any ancestor, the section hides even its current version label.
    QWidget *empty = createUpdateSettingsSection(&none);
    EXPECT_FALSE(empty->findChild<QLabel *>(QStringLiteral("updateCurrentVersion"))->isVisibleTo(empty));

    make(std::nullopt, QStringLiteral("1.0.3"));
    QWidget above;
    // provideUpdater on an ancestor lets createUpdateSettingsSection find the updater from the
    // holder that sits below it.
    provideUpdater(&above, updater.get());
    auto *holder = new QWidget(&above);
    QWidget *section = createUpdateSettingsSection(holder);
    const auto status = [&] { return section->findChild<QLabel *>(QStringLiteral("updateStatusLine"))->text(); };
    QPushButton *check = section->findChild<QPushButton *>(QStringLiteral("updateCheck"));
    QPushButton *install = section->findChild<QPushButton *>(QStringLiteral("updateInstall"));
    EXPECT_EQ(section->findChild<QLabel *>(QStringLiteral("updateCurrentVersion"))->text(),
              QStringLiteral("Corvane 1.0.3"));
    EXPECT_EQ(status(), QStringLiteral("Corvane checks for updates by itself."));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_FALSE(install->isVisibleTo(section));

    // A section made on a page not yet placed finds the updater once it is shown there.
    QWidget page;
    // The cast is needed because createUpdateSettingsSection returns a QWidget. The page has no
    // provider above it until it is reparented under "above" and shown; after that the section
    // reports the updater.
    auto *late = static_cast<UpdateSettingsSection *>(createUpdateSettingsSection(&page));
    EXPECT_EQ(late->updater(), nullptr);
    page.setParent(&above);
    above.show();
    EXPECT_EQ(late->updater(), updater.get());

    // The feed answers with the running version after a 200 ms delay, so the test can see the
    // checking text and the disabled button before the result is up to date.
    dev::Reply slow = dev::Reply::json(200, R"({"version":"1.0.3","url":")" + installerUrl() + "\"}");
    slow.delayBeforeHead = 200ms;
    service.respond("GET /updates/windows.json", slow);
    check->click();
    EXPECT_EQ(status(), QStringLiteral("Checking for updates…"));
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(waitFor(UpdateStatus::upToDate));
    EXPECT_EQ(status(), QStringLiteral("You're up to date."));
    EXPECT_TRUE(check->isEnabled());

    // A build without a feed: updates are off, the button is disabled, the band never shows.
    updater = std::make_unique<Updater>(QStringLiteral("1.0.3"), std::nullopt, nullptr, options);
    UpdateSettingsSection off(updater.get());
    EXPECT_EQ(off.findChild<QLabel *>(QStringLiteral("updateStatusLine"))->text(),
              QStringLiteral("Updates are off in this build (it uses another server)."));
    EXPECT_FALSE(off.findChild<QPushButton *>(QStringLiteral("updateCheck"))->isEnabled());
    EXPECT_FALSE(updater->showBanner());
}

TEST_F(BannerTest, UpdateNowEndsWithTheInstallerStartedTheTrayGoneAndExitCodeZero)
{
    // Goes through the startup routine with a real updater, from the first automatic check to the
    // exit code, over desktop services whose plug-ins are faked.
    const QByteArray installer = signing->signedByUs();
    ASSERT_FALSE(installer.isEmpty());
    serveInstaller(installer);
    offer();

    // The desktop services over plug-ins that answer every call.
    auto pair = Messenger::makePair();
    std::vector<QString> pluginCalls;
    for (const char *channel : {"corvane/tray", "corvane/window_manager", "corvane/screen_geometry"}) {
        const QString name = QString::fromLatin1(channel);
        pair.second->setHandler(name, [&pluginCalls, name](const MethodCall &call, std::shared_ptr<MethodResponder> r) {
            pluginCalls.push_back(name.section(QLatin1Char('/'), 1) + QLatin1Char('.') + call.method);
            r->success();
        });
    }
    DesktopPlatformParts parts;
    parts.windowManager = std::make_unique<WindowManager>(pair.first.get());
    parts.screenGeometry = std::make_unique<ScreenGeometry>(pair.first.get());
    parts.tray = std::make_unique<Tray>(pair.first.get());
    DesktopPlatformServices services(std::move(parts));
    TrayMenuModel tray;
    tray.tooltip = QStringLiteral("Corvane");
    await(services.showTray(tray, {}));
    ASSERT_TRUE(services.trayShown());

    std::vector<int> exits;
    // A 50 ms delay makes the startup routine's first update check run almost at once.
    options.firstCheckAfter = 50ms;
    StartupHooks hooks;
    hooks.preferences = std::make_shared<MemoryPreferences>();
    hooks.desktopFeaturesAvailable = [] { return true; };
    hooks.initialiseDesktopServices = []() -> QCoro::Task<> { co_return; };
    hooks.quitDesktopServices = [&services]() -> QCoro::Task<> { return services.quit(); };
    // exitProcess records the code instead of ending the test process.
    hooks.exitProcess = [&exits](int code) { exits.push_back(code); };
    hooks.applyTheme = [] {};
    hooks.readVersion = [] { return QStringLiteral("1.0.3"); };
    hooks.feedUrlFor = [this](const QString &) { return feedUrl().toString(); };
    // The updater is built with the fixture's options, so it talks to the test service and uses
    // the fixture's runner.
    hooks.makeUpdater = [this](QString version, QString feed, std::function<QCoro::Task<>()> launched) {
        return makeAppUpdater(std::move(version), std::move(feed), std::move(launched), options);
    };
    auto prefs = std::make_shared<MemoryPreferences>();
    hooks.app.makeAuth = [this, prefs] {
        AuthProvider::Options o;
        o.baseUrl = QString::fromStdString(service.baseUrl());
        o.preferences = prefs;
        o.tokenStore = std::make_unique<MemoryTokenStore>();
        return std::make_unique<AuthProvider>(std::move(o), nullptr);
    };
    window = std::make_unique<QWidget>();
    // The startup routine builds the app's widgets inside this window; the banner is then found by
    // its object name.
    const StartupResult result = await(runStartupRoutine(window.get(), {}, std::move(hooks)));
    window->resize(1280, 800);
    window->show();

    // The first check finds 1.0.4 and the banner above the page offers it.
    UpdateBanner *banner = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            banner = child<UpdateBanner>("updateBanner");
            return banner && banner->isVisibleTo(window.get());
        },
        20'000));
    EXPECT_EQ(banner->parentWidget()->objectName(), QStringLiteral("updateBannerSlot"));
    // The navigator exposes the same updater that the banner uses.
    EXPECT_EQ(maybeUpdater(child<QWidget>("navigator")), banner->updater());
    child<QPushButton>("updateNow")->click();
    // The click starts the download and the installation, and then the quit hooks; the wait ends
    // once exitProcess has been called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.empty(); }, 20'000));

    EXPECT_EQ(exits, std::vector<int>{0});
    ASSERT_EQ(runner->started.size(), 1u);
    EXPECT_EQ(runner->started[0].arguments.join(QLatin1Char(' ')),
              QStringLiteral("/SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /RELAUNCH"));
    EXPECT_FALSE(services.trayShown());
    EXPECT_NE(std::find(pluginCalls.begin(), pluginCalls.end(), QStringLiteral("tray.destroy")), pluginCalls.end());
    // The last plug-in call is window_manager.destroy, which also means it came after
    // tray.destroy.
    EXPECT_EQ(pluginCalls.back(), QStringLiteral("window_manager.destroy"));
    // The process ends here in a real run; the test drops the window instead.
    window.reset();
    Q_UNUSED(result);
}

TEST_F(BannerTest, Screenshots)
{
    const QByteArray installer = signing->signedByUs();
    struct Shot {
        const char *name;
        QSize size;
        std::string feedExtra;
        std::function<void()> reach;
    };
    // Each chunk is half the installer plus one byte, followed by a 3 s pause. With a declared
    // length the first chunk already takes progress past 0.4: a 1000-byte file gives 501 bytes, or
    // 0.501. Without a declared length progress stays unknown, so there is nothing to wait for.
    const auto startDownload = [&](bool knownSize) {
        dev::Reply held = dev::Reply::json(200, installer.toStdString());
        held.contentType = "application/octet-stream";
        held.chunkBytes = installer.size() / 2 + 1;
        held.pauseBetweenChunks = 3s;
        held.declareLength = knownSize;
        service.respond("GET /updates/files/{name}", held);
        // spawn() does not wait, so the download is still running when the picture is taken.
        spawn(updater->install());
        ASSERT_EQ(updater->status(), UpdateStatus::downloading);
        if (knownSize) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return updater->progress().value_or(0) > 0.4; }, 10'000));
        }
    };
    // Each shot gives a window size, extra feed fields, and the steps that bring the banner into
    // the state that is saved.
    const Shot shots[] = {
        {"update_banner_available", QSize(1280, 160), R"("notes":"Faster sync.")", [] {}},
        {"update_banner_available_narrow", QSize(560, 200), R"("notes":"Faster sync.")", [] {}},
        {"update_banner_required", QSize(1280, 160), R"("minimum_version":"1.0.4")", [] {}},
        {"update_banner_required_narrow", QSize(560, 200), R"("minimum_version":"1.0.4")", [] {}},
        {"update_banner_downloading", QSize(1280, 160), {}, [&] { startDownload(true); }},
        {"update_banner_downloading_unknown_size", QSize(560, 200), {}, [&] { startDownload(false); }},
        {"update_banner_installing",
         QSize(1280, 160),
         {},
         [&] {
             serveInstaller(installer);
             runner->holdLaunch = true;
             spawn(updater->install());
             ASSERT_TRUE(waitFor(UpdateStatus::installing));
         }},
        {"update_banner_failed",
         QSize(1280, 160),
         {},
         [&] {
             service.respond("GET /updates/files/{name}", dev::Reply::json(404, "{}"));
             await(updater->install());
         }},
    };
    for (const Shot &shot : shots) {
        SCOPED_TRACE(shot.name);
        // Each shot starts from a fresh updater and a fresh window, so no state carries over from
        // the shot before it.
        make();
        showBanner(shot.size);
        knowUpdate(shot.feedExtra);
        shot.reach();
        save(QString::fromLatin1(shot.name));
        window.reset();
        // A held installer goes on; a held download ends with its updater.
        runner->gate.start(0);
        updater.reset();
        // holdLaunch is cleared so the next shot's installer is not held unless that shot asks for
        // it.
        runner->holdLaunch = false;
    }
}

} // namespace
