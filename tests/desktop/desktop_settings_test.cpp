/*
 * Tests how desktop settings are read from JSON, written back, copied with changes and used to
 * decide working time, along with hotkey shortcuts and the store that keeps settings in
 * preferences. Reading tests pass text through read and pick one member with fieldOf, so a bad
 * value can be checked against the field's default. Store tests use StoreFixture, where preference
 * writes and the store's changed signal append to one shared log. That log makes the order of
 * notifying and writing visible.
 */
#include "desktop/desktop_settings.h"
#include "desktop/desktop_settings_store.h"

#include "support/coro.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

using namespace corvane;
using Json = nlohmann::ordered_json;

namespace {

// Json::parse throws on malformed text, so every case sent through here must be valid JSON.
// Non-object values reach fromJson unchanged.
DesktopSettings read(const char *text)
{
    return DesktopSettings::fromJson(Json::parse(text));
}

// expected is an int64 so that bool members compare as 0 or 1 in the same table as the minute
// counts.
struct FieldCase {
    const char *json;
    const char *field;
    std::int64_t expected;
};

// Bools widen to 0 or 1. An unknown name records a failure, and the -1 it returns matches no
// expected value in the table.
std::int64_t fieldOf(const DesktopSettings &s, const std::string &f)
{
    if (f == "idleEnabled")
        return s.idleEnabled;
    if (f == "idleMinutes")
        return s.idleMinutes;
    if (f == "workStart")
        return s.workStart;
    if (f == "workEnd")
        return s.workEnd;
    if (f == "noTimerReminderEnabled")
        return s.noTimerReminderEnabled;
    if (f == "noTimerAfterMinutes")
        return s.noTimerAfterMinutes;
    if (f == "longTimerEnabled")
        return s.longTimerEnabled;
    if (f == "longTimerMinutes")
        return s.longTimerMinutes;
    if (f == "dailyTargetEnabled")
        return s.dailyTargetEnabled;
    if (f == "dailyTargetMinutes")
        return s.dailyTargetMinutes;
    if (f == "keepRunningInTray")
        return s.keepRunningInTray;
    if (f == "startAtLogin")
        return s.startAtLogin;
    if (f == "hotkeyEnabled")
        return s.hotkeyEnabled;
    // ADD_FAILURE instead of FAIL, because FAIL returns from the function and this function must
    // return a value.
    ADD_FAILURE() << "unknown field " << f;
    return -1;
}

} // namespace

