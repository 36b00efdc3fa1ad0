/*
 * Reads and writes the desktop settings and the shortcut as JSON, and answers working-time
 * questions about local wall-clock times. Reading goes through small helpers that look up a member
 * and take it only when its JSON type and range fit. Otherwise they fall back to the value in an
 * all-defaults instance, so a partial or malformed document still gives complete settings. Writing
 * puts out every field, with a missing hotkey written as null, so the output reads back to equal
 * settings.
 */
#include "desktop/desktop_settings.h"

#include "utils/json_read.h"

#include <QStringList>

#include <limits>

namespace corvane {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::int64_t kDefaultHotkeyKey = 0x70017;

// An integer literal within [lo, hi], bounds included; floats never count.
std::optional<std::int64_t> integerIn(const Json &v, std::int64_t lo, std::int64_t hi)
{
    // is_number_integer is also true for unsigned values, so the unsigned case has to be checked
    // first. A value above the int64 maximum is turned away before the cast, so
    // 18446744073709551615 gives none rather than wrapping to -1.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        const auto i = std::int64_t(u);
        return i >= lo && i <= hi ? std::optional(i) : std::nullopt;
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        return i >= lo && i <= hi ? std::optional(i) : std::nullopt;
    }
    // Floats, strings, booleans, null, arrays and objects all land here, so 5.0 gives none even
    // though it is a whole number.
    return std::nullopt;
}

