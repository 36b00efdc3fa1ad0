// System-wide shortcuts as passive key grabs on the X display's root window,
// over a connection of our own whose events the UI loop reads.
#include "platform/global_shortcuts.h"

#include <QDebug>
#include <QMetaObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Keysyms (X11/keysymdef.h) of the keys a shortcut may use.
constexpr xcb_keysym_t kKeysymSpace = 0x0020;
constexpr xcb_keysym_t kKeysymF1 = 0xffbe;
constexpr xcb_keysym_t kKeysymF13 = 0xffca;
constexpr xcb_keysym_t kKeysymNumLock = 0xff7f;
constexpr xcb_keysym_t kKeysymScrollLock = 0xff14;
constexpr xcb_keysym_t kKeysymAltL = 0xffe9;
constexpr xcb_keysym_t kKeysymAltR = 0xffea;
constexpr xcb_keysym_t kKeysymMetaL = 0xffe7;
constexpr xcb_keysym_t kKeysymMetaR = 0xffe8;
constexpr xcb_keysym_t kKeysymSuperL = 0xffeb;
constexpr xcb_keysym_t kKeysymSuperR = 0xffec;

constexpr std::uint32_t kKeyboardUsagePage = 7;

// The keysym of a USB HID keyboard usage, as a US layout names the key.
std::optional<xcb_keysym_t> keysymForHidUsage(std::uint32_t hidUsage)
{
    if (hidUsage >> 16 != kKeyboardUsagePage)
        return std::nullopt;
    const std::uint32_t id = hidUsage & 0xffff;
    if (id >= 0x04 && id <= 0x1d) // a .. z
        return xcb_keysym_t('a' + (id - 0x04));
    if (id >= 0x1e && id <= 0x26) // 1 .. 9
        return xcb_keysym_t('1' + (id - 0x1e));
    if (id >= 0x3a && id <= 0x45) // F1 .. F12
        return xcb_keysym_t(kKeysymF1 + (id - 0x3a));
    if (id >= 0x68 && id <= 0x73) // F13 .. F24
        return xcb_keysym_t(kKeysymF13 + (id - 0x68));
    if (id >= 0x59 && id <= 0x61) // keypad 1 .. 9
        return xcb_keysym_t(0xffb1 + (id - 0x59));
    // clang-format off
    static const std::map<std::uint32_t, xcb_keysym_t> others = {
        {0x27, '0'},
        {0x28, 0xff0d}, // Return
        {0x29, 0xff1b}, // Escape
        {0x2a, 0xff08}, // BackSpace
        {0x2b, 0xff09}, // Tab
        {0x2c, kKeysymSpace},
        {0x2d, '-'},
        {0x2e, '='},
        {0x2f, '['},
        {0x30, ']'},
        {0x31, '\\'},
        {0x33, ';'},
        {0x34, '\''},
        {0x35, '`'},
        {0x36, ','},
        {0x37, '.'},
        {0x38, '/'},
        {0x46, 0xff61}, // Print
        {0x48, 0xff13}, // Pause
        {0x49, 0xff63}, // Insert
        {0x4a, 0xff50}, // Home
        {0x4b, 0xff55}, // Prior
        {0x4c, 0xffff}, // Delete
        {0x4d, 0xff57}, // End
        {0x4e, 0xff56}, // Next
        {0x4f, 0xff53}, // Right
        {0x50, 0xff51}, // Left
        {0x51, 0xff54}, // Down
        {0x52, 0xff52}, // Up
        {0x54, 0xffaf}, // KP_Divide
        {0x55, 0xffaa}, // KP_Multiply
        {0x56, 0xffad}, // KP_Subtract
        {0x57, 0xffab}, // KP_Add
        {0x58, 0xff8d}, // KP_Enter
        {0x62, 0xffb0}, // KP_0
        {0x63, 0xffae}, // KP_Decimal
        {0x64, '<'},    // the extra key beside the left Shift
        {0x65, 0xff67}, // Menu
        {0x67, 0xffbd}, // KP_Equal
    };
    // clang-format on
    const auto it = others.find(id);
    if (it == others.end())
        return std::nullopt;
    return it->second;
}

// The modifier bits that matter for matching: Shift, Control and Mod1..Mod5.
constexpr std::uint16_t kModifierBits = 0xff;

struct Registration {
    ShortcutKeys keys;
    std::function<void()> onPressed;
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t modifiers = 0;
    bool grabbed = false;
};