TEST(DesktopSettingsRead, EachValueIsTakenOnlyWithItsTypeAndRange)
{
    // A refused value falls back to its default: idle 10, workStart 540, workEnd 1050, noTimer 15,
    // dailyTarget 450, longTimer 600. workStart takes 0 to 1439, but workEnd takes 1 to 1440. 3e1
    // parses as a floating number, so it is refused although it equals 30. The largest unsigned
    // 64-bit value is refused rather than wrapped. longTimerHours is used only when
    // longTimerMinutes is absent: 12 becomes 720, and 48 becomes 2880, which is the same upper
    // limit. A present but invalid longTimerMinutes, such as null or "90", blocks the fallback.
    // For non-bool values the default shows through: idleEnabled defaults to true and
    // dailyTargetEnabled to false.
    const FieldCase cases[] = {
        // integers: bounds included, nothing clamped, fractions and texts refused
        {R"({"idleMinutes": 1})", "idleMinutes", 1},
        {R"({"idleMinutes": 240})", "idleMinutes", 240},
        {R"({"idleMinutes": 0})", "idleMinutes", 10},
        {R"({"idleMinutes": 241})", "idleMinutes", 10},
        {R"({"idleMinutes": 30.0})", "idleMinutes", 10},
        {R"({"idleMinutes": 3e1})", "idleMinutes", 10},
        {R"({"idleMinutes": "30"})", "idleMinutes", 10},
        {R"({"idleMinutes": null})", "idleMinutes", 10},
        {R"({"idleMinutes": true})", "idleMinutes", 10},
        {R"({"idleMinutes": -5})", "idleMinutes", 10},
        {R"({"idleMinutes": 18446744073709551615})", "idleMinutes", 10},
        {R"({"workStart": 0})", "workStart", 0},
        {R"({"workStart": 1439})", "workStart", 1439},
        {R"({"workStart": 1440})", "workStart", 540},
        {R"({"workEnd": 0})", "workEnd", 1050},
        {R"({"workEnd": 1})", "workEnd", 1},
        {R"({"workEnd": 1440})", "workEnd", 1440},
        {R"({"noTimerAfterMinutes": 240})", "noTimerAfterMinutes", 240},
        {R"({"noTimerAfterMinutes": 241})", "noTimerAfterMinutes", 15},
        {R"({"dailyTargetMinutes": 1440})", "dailyTargetMinutes", 1440},
        {R"({"dailyTargetMinutes": 1441})", "dailyTargetMinutes", 450},
        // long timer, with the older key in hours
        {R"({"longTimerMinutes": 2880})", "longTimerMinutes", 2880},
        {R"({"longTimerMinutes": 2881})", "longTimerMinutes", 600},
        {R"({"longTimerHours": 12})", "longTimerMinutes", 720},
        {R"({"longTimerHours": 48})", "longTimerMinutes", 2880},
        {R"({"longTimerHours": 49})", "longTimerMinutes", 600},
        {R"({"longTimerHours": 12.0})", "longTimerMinutes", 600},
        {R"({})", "longTimerMinutes", 600},
        {R"({"longTimerMinutes": null, "longTimerHours": 12})", "longTimerMinutes", 600},
        {R"({"longTimerMinutes": "90", "longTimerHours": 12})", "longTimerMinutes", 600},
        {R"({"longTimerMinutes": 90, "longTimerHours": 12})", "longTimerMinutes", 90},
        // booleans: only JSON true and false
        {R"({"idleEnabled": false})", "idleEnabled", 0},
        {R"({"idleEnabled": 0})", "idleEnabled", 1},
        {R"({"idleEnabled": "false"})", "idleEnabled", 1},
        {R"({"dailyTargetEnabled": true})", "dailyTargetEnabled", 1},
        {R"({"dailyTargetEnabled": 1})", "dailyTargetEnabled", 0},
        {R"({"startAtLogin": true})", "startAtLogin", 1},
        {R"({"startAtLogin": null})", "startAtLogin", 0},
        {R"({"keepRunningInTray": false})", "keepRunningInTray", 0},
        {R"({"hotkeyEnabled": false})", "hotkeyEnabled", 0},
        {R"({"noTimerReminderEnabled": false})", "noTimerReminderEnabled", 0},
        {R"({"longTimerEnabled": false})", "longTimerEnabled", 0},
    };
    // Streaming c.json names the failing input, since all cases share one assertion.
    for (const auto &c : cases)
        EXPECT_EQ(fieldOf(read(c.json), c.field), c.expected) << c.json;
}

TEST(DesktopSettingsRead, FieldsAreReadIndependently)
{
    // A refused idleMinutes and workEnd do not disturb the valid workStart and startAtLogin.
    const auto s = read(R"({"idleMinutes": 241, "workStart": 600, "workEnd": "x", "startAtLogin": true})");
    EXPECT_EQ(s.idleMinutes, 10);
    EXPECT_EQ(s.workStart, 600);
    EXPECT_EQ(s.workEnd, 1050);
    EXPECT_TRUE(s.startAtLogin);
}

TEST(DesktopSettingsRead, WorkDays)
{
    // Default work days, numbered 1 to 7 as the isWorkDay test below implies.
    const std::set<int> weekdays{1, 2, 3, 4, 5};
    const struct {
        const char *json;
        std::set<int> expected;
    } cases[] = {
        {R"({"workDays": []})", {}},
        {R"({"workDays": [0, 1, 8, "2", 3.5, 7]})", {1, 7}},
        {R"({"workDays": [7, 1, 1, null, true]})", {1, 7}},
        {R"({"workDays": "1,2"})", weekdays},
        {R"({"workDays": {"1": 1}})", weekdays},
        {R"({"workDays": null})", weekdays},
        {R"({})", weekdays},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read(c.json).workDays, c.expected) << c.json;
}

TEST(DesktopSettingsRead, Hotkey)
{
    // A modifier with a non-bool value ("control": 1) reads as false instead of refusing the whole
    // hotkey.
    const auto altT = read(R"({"hotkey": {"key": 458775, "label": "T", "control": 1, "alt": true}})");
    ASSERT_TRUE(altT.hotkey);
    EXPECT_EQ(altT.hotkey->label(), "Alt+T");
    EXPECT_FALSE(altT.hotkey->control);

    // key must be an integer and label a string, and the hotkey must be an object. Each of these
    // inputs leaves hotkey empty.
    const char *refused[] = {
        R"({"hotkey": {"key": "T", "label": "T"}})",
        R"({"hotkey": {"key": 458775}})",
        R"({"hotkey": {"key": 458775, "label": 7}})",
        R"({"hotkey": {"key": 458775.0, "label": "T"}})",
        R"({"hotkey": [458775, "T"]})",
        R"({"hotkey": null})",
        R"({})",
    };
    for (const char *json : refused) {
        const auto s = read(json);
        EXPECT_FALSE(s.hotkey) << json;
        // With no stored hotkey, hotkeyFor falls back to the default shortcut.
        EXPECT_EQ(s.hotkeyFor().label(), "Ctrl+Alt+T") << json;
    }
}

