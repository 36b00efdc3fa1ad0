#pragma once

#include "utils/time_types.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace corvane {

// A system-wide key combination. `key` is a USB HID keyboard usage: usage
// page 7 shifted left by 16 bits plus the usage id (0x70017 is the T key).
struct Shortcut {
    std::int64_t key = 0;
    QString keyLabel;
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;

    // Ctrl+Alt+T.
    static Shortcut defaultFor();

    // "Ctrl", "Alt", "Shift", "Win" for the flags set, then the key label, joined by "+".
    QString label() const;

    // A map with an integer "key" and a text "label"; a flag is set only by the
    // boolean true. Anything else gives none.
    static std::optional<Shortcut> fromJson(const nlohmann::ordered_json &value);
    nlohmann::ordered_json toJson() const;

    // The label takes no part in equality or hashing.
    friend bool operator==(const Shortcut &a, const Shortcut &b)
    {
        return a.key == b.key && a.control == b.control && a.alt == b.alt && a.shift == b.shift && a.meta == b.meta;
    }
    std::size_t hash() const;
};

inline std::size_t qHash(const Shortcut &s, std::size_t seed = 0)
{
    return s.hash() ^ seed;
}

// The user's desktop preferences for this computer. Immutable value: change it
// with copyWith.
struct DesktopSettings {
    bool idleEnabled = true;
    std::int64_t idleMinutes = 10;
    std::set<int> workDays{1, 2, 3, 4, 5}; // 1 = Monday .. 7 = Sunday
    std::int64_t workStart = 540;          // minutes after midnight
    std::int64_t workEnd = 1050;           // minutes after midnight
    bool noTimerReminderEnabled = true;
    std::int64_t noTimerAfterMinutes = 15;
    bool longTimerEnabled = true;
    std::int64_t longTimerMinutes = 600;
    bool dailyTargetEnabled = false;
    std::int64_t dailyTargetMinutes = 450;
    bool keepRunningInTray = true;
    bool startAtLogin = false;
    bool hotkeyEnabled = true;
    std::optional<Shortcut> hotkey; // none: the default Ctrl+Alt+T

    // The fields copyWith may replace; an absent one keeps its value, so
    // `hotkey` cannot be cleared this way (DesktopSettingsStore::resetHotkey does).
    struct Changes {
        std::optional<bool> idleEnabled{};
        std::optional<std::int64_t> idleMinutes{};
        std::optional<std::set<int>> workDays{};
        std::optional<std::int64_t> workStart{};
        std::optional<std::int64_t> workEnd{};
        std::optional<bool> noTimerReminderEnabled{};
        std::optional<std::int64_t> noTimerAfterMinutes{};
        std::optional<bool> longTimerEnabled{};
        std::optional<std::int64_t> longTimerMinutes{};
        std::optional<bool> dailyTargetEnabled{};
        std::optional<std::int64_t> dailyTargetMinutes{};
        std::optional<bool> keepRunningInTray{};
        std::optional<bool> startAtLogin{};
        std::optional<bool> hotkeyEnabled{};
        std::optional<Shortcut> hotkey{};
    };
    // settings.copyWith({.idleMinutes = 5, .startAtLogin = true})
    DesktopSettings copyWith(const Changes &changes) const;

    // Each field is taken only when it has the right type and lies in its
    // accepted range, else it gets its default; never fails. A value that is
    // not an object reads as all defaults.
    static DesktopSettings fromJson(const nlohmann::ordered_json &json);
    // The fifteen keys in field order.
    nlohmann::ordered_json toJson() const;

    Shortcut hotkeyFor() const { return hotkey ? *hotkey : Shortcut::defaultFor(); }

    // Working-time helpers over local wall-clock times.
    bool isWorkDay(WallClock t) const;
    WallClock workStartOn(WallClock t) const;
    WallClock workEndOn(WallClock t) const;
    // On a work day, from workStartOn (included) to workEndOn (excluded).
    bool isWorkingTime(WallClock t) const;

    friend bool operator==(const DesktopSettings &, const DesktopSettings &) = default;
};

// All defaults, hotkey none.
inline const DesktopSettings defaultDesktopSettings{};

} // namespace corvane

template <> struct std::hash<corvane::Shortcut> {
    std::size_t operator()(const corvane::Shortcut &s) const noexcept { return s.hash(); }
};