class X11GlobalShortcuts : public GlobalShortcuts {
public:
    X11GlobalShortcuts()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection)) {
            qDebug() << "Global shortcuts: no X display";
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
        readModifierMap();
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    }

    ~X11GlobalShortcuts() override
    {
        if (!m_connection)
            return;
        m_notifier.reset();
        ungrabAll();
        xcb_flush(m_connection);
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    bool registerShortcut(const QUuid &id, const ShortcutKeys &keys, std::function<void()> onPressed) override
    {
        unregisterShortcut(id);
        if (!m_connection)
            return false;
        Registration registration;
        registration.keys = keys;
        registration.onPressed = std::move(onPressed);
        if (!resolve(registration))
            return false;
        // Our own connection may grab a combination twice without an error, so
        // a combination this process already holds is refused here.
        for (const auto &[otherId, other] : m_registrations)
            if (overlaps(other, registration))
                return false;
        const bool grabbed = grab(registration);
        if (!grabbed)
            return false;
        if (m_suspended) {
            ungrab(registration); // the grab only proved the keys are free
            settle();
        }
        registration.grabbed = !m_suspended;
        m_registrations.emplace(id, std::move(registration));
        scheduleRead();
        return true;
    }

    void unregisterShortcut(const QUuid &id) override
    {
        const auto it = m_registrations.find(id);
        if (it == m_registrations.end())
            return;
        if (it->second.grabbed)
            ungrab(it->second);
        m_registrations.erase(it);
        if (m_connection)
            settle();
    }

    void unregisterAll() override
    {
        m_registrations.clear();
        if (!m_connection)
            return;
        ungrabAll();
        settle();
    }

    void setSuspended(bool suspended) override
    {
        if (suspended == m_suspended)
            return;
        m_suspended = suspended;
        if (!m_connection)
            return;
        if (suspended) {
            for (auto &[id, registration] : m_registrations)
                if (std::exchange(registration.grabbed, false))
                    ungrab(registration);
            settle();
        } else {
            regrabAll();
        }
    }

private:
    void readModifierMap()
    {
        m_numLock = m_scrollLock = 0;
        m_alt = XCB_MOD_MASK_1;
        m_super = XCB_MOD_MASK_4;
        xcb_get_modifier_mapping_reply_t *reply =
            xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
        if (!reply)
            return;
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        bool altFound = false, superFound = false;
        // Rows 0..2 are Shift, Lock and Control; the lock keys and Alt and
        // Super live on one of Mod1..Mod5, wherever the keymap put them.
        for (int row = 3; row < 8; ++row) {
            const std::uint16_t bit = std::uint16_t(1u << row);
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[row * perModifier + i];
                if (code == 0)
                    continue;
                for (int column = 0; column < 4; ++column) {
                    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(m_symbols, code, column);
                    if (sym == kKeysymNumLock && !m_numLock)
                        m_numLock = bit;
                    else if (sym == kKeysymScrollLock && !m_scrollLock)
                        m_scrollLock = bit;
                    else if ((sym == kKeysymAltL || sym == kKeysymAltR || sym == kKeysymMetaL || sym == kKeysymMetaR) &&
                             !altFound) {
                        m_alt = bit;
                        altFound = true;
                    } else if ((sym == kKeysymSuperL || sym == kKeysymSuperR) && !superFound) {
                        m_super = bit;
                        superFound = true;
                    }
                }
            }
        }
        std::free(reply);
    }

    // The lock bits a press may carry without changing what it means.
    std::uint16_t lockBits() const { return std::uint16_t(XCB_MOD_MASK_LOCK | m_numLock | m_scrollLock); }

    // Every combination of the lock bits, none included.
    std::vector<std::uint16_t> lockVariants(std::uint16_t wanted) const
    {
        std::vector<std::uint16_t> bits;
        for (std::uint16_t bit : {std::uint16_t(XCB_MOD_MASK_LOCK), m_numLock, m_scrollLock})
            if (bit && !(bit & wanted))
                bits.push_back(bit);
        std::vector<std::uint16_t> variants;
        for (unsigned mask = 0; mask < (1u << bits.size()); ++mask) {
            std::uint16_t variant = 0;
            for (std::size_t i = 0; i < bits.size(); ++i)
                if (mask & (1u << i))
                    variant |= bits[i];
            variants.push_back(variant);
        }
        return variants;
    }

    // Finds the keycodes and the modifier bits; false when the key is unknown here.
    bool resolve(Registration &registration) const
    {
        const std::optional<xcb_keysym_t> sym = keysymForHidUsage(registration.keys.hidUsage);
        if (!sym)
            return false;
        registration.keycodes.clear();
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        // The key's own level first; the shifted level only for keys that have
        // the symbol nowhere else (the keypad digits).
        for (int column = 0; column < 2 && registration.keycodes.empty(); ++column)
            for (int code = setup->min_keycode; code <= setup->max_keycode; ++code)
                if (xcb_key_symbols_get_keysym(m_symbols, xcb_keycode_t(code), column) == *sym)
                    registration.keycodes.push_back(xcb_keycode_t(code));
        if (registration.keycodes.empty())
            return false;
        const ShortcutKeys &keys = registration.keys;
        registration.modifiers = std::uint16_t((keys.control ? XCB_MOD_MASK_CONTROL : 0) | (keys.alt ? m_alt : 0) |
                                               (keys.shift ? XCB_MOD_MASK_SHIFT : 0) | (keys.meta ? m_super : 0));
        return true;
    }

    static bool overlaps(const Registration &a, const Registration &b)
    {
        if (a.modifiers != b.modifiers)
            return false;
        for (xcb_keycode_t code : a.keycodes)
            for (xcb_keycode_t other : b.keycodes)
                if (code == other)
                    return true;
        return false;
    }

    // Grabs every keycode with every lock variant; on any refusal undoes all of it.
    bool grab(const Registration &registration)
    {
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t code : registration.keycodes)
            for (std::uint16_t variant : lockVariants(registration.modifiers))
                cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root,
                                                       std::uint16_t(registration.modifiers | variant), code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool refused = false;
        for (xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            ungrab(registration);
            settle();
        }
        return !refused;
    }

    // Releases this connection's grabs of the combination; another client's stay.
    void ungrab(const Registration &registration)
    {
        for (xcb_keycode_t code : registration.keycodes)
            for (std::uint16_t variant : lockVariants(registration.modifiers))
                xcb_ungrab_key(m_connection, code, m_root, std::uint16_t(registration.modifiers | variant));
    }

    void ungrabAll()
    {
        xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        for (auto &[id, registration] : m_registrations)
            registration.grabbed = false;
    }

    void regrabAll()
    {
        for (auto &[id, registration] : m_registrations) {
            registration.grabbed = resolve(registration) && grab(registration);
            if (!registration.grabbed)
                qDebug() << "Global shortcut could not be grabbed again:" << id;
        }
        settle();
    }

    // Waits until the server has handled every request sent so far, so keys
    // released here are free for other programs once the call returns.
    void settle()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        scheduleRead();
    }

    // Replies read while checking grabs can bring events into xcb's queue
    // without the socket becoming readable again; look at the queue soon.
    void scheduleRead()
    {
        QMetaObject::invokeMethod(
            m_notifier.get(), [this] { readEvents(); }, Qt::QueuedConnection);
    }

    void readEvents()
    {
        bool mappingChanged = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS) {
                keyPressed(*reinterpret_cast<xcb_key_press_event_t *>(event));
            } else if (type == XCB_KEY_RELEASE) {
                const auto *release = reinterpret_cast<xcb_key_release_event_t *>(event);
                m_lastRelease = std::make_pair(release->detail, release->time);
            } else if (type == XCB_MAPPING_NOTIFY) {
                auto *mapping = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
                if (mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER) {
                    xcb_refresh_keyboard_mapping(m_symbols, mapping);
                    mappingChanged = true;
                }
            }
            if (type != XCB_KEY_RELEASE)
                m_lastRelease.reset();
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            qDebug() << "Global shortcuts: the X connection broke";
            m_notifier->setEnabled(false);
            return;
        }
        if (mappingChanged)
            remap();
    }

    void keyPressed(const xcb_key_press_event_t &press)
    {
        // Autorepeat sends a release and a press with the same time stamp.
        const bool repeat = m_lastRelease && m_lastRelease->first == press.detail &&
                            m_lastRelease->second == press.time;
        m_lastRelease.reset();
        if (repeat)
            return;
        const std::uint16_t state = std::uint16_t(press.state & kModifierBits & ~lockBits());
        for (const auto &[id, registration] : m_registrations) {
            if (!registration.grabbed || registration.modifiers != state)
                continue;
            for (xcb_keycode_t code : registration.keycodes) {
                if (code == press.detail) {
                    // A copy: the handler may unregister this very shortcut.
                    const std::function<void()> handler = registration.onPressed;
                    if (handler)
                        handler();
                    return;
                }
            }
        }
    }

    // The keyboard or modifier map changed: find the keys and lock bits again.
    void remap()
    {
        if (!m_suspended)
            ungrabAll();
        readModifierMap();
        if (!m_suspended)
            regrabAll();
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t *m_symbols = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::uint16_t m_numLock = 0;
    std::uint16_t m_scrollLock = 0;
    std::uint16_t m_alt = XCB_MOD_MASK_1;
    std::uint16_t m_super = XCB_MOD_MASK_4;
    std::map<QUuid, Registration> m_registrations;
    bool m_suspended = false;
    // The release that came just before the next event, if any: keycode and time.
    std::optional<std::pair<xcb_keycode_t, xcb_timestamp_t>> m_lastRelease;
};

} // namespace

std::unique_ptr<GlobalShortcuts> systemGlobalShortcuts()
{
    return std::make_unique<X11GlobalShortcuts>();
}

} // namespace corvane