TEST(DesktopSettingsRead, NonObjectGivesDefaults)
{
    // Any top-level value that is not an object gives the complete default settings.
    for (const char *json : {"[]", "null", "42", R"("text")"})
        EXPECT_EQ(read(json), defaultDesktopSettings) << json;
}

TEST(DesktopSettingsWrite, FifteenKeysInFieldOrder)
{
    DesktopSettings s = defaultDesktopSettings.copyWith({.workDays = std::set<int>{5, 1, 3}});
    // ordered_json keeps keys in insertion order, which here is field order. workDays comes out
    // sorted because it is a set. An unset hotkey is written as null, and the older longTimerHours
    // key is never written.
    EXPECT_EQ(s.toJson().dump(),
              R"({"idleEnabled":true,"idleMinutes":10,"workDays":[1,3,5],"workStart":540,"workEnd":1050,)"
              R"("noTimerReminderEnabled":true,"noTimerAfterMinutes":15,"longTimerEnabled":true,)"
              R"("longTimerMinutes":600,"dailyTargetEnabled":false,"dailyTargetMinutes":450,)"
              R"("keepRunningInTray":true,"startAtLogin":false,"hotkeyEnabled":true,"hotkey":null})");

    // Positional Shortcut fields are key, label, control, alt, shift, meta, as the labels in the
    // Shortcut test confirm.
    s = s.copyWith({.hotkey = Shortcut{0x70042, "F9", false, false, true, true}});
    EXPECT_EQ(s.toJson()["hotkey"].dump(),
              R"({"key":458818,"label":"F9","control":false,"alt":false,"shift":true,"meta":true})");
}

TEST(DesktopSettingsWrite, RoundTripKeepsEveryField)
{
    // Fields in declaration order, using limit values (workStart 0, workEnd 1440, longTimer 2880,
    // dailyTarget 1) so the range checks must accept them on the way back.
    const DesktopSettings s{false, 30,    {6, 7}, 0,     1440,
                            false, 240,   false,  2880,  true,
                            1,     false, true,   false, Shortcut{0x7003A, "F1", false, true, false, false}};
    const auto back = DesktopSettings::fromJson(Json::parse(s.toJson().dump()));
    EXPECT_EQ(back, s);
    // keyLabel is checked on its own because Shortcut equality ignores the label.
    EXPECT_EQ(back.hotkey->keyLabel, "F1");
}

TEST(DesktopSettings, CopyWithReplacesOnlyGivenFields)
{
    const auto withKey = defaultDesktopSettings.copyWith({.hotkey = Shortcut{1, "A"}});
    const auto s = withKey.copyWith({.idleMinutes = 5, .startAtLogin = true});
    EXPECT_EQ(s.idleMinutes, 5);
    EXPECT_TRUE(s.startAtLogin);
    EXPECT_EQ(s.workEnd, 1050);
    ASSERT_TRUE(s.hotkey); // an omitted hotkey is kept, not cleared
    EXPECT_EQ(s.hotkey->keyLabel, "A");
}