// The member is absent, or it is not a boolean, for example the string "true" or the number 1:
// both give the fallback.
bool readBool(const Json &obj, const char *key, bool fallback)
{
    const Json *v = member(obj, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// A missing member and a present but unusable one end the same way; for example idleMinutes 0
// against the range 1..240 gives the fallback, the default 10.
std::int64_t readInt(const Json &obj, const char *key, std::int64_t lo, std::int64_t hi, std::int64_t fallback)
{
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    return integerIn(*v, lo, hi).value_or(fallback);
}

// There is no fallback here: absence and every value except boolean true read as false.
bool isTrue(const Json &obj, const char *key)
{
    const Json *v = member(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}

} // namespace

Shortcut Shortcut::defaultFor()
{
    return Shortcut{kDefaultHotkeyKey, QStringLiteral("T"), true, true, false, false};
}

// The modifiers always come in the order Ctrl, Alt, Shift, Win, whatever order they were pressed
// in; control and shift with the label "K" give "Ctrl+Shift+K".
QString Shortcut::label() const
{
    QStringList parts;
    if (control)
        parts << QStringLiteral("Ctrl");
    if (alt)
        parts << QStringLiteral("Alt");
    if (shift)
        parts << QStringLiteral("Shift");
    if (meta)
        parts << QStringLiteral("Win");
    parts << keyLabel;
    return parts.join(QLatin1Char('+'));
}

std::optional<Shortcut> Shortcut::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const Json *key = member(value, "key");
    const Json *label = member(value, "label");
    if (!key || !label || !label->is_string())
        return std::nullopt;
    // The range is the whole int64 span, so only the type is checked; a float key or an unsigned
    // key above the int64 maximum still gives none.
    const auto code =
        integerIn(*key, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    if (!code)
        return std::nullopt;
    return Shortcut{*code,
                    QString::fromStdString(label->get<std::string>()),
                    isTrue(value, "control"),
                    isTrue(value, "alt"),
                    isTrue(value, "shift"),
                    isTrue(value, "meta")};
}

// All four flags are written even when false, and the label goes out as UTF-8 text, so fromJson
// gives back an equal Shortcut with the same label.
Json Shortcut::toJson() const
{
    Json j = Json::object();
    j["key"] = key;
    j["label"] = keyLabel.toStdString();
    j["control"] = control;
    j["alt"] = alt;
    j["shift"] = shift;
    j["meta"] = meta;
    return j;
}

// The flags are packed into four bits, so Ctrl+Alt gives 3, and mixed with the key hash. The label
// is left out to stay in step with operator==, as equal shortcuts need equal hashes.
std::size_t Shortcut::hash() const
{
    std::size_t h = std::hash<std::int64_t>{}(key);
    const unsigned flags = (control ? 1u : 0u) | (alt ? 2u : 0u) | (shift ? 4u : 0u) | (meta ? 8u : 0u);
    h ^= std::hash<unsigned>{}(flags) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// Starts from a copy and overwrites only the fields given. Values are not range-checked here,
// unlike in fromJson.
DesktopSettings DesktopSettings::copyWith(const Changes &c) const
{
    DesktopSettings s = *this;
    if (c.idleEnabled)
        s.idleEnabled = *c.idleEnabled;
    if (c.idleMinutes)
        s.idleMinutes = *c.idleMinutes;
    if (c.workDays)
        s.workDays = *c.workDays;
    if (c.workStart)
        s.workStart = *c.workStart;
    if (c.workEnd)
        s.workEnd = *c.workEnd;
    if (c.noTimerReminderEnabled)
        s.noTimerReminderEnabled = *c.noTimerReminderEnabled;
    if (c.noTimerAfterMinutes)
        s.noTimerAfterMinutes = *c.noTimerAfterMinutes;
    if (c.longTimerEnabled)
        s.longTimerEnabled = *c.longTimerEnabled;
    if (c.longTimerMinutes)
        s.longTimerMinutes = *c.longTimerMinutes;
    if (c.dailyTargetEnabled)
        s.dailyTargetEnabled = *c.dailyTargetEnabled;
    if (c.dailyTargetMinutes)
        s.dailyTargetMinutes = *c.dailyTargetMinutes;
    if (c.keepRunningInTray)
        s.keepRunningInTray = *c.keepRunningInTray;
    if (c.startAtLogin)
        s.startAtLogin = *c.startAtLogin;
    if (c.hotkeyEnabled)
        s.hotkeyEnabled = *c.hotkeyEnabled;
    if (c.hotkey)
        s.hotkey = *c.hotkey;
    return s;
}

// d supplies every fallback. A longTimerMinutes that is present but invalid falls back to 600 and
// does not fall through to longTimerHours. With neither key, the hours fallback of 10 gives 600
// minutes; hours 2 gives 120.
DesktopSettings DesktopSettings::fromJson(const Json &json)
{
    const DesktopSettings d;
    if (!json.is_object())
        return d;

    DesktopSettings s;
    s.idleEnabled = readBool(json, "idleEnabled", d.idleEnabled);
    s.idleMinutes = readInt(json, "idleMinutes", 1, 240, d.idleMinutes);

    // An array replaces the default days. Entries that are not integers in 1..7 are dropped and
    // duplicates collapse, so [1, 1, 9, 3] gives {1, 3}, and an empty array gives no work days. A
    // value that is not an array keeps Monday to Friday.
    if (const Json *days = member(json, "workDays"); days && days->is_array()) {
        s.workDays.clear();
        for (const Json &e : *days) {
            if (const auto n = integerIn(e, 1, 7))
                s.workDays.insert(int(*n));
        }
    }

    // Start and end are checked separately, so a start at or after the end can get through;
    // isWorkingTime then finds no working time on any day.
    s.workStart = readInt(json, "workStart", 0, 1439, d.workStart);
    s.workEnd = readInt(json, "workEnd", 1, 1440, d.workEnd);
    s.noTimerReminderEnabled = readBool(json, "noTimerReminderEnabled", d.noTimerReminderEnabled);
    s.noTimerAfterMinutes = readInt(json, "noTimerAfterMinutes", 1, 240, d.noTimerAfterMinutes);
    s.longTimerEnabled = readBool(json, "longTimerEnabled", d.longTimerEnabled);

    // The older "longTimerHours" is read only when "longTimerMinutes" is absent.
    if (member(json, "longTimerMinutes"))
        s.longTimerMinutes = readInt(json, "longTimerMinutes", 1, 2880, d.longTimerMinutes);
    else
        s.longTimerMinutes = readInt(json, "longTimerHours", 1, 48, 10) * 60;

    s.dailyTargetEnabled = readBool(json, "dailyTargetEnabled", d.dailyTargetEnabled);
    s.dailyTargetMinutes = readInt(json, "dailyTargetMinutes", 1, 1440, d.dailyTargetMinutes);
    s.keepRunningInTray = readBool(json, "keepRunningInTray", d.keepRunningInTray);
    s.startAtLogin = readBool(json, "startAtLogin", d.startAtLogin);
    s.hotkeyEnabled = readBool(json, "hotkeyEnabled", d.hotkeyEnabled);
    // A hotkey of null or a malformed one reads as none, the default shortcut, and resetHotkey
    // clears it this way. When the member is absent, s keeps its initial none.
    if (const Json *hk = member(json, "hotkey"))
        s.hotkey = Shortcut::fromJson(*hk);
    return s;
}

// Only longTimerMinutes is written, never the older hours key, so a file that is read and saved
// once loses longTimerHours.
Json DesktopSettings::toJson() const
{
    Json j = Json::object();
    j["idleEnabled"] = idleEnabled;
    j["idleMinutes"] = idleMinutes;
    Json days = Json::array();
    for (int d : workDays) // std::set iterates in ascending order
        days.push_back(d);
    j["workDays"] = std::move(days);
    j["workStart"] = workStart;
    j["workEnd"] = workEnd;
    j["noTimerReminderEnabled"] = noTimerReminderEnabled;
    j["noTimerAfterMinutes"] = noTimerAfterMinutes;
    j["longTimerEnabled"] = longTimerEnabled;
    j["longTimerMinutes"] = longTimerMinutes;
    j["dailyTargetEnabled"] = dailyTargetEnabled;
    j["dailyTargetMinutes"] = dailyTargetMinutes;
    j["keepRunningInTray"] = keepRunningInTray;
    j["startAtLogin"] = startAtLogin;
    j["hotkeyEnabled"] = hotkeyEnabled;
    // Written as null rather than left out; fromJson reads it as none either way.
    j["hotkey"] = hotkey ? hotkey->toJson() : Json(nullptr);
    return j;
}

// An empty workDays set makes no day a work day, so isWorkingTime is then always false.
bool DesktopSettings::isWorkDay(WallClock t) const
{
    return workDays.count(t.dayOfWeek()) > 0;
}

// Counts minutes from the start of t's day: the default 540 gives 09:00 and 1050 gives 17:30.
WallClock DesktopSettings::workStartOn(WallClock t) const
{
    return t.startOfDay().addMinutes(workStart);
}

// workEnd may be 1440, which puts the end at the following midnight.
WallClock DesktopSettings::workEndOn(WallClock t) const
{
    return t.startOfDay().addMinutes(workEnd);
}

// The end is excluded, so with the default hours 17:29 is working time and 17:30 is not.
bool DesktopSettings::isWorkingTime(WallClock t) const
{
    return isWorkDay(t) && t >= workStartOn(t) && t < workEndOn(t);
}

} // namespace corvane
