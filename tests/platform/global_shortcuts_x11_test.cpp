// The key grabs against a private Xvfb server, driven by xdotool; a second X
// client of the test's own plays the other program that holds keys.
#include "platform/global_shortcuts.h"

#include "support/coro.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// environ is declared here so posix_spawnp can hand Xvfb the test's own environment, DISPLAY
// included.
extern char **environ;

using namespace corvane;

namespace {

// HID keyboard usages as ShortcutKeys takes them; the tests register kKeyT for the combination
// xdotool types as ctrl+alt+t, and kKeyY for the sentinel typed as ctrl+alt+y.
constexpr std::uint32_t kKeyT = 0x70017;
constexpr std::uint32_t kKeyY = 0x7001c;
// This Xvfb's keymap puts NumLock on Mod2 and Alt on Mod1.
constexpr std::uint16_t kNumLockBit = XCB_MOD_MASK_2;
// The X modifier mask that a ctrlAltKey shortcut should be grabbed with; OtherClient uses it to
// hold or probe the same combination the backend grabs.
constexpr std::uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// Sets only hidUsage, control and alt; shift and meta keep whatever ShortcutKeys gives them by
// default.
ShortcutKeys ctrlAltKey(std::uint32_t hidUsage)
{
    ShortcutKeys keys;
    keys.hidUsage = hidUsage;
    keys.control = keys.alt = true;
    return keys;
}

// Starts Xvfb on a display it picks itself (-displayfd), so parallel runs never
// collide. The server ends when its last client goes (-terminate); the keeper
// connection is that last client, so a crashed test leaves no server behind.
class XServer {
public:
    // Spawns Xvfb with the pipe's write end as -displayfd, reads the display number Xvfb writes
    // there up to a newline, and opens the keeper connection. At the first step that fails it
    // returns false with a message in error. A failure after the spawn leaves m_pid set, so stop()
    // still ends the process.
    bool start(std::string &error)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            error = "pipe failed";
            return false;
        }
        // The descriptor goes on the command line as decimal text; the child inherits fds[1]
        // because only fds[0] is closed in it.
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb",       "-displayfd", fd,  "-nolisten",   "tcp",
                                         "-terminate", "-screen",    "0", "1280x1024x24"};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child only the read end is closed, so Xvfb keeps the write end it was told to
        // report on.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its copy of the write end at once; once Xvfb closes or dies, read then
        // sees end of file instead of blocking.
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            m_pid = -1;
            error = "Xvfb could not be started (is the xvfb package installed?)";
            return false;
        }
        std::string number;
        pollfd waiting{fds[0], POLLIN, 0};
        char c = 0;
        // Each byte waits at most 60 s. Reading stops at the newline, at end of file or at a
        // timeout, so a server that never answers leaves number empty. For example, Xvfb writing
        // "12\n" gives m_display ":12".
        while (poll(&waiting, 1, 60'000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            error = "Xvfb named no display";
            return false;
        }
        m_display = ":" + number;
        // xcb_connect returns a connection object even when it fails, so failure shows only
        // through xcb_connection_has_error, not through a null pointer.
        m_keeper = xcb_connect(m_display.c_str(), nullptr);
        if (xcb_connection_has_error(m_keeper)) {
            error = "cannot connect to Xvfb on " + m_display;
            return false;
        }
        return true;
    }

    // The keeper is dropped first, then the child gets SIGTERM and is reaped. Each step is skipped
    // once it is done, so stop can follow a partial start or be called twice.
    void stop()
    {
        if (m_keeper) {
            xcb_disconnect(m_keeper);
            m_keeper = nullptr;
        }
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    const std::string &display() const { return m_display; }

private:
    // -1 means there is no child to signal or reap.
    pid_t m_pid = -1;
    std::string m_display;
    xcb_connection_t *m_keeper = nullptr;
};