TEST(DesktopSettings, WorkingTime)
{
    // Default settings are used here. Later cases derive variants with copyWith.
    const DesktopSettings s; // Monday to Friday, 09:00 to 17:30
    const auto monday = WallClock::fromFields(2026, 12, 14);
    EXPECT_TRUE(s.isWorkDay(monday));
    EXPECT_FALSE(s.isWorkDay(monday.addDays(5)));
    // workStartOn takes only the date of its argument: 700 minutes into the day still gives 09:00
    // of that day.
    EXPECT_EQ(s.workStartOn(monday.addMinutes(700)), WallClock::fromFields(2026, 12, 14, 9, 0));
    EXPECT_EQ(s.workEndOn(monday), WallClock::fromFields(2026, 12, 14, 17, 30));

    // Working time is the half-open range [start, end): 09:00 is in, 17:30 is out.
    EXPECT_TRUE(s.isWorkingTime(WallClock::fromFields(2026, 12, 14, 9, 0)));
    EXPECT_FALSE(s.isWorkingTime(WallClock::fromFields(2026, 12, 14, 8, 59, 59)));
    EXPECT_TRUE(s.isWorkingTime(WallClock::fromFields(2026, 12, 14, 17, 29, 59)));
    EXPECT_FALSE(s.isWorkingTime(WallClock::fromFields(2026, 12, 14, 17, 30)));
    EXPECT_FALSE(s.isWorkingTime(WallClock::fromFields(2026, 12, 19, 12, 0))); // Saturday

    const auto allDay = s.copyWith({.workStart = 0, .workEnd = 1440});
    // An end of 1440 is the next midnight, so the whole day through 23:59:59 counts.
    EXPECT_EQ(allDay.workEndOn(monday), monday.addDays(1));
    EXPECT_TRUE(allDay.isWorkingTime(WallClock::fromFields(2026, 12, 14, 23, 59, 59)));

    // An end at or before the start gives no working time at any minute, rather than wrapping past
    // midnight. Every fifth minute of the day is checked.
    for (auto [start, end] : {std::pair{600, 600}, std::pair{900, 600}}) {
        const auto inverted = s.copyWith({.workStart = start, .workEnd = end});
        for (int m = 0; m < 1440; m += 5)
            EXPECT_FALSE(inverted.isWorkingTime(monday.addMinutes(m))) << start << "-" << end << " at " << m;
    }
}

TEST(Shortcut, LabelsAndEquality)
{
    EXPECT_EQ(Shortcut::defaultFor().label(), "Ctrl+Alt+T");
    EXPECT_EQ(Shortcut::defaultFor().key, 458775);
    // Modifiers join in Ctrl, Alt, Shift, Win order before the key label, and meta is shown as
    // Win.
    EXPECT_EQ((Shortcut{0x70017, "T", false, false, true, true}).label(), "Shift+Win+T");
    EXPECT_EQ((Shortcut{0x70042, "F9"}).label(), "F9");
    EXPECT_EQ((Shortcut{0x70042, "F9", true, true, true, true}).label(), "Ctrl+Alt+Shift+Win+F9");

    // Equality and hashing use the key and the four modifiers only, so a different label case
    // still matches.
    const Shortcut relabelled{0x70017, "t", true, true, false, false};
    EXPECT_EQ(relabelled, Shortcut::defaultFor());
    EXPECT_EQ(std::hash<Shortcut>{}(relabelled), std::hash<Shortcut>{}(Shortcut::defaultFor()));
    EXPECT_NE((Shortcut{0x70017, "T", true, true, true, false}), Shortcut::defaultFor());
    EXPECT_NE((Shortcut{0x70018, "T", true, true, false, false}), Shortcut::defaultFor());

    const std::unordered_set<Shortcut> set{Shortcut::defaultFor(), relabelled,
                                           Shortcut{0x70017, "T", true, false, false, false}};
    // The first two elements are equal, and the third differs only in alt, so two remain.
    EXPECT_EQ(set.size(), 2u);

    const auto back = Shortcut::fromJson(Shortcut{0x70017, "T", false, true, true, false}.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->label(), "Alt+Shift+T");
}

namespace {

// Preferences that log each write and can be told to fail it.
class RecordingPreferences : public MemoryPreferences {
public:
    // Non-owning. The fixture points it at its own log, and null turns logging off.
    std::vector<std::string> *log = nullptr;
    bool failWrites = false;

    QCoro::Task<> setString(QString key, QString value) override
    {
        // The write is logged before the failure check, so a failed write still shows in the log.
        if (log)
            log->push_back("write " + key.toStdString());
        // Throwing before delegating leaves nothing stored for the key.
        if (failWrites)
            throw std::runtime_error("disk full");
        auto inner = MemoryPreferences::setString(key, value);
        // Awaiting the inner task lets any error from the in-memory write reach the caller.
        co_await inner;
    }
};

struct StoreFixture : ::testing::Test {
    std::shared_ptr<RecordingPreferences> prefs = std::make_shared<RecordingPreferences>();
    std::vector<std::string> log;

    std::unique_ptr<DesktopSettingsStore> makeStore(DesktopSettings initial = defaultDesktopSettings)
    {
        prefs->log = &log;
        auto store = std::make_unique<DesktopSettingsStore>(prefs, std::move(initial));
        // Each changed signal logs idleMinutes as it stands, so the log shows which value was in
        // force when listeners ran.
        QObject::connect(store.get(), &DesktopSettingsStore::changed, [this, s = store.get()] {
            log.push_back("changed idle=" + std::to_string(s->settings().idleMinutes));
        });
        return store;
    }

    std::string stored() const
    {
        const auto it = prefs->values().find("desktopSettings");
        if (it == prefs->values().end())
            return "<none>";
        return std::get<QString>(it->second).toStdString();
    }
};

} // namespace

TEST_F(StoreFixture, LoadWithNothingStoredKeepsCurrentAndNotifies)
{
    // With nothing stored, load keeps the constructor value and still emits changed once.
    auto store = makeStore(defaultDesktopSettings.copyWith({.idleMinutes = 20}));
    test::await(store->load());
    EXPECT_EQ(store->settings().idleMinutes, 20);
    EXPECT_EQ(log, std::vector<std::string>{"changed idle=20"});
}

TEST_F(StoreFixture, LoadReadsStoredText)
{
    const struct {
        const char *text;
        std::int64_t idle;
    } cases[] = {
        {R"({"idleMinutes": 30, "workDays": [2]})", 30},
        {R"({"idleMinutes": 30.0})", 10},
        {"[]", 10},
        {"null", 10},
        {"{\"idleMinutes\": 30", 10},
        {"not json", 10},
        {"", 10},
    };
    for (const auto &c : cases) {
        prefs->put("desktopSettings", QString::fromUtf8(c.text));
        log.clear();
        // The initial workEnd of 0 becomes 1050 even for valid text, so load replaces the whole
        // value from the stored text instead of merging into it. Unreadable text, such as
        // truncated JSON, "not json" or "", gives the defaults.
        auto store = makeStore(defaultDesktopSettings.copyWith({.idleMinutes = 99, .workEnd = 0}));
        test::await(store->load());
        EXPECT_EQ(store->settings().idleMinutes, c.idle) << c.text;
        EXPECT_EQ(store->settings().workEnd, 1050) << c.text;
        // Exactly one changed per load, whatever the text.
        EXPECT_EQ(log.size(), 1u) << c.text;
        EXPECT_EQ(stored(), c.text); // a bad text stays until the next update
    }
    // A second pass checks that a non-default list field survives loading.
    prefs->put("desktopSettings", QStringLiteral(R"({"idleMinutes": 30, "workDays": [2]})"));
    auto store = makeStore();
    test::await(store->load());
    EXPECT_EQ(store->settings().workDays, std::set<int>{2});
}

TEST_F(StoreFixture, UpdateNotifiesBeforeItWrites)
{
    auto store = makeStore();
    const auto next = defaultDesktopSettings.copyWith({.idleMinutes = 42});
    test::await(store->update(next));
    // update emits changed before writing, and the stored text is exactly toJson().dump().
    EXPECT_EQ(log, (std::vector<std::string>{"changed idle=42", "write desktopSettings"}));
    EXPECT_EQ(stored(), next.toJson().dump());

    auto reloaded = makeStore();
    test::await(reloaded->load());
    EXPECT_EQ(reloaded->settings(), next);
}

TEST_F(StoreFixture, FailedWriteReachesCallerWithNewValueInForce)
{
    auto store = makeStore();
    prefs->failWrites = true;
    // The write error propagates out of update, but the new value was already applied and
    // announced. Only the stored text stays absent.
    EXPECT_THROW(test::await(store->update(defaultDesktopSettings.copyWith({.idleMinutes = 7}))), std::runtime_error);
    EXPECT_EQ(store->settings().idleMinutes, 7);
    EXPECT_EQ(log, (std::vector<std::string>{"changed idle=7", "write desktopSettings"}));
    EXPECT_EQ(stored(), "<none>");
}

TEST_F(StoreFixture, ResetHotkeyClearsItAndRestoresRefusedValues)
{
    auto store = makeStore();
    // workEnd 0 would be refused when read from JSON, but update accepts it as given.
    const auto custom = defaultDesktopSettings.copyWith(
        {.idleMinutes = 25, .workEnd = 0, .hotkey = Shortcut{0x70042, "F9", true, false, false, false}});
    test::await(store->update(custom));
    log.clear();

    // resetHotkey drops the hotkey and also turns the refused workEnd 0 back into 1050, while the
    // valid idleMinutes 25 stays. It then notifies and writes in the same order as update.
    test::await(store->resetHotkey());
    EXPECT_FALSE(store->settings().hotkey);
    EXPECT_EQ(store->settings().hotkeyFor(), Shortcut::defaultFor());
    EXPECT_EQ(store->settings().workEnd, 1050);
    EXPECT_EQ(store->settings().idleMinutes, 25);
    EXPECT_EQ(log, (std::vector<std::string>{"changed idle=25", "write desktopSettings"}));
    EXPECT_EQ(Json::parse(stored())["hotkey"], nullptr);
}