// Another X client: grabs keys the way a second program would.
class OtherClient {
public:
    // Opens a connection of its own, grabs on the first screen's root window, and loads the
    // server's keymap for keycode().
    explicit OtherClient(const std::string &display)
    {
        m_connection = xcb_connect(display.c_str(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    ~OtherClient()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    // Returns the first keycode the keymap gives the keysym, or 0 when there is none; the array
    // from xcb_key_symbols_get_keycode is malloc'd and freed here.
    xcb_keycode_t keycode(xcb_keysym_t sym)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }

    // A passive grab on the root window with asynchronous keyboard and pointer modes. The checked
    // request plus xcb_request_check makes a round trip, so a refusal from the server, such as an
    // access error when another client holds the same key and modifiers, comes back as a non-null
    // error.
    bool grab(xcb_keycode_t code, std::uint16_t modifiers)
    {
        auto cookie =
            xcb_grab_key_checked(m_connection, 1, m_root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }

    // xcb_ungrab_key is unchecked, so sync() waits until the server has applied it before the
    // caller probes or types.
    void ungrab(xcb_keycode_t code, std::uint16_t modifiers)
    {
        xcb_ungrab_key(m_connection, code, m_root, modifiers);
        sync();
    }

    // True when every lock variant of the combination could be grabbed here,
    // so nobody else holds any of them; the grabs are released again.
    bool allVariantsFree(xcb_keycode_t code, std::uint16_t modifiers)
    {
        bool free = true;
        // All four combinations of Caps Lock and NumLock are probed, because a passive grab
        // matches only its exact modifier state.
        for (const std::uint16_t lock : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), kNumLockBit,
                                         std::uint16_t(XCB_MOD_MASK_LOCK | kNumLockBit)}) {
            // grab comes before && so every variant is tried and released even after one was
            // refused; the result is true only when all four grabs succeeded.
            free = grab(code, std::uint16_t(modifiers | lock)) && free;
            ungrab(code, std::uint16_t(modifiers | lock));
        }
        return free;
    }

    // Reads the current modifier and lock state from the QueryPointer mask; 0 when the query
    // fails.
    std::uint16_t modifierState()
    {
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        const std::uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

private:
    // A round trip: every request sent before has been handled.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t *m_symbols = nullptr;
};

// One Xvfb serves the whole suite. Each test gets a fresh GlobalShortcuts, a fresh OtherClient,
// the keycode of 't' and the registered sentinel.
class GlobalShortcutsX11 : public testing::Test {
protected:
    // DISPLAY is set before any test, so systemGlobalShortcuts and xdotool both reach the private
    // server. A failed start is recorded rather than asserted, so each test reports startError
    // from SetUp.
    static void SetUpTestSuite()
    {
        server = new XServer;
        std::string error;
        started = server->start(error);
        startError = error;
        if (started)
            setenv("DISPLAY", server->display().c_str(), 1);
    }
    // Runs even when start failed; stop copes with a server that is only half started.
    static void TearDownTestSuite()
    {
        server->stop();
        delete server;
        server = nullptr;
        unsetenv("DISPLAY");
    }

    void SetUp() override
    {
        ASSERT_TRUE(started) << startError;
        shortcuts = systemGlobalShortcuts();
        other = std::make_unique<OtherClient>(server->display());
        codeT = other->keycode('t');
        ASSERT_NE(codeT, 0);
        // Ctrl+Alt+Y marks the end of what a press sends: X delivers in order,
        // so once it arrived everything typed before it has been handled.
        ASSERT_TRUE(shortcuts->registerShortcut(sentinelId, ctrlAltKey(kKeyY), [this] { ++sentinel; }));
    }

    void TearDown() override
    {
        shortcuts.reset();
        other.reset();
    }

    // Runs xdotool and fails the test unless it exits with 0 within 60 s. Because the assertions
    // sit in a void helper, a failure returns only from xdotool itself, and the caller carries on.
    static void xdotool(const QStringList &args)
    {
        QProcess process;
        process.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(process.waitForFinished(60'000)) << "xdotool did not finish";
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    // Types the keys (separated by spaces), then the sentinel, and waits until the sentinel arrived.
    void press(const QString &keys)
    {
        // A snapshot of the counter, so the wait below needs this press's sentinel and not an
        // earlier one.
        const int before = sentinel;
        // For example, press("ctrl+alt+t F5") runs "xdotool key ctrl+alt+t F5 ctrl+alt+y".
        xdotool(QStringList{QStringLiteral("key")} + keys.split(u' ') + QStringList{QStringLiteral("ctrl+alt+y")});
        ASSERT_TRUE(test::waitUntil([&] { return sentinel > before; })) << "the sentinel never arrived";
    }

    // Static so that SetUpTestSuite and TearDownTestSuite share one server with every test of the
    // suite.
    static inline XServer *server = nullptr;
    static inline bool started = false;
    static inline std::string startError;

    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::unique_ptr<OtherClient> other;
    xcb_keycode_t codeT = 0;
    // A fresh id for each test's fixture object, so the sentinel never clashes with ids the tests
    // register.
    const QUuid sentinelId = QUuid::createUuid();
    int sentinel = 0;
};

// For each lock state the lock keys are toggled on, the server's state is checked, the shortcut
// and five near misses are typed, and the locks are toggled back so the next case starts from no
// locks.
TEST_F(GlobalShortcutsX11, EachKeyDownRunsTheHandlerOnceWhateverTheLockKeys)
{
    int count = 0;
    ASSERT_TRUE(shortcuts->registerShortcut(QUuid::createUuid(), ctrlAltKey(kKeyT), [&] { ++count; }));
    struct Case {
        const char *locks;
        std::uint16_t stateBits;
    };
    const Case cases[] = {
        {"", 0},
        {"Num_Lock", kNumLockBit},
        {"Caps_Lock", XCB_MOD_MASK_LOCK},
        {"Num_Lock+Caps_Lock", kNumLockBit | XCB_MOD_MASK_LOCK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locks);
        // "Num_Lock+Caps_Lock" gives two key presses, and "" gives none because empty parts are
        // skipped.
        const QStringList lockKeys = QString::fromLatin1(c.locks).split(u'+', Qt::SkipEmptyParts);
        for (const QString &key : lockKeys)
            xdotool({QStringLiteral("key"), key});
        // Confirms the locks really landed on the bits the case names; otherwise the case would
        // not test the lock variant it claims to.
        ASSERT_EQ(other->modifierState() & (kNumLockBit | XCB_MOD_MASK_LOCK), c.stateBits);
        // Counting restarts for each case, so each EXPECT below sees only this case's presses.
        count = 0;
        press(QStringLiteral("ctrl+alt+t"));
        EXPECT_EQ(count, 1);
        // Other modifiers, or the key alone, are not the shortcut.
        press(QStringLiteral("t ctrl+t alt+t ctrl+alt+shift+t ctrl+alt+super+t"));
        EXPECT_EQ(count, 1);
        for (const QString &key : lockKeys)
            xdotool({QStringLiteral("key"), key});
    }
}

TEST_F(GlobalShortcutsX11, HoldingTheKeysRunsTheHandlerOnce)
{
    int count = 0;
    ASSERT_TRUE(shortcuts->registerShortcut(QUuid::createUuid(), ctrlAltKey(kKeyT), [&] { ++count; }));
    // Held past the server's autorepeat delay (660 ms), so repeats are sent.
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+t"), QStringLiteral("sleep"), QStringLiteral("1.5"),
             QStringLiteral("keyup"), QStringLiteral("ctrl+alt+t"), QStringLiteral("key"),
             QStringLiteral("ctrl+alt+y")});
    // press() is not used here, so the sentinel is waited for directly; this is the first sentinel
    // of the test, hence == 1.
    ASSERT_TRUE(test::waitUntil([&] { return sentinel == 1; })) << "the sentinel never arrived";
    EXPECT_EQ(count, 1);
}

// Each case registers one usage with its modifiers, types it under xdotool's key names, and
// unregisters it, so the next case starts with only the sentinel grabbed.
TEST_F(GlobalShortcutsX11, KeysOfTheTableAndEachModifier)
{
    struct Case {
        std::uint32_t hidUsage;
        bool control, alt, shift, meta;
        const char *typed;
    };
    // clang-format off
    const Case cases[] = {
        {0x70004, true, true, false, false, "ctrl+alt+a"},
        {0x7001d, true, true, false, false, "ctrl+alt+z"},
        {0x7001e, true, false, true, false, "ctrl+shift+1"},
        {0x70026, false, true, false, false, "alt+9"},
        {0x70027, true, true, false, false, "ctrl+alt+0"},
        {0x70028, true, false, false, false, "ctrl+Return"},
        {0x7002c, false, false, false, true, "super+space"},
        {0x7003a, false, false, false, false, "F1"},
        {0x70045, false, true, false, false, "alt+F12"},
        {0x7004f, true, false, false, true, "ctrl+super+Right"},
        {0x70052, false, false, true, false, "shift+Up"},
        {0x70038, true, true, false, false, "ctrl+alt+slash"},
        {0x7004c, true, true, false, false, "ctrl+alt+Delete"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        int count = 0;
        const QUuid id = QUuid::createUuid();
        ASSERT_TRUE(shortcuts->registerShortcut(id, {c.hidUsage, c.control, c.alt, c.shift, c.meta}, [&] { ++count; }));
        press(QString::fromLatin1(c.typed));
        EXPECT_EQ(count, 1);
        shortcuts->unregisterShortcut(id);
    }
}

TEST_F(GlobalShortcutsX11, KeysHeldByAnotherProgramAreRefusedAndNothingStaysGrabbed)
{
    // The other program holds one variant: the plain one, or the one grabbed last.
    for (std::uint16_t held : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK | kNumLockBit)}) {
        SCOPED_TRACE(held);
        // The other client takes just one of the four lock variants; the registration must still
        // fail as a whole.
        ASSERT_TRUE(other->grab(codeT, std::uint16_t(kCtrlAlt | held)));
        int count = 0;
        EXPECT_FALSE(shortcuts->registerShortcut(QUuid::createUuid(), ctrlAltKey(kKeyT), [&] { ++count; }));
        other->ungrab(codeT, std::uint16_t(kCtrlAlt | held));
        // After the refusal no variant may stay grabbed by shortcuts, or this probe would fail.
        EXPECT_TRUE(other->allVariantsFree(codeT, kCtrlAlt));
        press(QStringLiteral("ctrl+alt+t"));
        // Nothing was registered, so the typed combination must not reach the handler.
        EXPECT_EQ(count, 0);
    }
    // Keys this process holds already are refused too, and the first holder keeps them.
    int first = 0;
    ASSERT_TRUE(shortcuts->registerShortcut(QUuid::createUuid(), ctrlAltKey(kKeyT), [&] { ++first; }));
    // Same keys under a new id, with the first registration still in place.
    EXPECT_FALSE(shortcuts->registerShortcut(QUuid::createUuid(), ctrlAltKey(kKeyT), [] {}));
    press(QStringLiteral("ctrl+alt+t"));
    EXPECT_EQ(first, 1);
}

TEST_F(GlobalShortcutsX11, UnknownKeysAreRefused)
{
    const QUuid id = QUuid::createUuid();
    // Registered first under id, so the failed re-registrations below, under the same id, show
    // whether the earlier grab was released.
    ASSERT_TRUE(shortcuts->registerShortcut(id, ctrlAltKey(kKeyT), [] {}));
    // 0x70000 reserved, 0x70003 an error code, Left Ctrl and Caps Lock are no
    // shortcut keys, 0x80017 is another usage page.
    for (std::uint32_t usage : {0u, 0x70000u, 0x70003u, 0x700e0u, 0x70039u, 0x80017u, 0x17u}) {
        SCOPED_TRACE(usage);
        EXPECT_FALSE(shortcuts->registerShortcut(id, ctrlAltKey(usage), [] {}));
    }
    // Registering the id again dropped its earlier keys.
    EXPECT_TRUE(other->allVariantsFree(codeT, kCtrlAlt));
}

TEST_F(GlobalShortcutsX11, UnregisteringAndSuspendingReleaseTheKeys)
{
    int count = 0;
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(shortcuts->registerShortcut(id, ctrlAltKey(kKeyT), [&] { ++count; }));
    EXPECT_FALSE(other->allVariantsFree(codeT, kCtrlAlt));

    // Suspending must release the grab, which the probe below confirms.
    shortcuts->setSuspended(true);
    EXPECT_TRUE(other->allVariantsFree(codeT, kCtrlAlt));
    // Registered while suspended: accepted, grabbed on resuming.
    int later = 0;
    const QUuid laterId = QUuid::createUuid();
    // Aggregate initialisation sets only hidUsage; the key is later typed as plain F5 with no
    // modifier.
    ShortcutKeys f5{0x7003e};
    ASSERT_TRUE(shortcuts->registerShortcut(laterId, f5, [&] { ++later; }));
    // While suspended the new registration must not have grabbed anything yet.
    EXPECT_TRUE(other->allVariantsFree(other->keycode(0xffc2), 0));
    shortcuts->setSuspended(false);
    press(QStringLiteral("ctrl+alt+t F5"));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(later, 1);

    shortcuts->unregisterShortcut(id);
    EXPECT_TRUE(other->allVariantsFree(codeT, kCtrlAlt));
    press(QStringLiteral("ctrl+alt+t"));
    EXPECT_EQ(count, 1);

    // A handler may drop its own shortcut.
    ASSERT_TRUE(shortcuts->registerShortcut(id, ctrlAltKey(kKeyT), [&] {
        ++count;
        shortcuts->unregisterShortcut(id);
    }));
    // The second ctrl+alt+t arrives after the handler dropped the shortcut, so count rises by one
    // only, from 1 to 2.
    press(QStringLiteral("ctrl+alt+t ctrl+alt+t"));
    EXPECT_EQ(count, 2);

    // unregisterAll also drops the sentinel, as the last probe on ctrl+alt+y checks.
    shortcuts->unregisterAll();
    EXPECT_TRUE(other->allVariantsFree(other->keycode(0xffc2), 0));
    EXPECT_TRUE(other->allVariantsFree(other->keycode('y'), kCtrlAlt));
}

// DISPLAY is pointed at a display assumed to have no server. Registration must fail and the other
// calls must return. The earlier DISPLAY is put back afterwards, or removed when it was unset.
TEST(GlobalShortcutsWithoutDisplay, RefuseEveryRegistration)
{
    const QByteArray display = qgetenv("DISPLAY");
    setenv("DISPLAY", ":9999", 1);
    auto shortcuts = systemGlobalShortcuts();
    EXPECT_FALSE(shortcuts->registerShortcut(QUuid::createUuid(), ctrlAltKey(kKeyT), [] {}));
    shortcuts->setSuspended(true);
    shortcuts->setSuspended(false);
    shortcuts->unregisterAll();
    if (display.isNull())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", display.constData(), 1);
}

} // namespace
