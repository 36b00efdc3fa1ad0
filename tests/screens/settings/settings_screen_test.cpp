// The settings page over a settings store in memory: what its rows show,
// what each change stores, recording a shortcut and the page without
// desktop features.
#include "desktop/desktop_settings_store.h"
#include "platform/key_usage.h"
#include "screens/desktop_fixture.h"
#include "screens/screens_fixture.h"
#include "screens/screenshot_folder.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/update_settings_section.h"
#include "support/coro.h"
#include "support/drop_down.h"
#include "support/focus_chain.h"
#include "update/updater.h"
#include "utils/qstring_print.h"
#include "widgets/focus_ring.h"
#include "widgets/modal_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// Records suspension of the shortcut grabs; registers nothing.
class SuspendLog : public GlobalShortcuts {
public:
    explicit SuspendLog(std::vector<bool> *log) : m_log(log) {}
    bool registerShortcut(const QUuid &, const ShortcutKeys &, std::function<void()>) override { return true; }
    void unregisterShortcut(const QUuid &) override {}
    void unregisterAll() override {}
    void setSuspended(bool suspended) override { m_log->push_back(suspended); }

private:
    std::vector<bool> *m_log;
};

// X key codes (Linux input code + 8) of the keys the tests press.
constexpr quint32 kKeyT = 20 + 8;
constexpr quint32 kKeyF9 = 67 + 8;
constexpr quint32 kKeyLeftCtrl = 29 + 8;
constexpr quint32 kKeyEsc = 1 + 8;

class SettingsTest : public ::testing::Test {
protected:
    // The page in a window with a modal host; desktop features on when `desktop`.
    SettingsScreen *page(bool desktop, DesktopSettings initial = defaultDesktopSettings, Updater *updater = nullptr)
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        services.reset();
        store = std::make_unique<DesktopSettingsStore>(prefs, initial);
        if (desktop)
            services = quietDesktopServices(std::make_unique<SuspendLog>(&suspensions));
        window = std::make_unique<QWidget>();
        new ModalHost(window.get());
        auto *screen = new SettingsScreen(*store, services.get(), updater, window.get());
        screen->resize(560, 820);
        window->resize(560, 820);
        window->show();
        return screen;
    }

    ~SettingsTest() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QStringList items(QComboBox *combo)
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }

    static ModalDialog *shown(const QString &name)
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            for (ModalDialog *d : w->findChildren<ModalDialog *>(name)) {
                if (d->isShown())
                    return d;
            }
        }
        return nullptr;
    }

    // A key press as the platform delivers it, with its native scan code.
    static void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode,
                      const QString &text = {})
    {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(target, &up);
    }

    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::unique_ptr<DesktopSettingsStore> store;
    std::vector<bool> suspensions;
    std::unique_ptr<DesktopPlatformServices> services;
    std::unique_ptr<QWidget> window;
};

TEST_F(SettingsTest, ChoicesShowTheirLabelsAndAnUnlistedStoredValueLast)
{
    SettingsScreen *screen = page(true, defaultDesktopSettings.copyWith({.idleMinutes = 25}));
    auto *idle = screen->findChild<QComboBox *>(QStringLiteral("idleMinutes"));
    EXPECT_EQ(items(idle), QStringList({"1m", "2m", "5m", "10m", "15m", "20m", "30m", "45m", "1h 00m", "25m"}));
    EXPECT_EQ(idle->currentText(), QStringLiteral("25m"));
    EXPECT_EQ(items(screen->findChild<QComboBox *>(QStringLiteral("longTimerMinutes"))),
              QStringList(
                  {"1m", "2m", "5m", "15m", "30m", "1h", "2h", "4h", "6h", "8h", "9h", "10h", "12h", "14h", "16h"}));
    auto *target = screen->findChild<QComboBox *>(QStringLiteral("dailyTargetMinutes"));
    EXPECT_EQ(target->count(), 13);
    EXPECT_EQ(target->currentText(), QStringLiteral("7h 30m"));
    EXPECT_FALSE(target->isEnabled()); // the daily target is off by default

    // Choosing a listed value stores it and drops the unlisted one.
    idle->activated(idle->findText(QStringLiteral("5m")));
    EXPECT_EQ(store->settings().idleMinutes, 5);
    EXPECT_EQ(idle->count(), 9);
    EXPECT_EQ(idle->currentText(), QStringLiteral("5m"));
    // A switch governs its choice at once.
    screen->findChild<QAbstractButton *>(QStringLiteral("idleEnabled"))->click();
    EXPECT_FALSE(store->settings().idleEnabled);
    EXPECT_FALSE(idle->isEnabled());
}

TEST_F(SettingsTest, WorkingHoursStoreEachChangeAndMidnightAsAnEndIsTheEndOfTheDay)
{
    SettingsScreen *screen = page(true);
    for (int day = 1; day <= 5; ++day)
        screen->findChild<QPushButton *>(QStringLiteral("workDay%1").arg(day))->click();
    EXPECT_TRUE(store->settings().workDays.empty());
    screen->findChild<QPushButton *>(QStringLiteral("workDay7"))->click();
    EXPECT_EQ(store->settings().workDays, std::set<int>({7}));

    struct Case {
        const char *row;
        int hour, minute;
        std::int64_t stored;
        const char *shown;
    };
    const Case cases[] = {
        {"workEnd", 0, 0, 1440, "00:00"},
        {"workEnd", 23, 59, 1439, "23:59"},
        {"workStart", 0, 0, 0, "00:00"},
        {"workStart", 18, 30, 1110, "18:30"}, // after the end: nothing ties them
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.shown);
        auto *button = screen->findChild<QPushButton *>(QString::fromLatin1(c.row));
        button->click();
        ModalDialog *picker = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (picker = shown(QStringLiteral("timePicker"))) != nullptr; }));
        picker->findChild<QSpinBox *>(QStringLiteral("hourField"))->setValue(c.hour);
        picker->findChild<QSpinBox *>(QStringLiteral("minuteField"))->setValue(c.minute);
        picker->findChild<QPushButton *>(QStringLiteral("timeOk"))->click();
        const auto stored = [&] {
            return QString::fromLatin1(c.row) == QStringLiteral("workEnd") ? store->settings().workEnd
                                                                           : store->settings().workStart;
        };
        ASSERT_TRUE(waitUntil([&] { return stored() == c.stored; }));
        EXPECT_EQ(button->text(), QString::fromLatin1(c.shown));
    }
    // What was stored reads back the same on the next start.
    EXPECT_EQ(DesktopSettings::fromJson(store->settings().toJson()).workEnd, 1439);
    EXPECT_EQ(DesktopSettings::fromJson(defaultDesktopSettings.copyWith({.workEnd = 1440}).toJson()).workEnd, 1440);
}

TEST_F(SettingsTest, RecordingAShortcutReadsThePhysicalKeyAndSuspendsTheGrabsMeanwhile)
{
    SettingsScreen *screen = page(true);
    auto *caps = screen->findChild<QLabel *>(QStringLiteral("shortcutKeyCaps"));
    EXPECT_EQ(caps->text(), QStringLiteral("Ctrl+Alt+T"));
    auto *useDefault = screen->findChild<QPushButton *>(QStringLiteral("shortcutUseDefault"));
    EXPECT_TRUE(useDefault->isHidden());

    screen->findChild<QPushButton *>(QStringLiteral("shortcutChange"))->click();
    ModalDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shown(QStringLiteral("recordShortcutDialog"))) != nullptr; }));
    auto *record = static_cast<RecordShortcutDialog *>(dialog);
    EXPECT_EQ(suspensions, std::vector<bool>({true}));
    auto *hint = record->findChild<QLabel *>(QStringLiteral("recordShortcutText"));
    EXPECT_EQ(hint->text(), QStringLiteral("For example Ctrl+Alt+T. Press Esc to cancel."));

    // Ctrl alone keeps waiting; Shift+T is not enough.
    press(window.get(), Qt::Key_Control, Qt::NoModifier, kKeyLeftCtrl);
    EXPECT_TRUE(record->isShown());
    EXPECT_FALSE(record->hintShown());
    press(window.get(), Qt::Key_T, Qt::ShiftModifier, kKeyT, QStringLiteral("T"));
    EXPECT_TRUE(record->isShown());
    EXPECT_EQ(hint->text(), QStringLiteral("Hold Ctrl, Alt or the Windows key with it."));

    press(window.get(), Qt::Key_T, Qt::ControlModifier, kKeyT, QStringLiteral("\x14"));
    ASSERT_TRUE(waitUntil([&] { return store->settings().hotkey.has_value(); }));
    const Shortcut s = *store->settings().hotkey;
    EXPECT_EQ(s.key, 458775);
    EXPECT_EQ(s.keyLabel, QStringLiteral("T"));
    EXPECT_TRUE(s.control);
    EXPECT_FALSE(s.alt || s.shift || s.meta);
    EXPECT_EQ(suspensions, std::vector<bool>({true, false}));
    EXPECT_EQ(caps->text(), QStringLiteral("Ctrl+T"));
    EXPECT_FALSE(useDefault->isHidden());

    // Esc cancels, also with Ctrl held; the shortcut stays.
    for (Qt::KeyboardModifiers held :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        screen->findChild<QPushButton *>(QStringLiteral("shortcutChange"))->click();
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("recordShortcutDialog")) != nullptr; }));
        press(window.get(), Qt::Key_Escape, held, kKeyEsc);
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("recordShortcutDialog")) == nullptr; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(store->settings().hotkey->label(), QStringLiteral("Ctrl+T"));
    }
    EXPECT_EQ(suspensions, std::vector<bool>({true, false, true, false, true, false}));

    useDefault->click();
    ASSERT_TRUE(waitUntil([&] { return !store->settings().hotkey.has_value(); }));
    EXPECT_EQ(caps->text(), QStringLiteral("Ctrl+Alt+T"));
}

TEST_F(SettingsTest, ShortcutsFromKeyEvents)
{
    struct Case {
        const char *what;
        int key;
        Qt::KeyboardModifiers held;
        quint32 scanCode;
        QString text;
        std::optional<QString> label;
        std::int64_t usage;
    };
    const Case cases[] = {
        {"Ctrl+Alt+F9", Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier, kKeyF9, {}, "Ctrl+Alt+F9", 0x70042},
        {"Win+Shift+T", Qt::Key_T, Qt::MetaModifier | Qt::ShiftModifier, kKeyT, "T", "Shift+Win+T", 0x70017},
        {"Alt+t", Qt::Key_T, Qt::AltModifier, kKeyT, "t", "Alt+T", 0x70017},
        {"Shift+T", Qt::Key_T, Qt::ShiftModifier, kKeyT, "T", std::nullopt, 0},
        {"T", Qt::Key_T, Qt::NoModifier, kKeyT, "t", std::nullopt, 0},
        {"Ctrl with Ctrl", Qt::Key_Control, Qt::ControlModifier, kKeyLeftCtrl, {}, std::nullopt, 0},
        {"Ctrl and an unknown key", Qt::Key_T, Qt::ControlModifier, 0, {}, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QKeyEvent event(QEvent::KeyPress, c.key, c.held, c.scanCode, 0, 0, c.text);
        const std::optional<Shortcut> s = shortcutFromKeyEvent(event);
        ASSERT_EQ(s.has_value(), c.label.has_value());
        if (s) {
            EXPECT_EQ(s->label(), *c.label);
            EXPECT_EQ(s->key, c.usage);
        }
    }
    // The key table agrees with the platform's arrows and keypad.
    EXPECT_EQ(hidUsageForSet1ScanCode(0x48, true), std::optional<std::uint32_t>(0x70052));  // Up
    EXPECT_EQ(hidUsageForSet1ScanCode(0x48, false), std::optional<std::uint32_t>(0x70060)); // keypad 8
    EXPECT_EQ(hidUsageForNativeScanCode(103 + 8), std::optional<std::uint32_t>(0x70052));
}

TEST_F(SettingsTest, WithoutDesktopFeaturesTheNotesSayWhyAndTheDesktopRowsAreOff)
{
    Shortcut own = Shortcut::defaultFor();
    own.alt = false;
    SettingsScreen *screen = page(false, defaultDesktopSettings.copyWith({.hotkey = own}));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("remindersSectionNote"))->text(),
              QStringLiteral("Notifications are not available on this system."));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("traySectionNote"))->text(),
              QStringLiteral("Not available on this system."));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("shortcutSectionNote"))->text(),
              QStringLiteral("Not available on this system."));
    for (const char *name : {"keepRunningInTray", "startAtLogin", "hotkeyEnabled"})
        EXPECT_FALSE(screen->findChild<QAbstractButton *>(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_FALSE(screen->findChild<QPushButton *>(QStringLiteral("shortcutChange"))->isEnabled());
    // The reminders still work, and so does going back to the default shortcut.
    auto *reminder = screen->findChild<QAbstractButton *>(QStringLiteral("noTimerReminderEnabled"));
    EXPECT_TRUE(reminder->isEnabled());
    reminder->click();
    EXPECT_FALSE(store->settings().noTimerReminderEnabled);
    auto *useDefault = screen->findChild<QPushButton *>(QStringLiteral("shortcutUseDefault"));
    ASSERT_TRUE(useDefault->isEnabled());
    useDefault->click();
    ASSERT_TRUE(waitUntil([&] { return !store->settings().hotkey.has_value(); }));

    // With desktop features on, "Change" follows the shortcut switch; the key cap stays.
    SettingsScreen *on = page(true, defaultDesktopSettings.copyWith({.hotkeyEnabled = false}));
    EXPECT_FALSE(on->findChild<QLabel *>(QStringLiteral("traySectionNote")));
    EXPECT_FALSE(on->findChild<QPushButton *>(QStringLiteral("shortcutChange"))->isEnabled());
    EXPECT_EQ(on->findChild<QLabel *>(QStringLiteral("shortcutKeyCaps"))->text(), QStringLiteral("Ctrl+Alt+T"));
    on->findChild<QAbstractButton *>(QStringLiteral("hotkeyEnabled"))->click();
    EXPECT_TRUE(on->findChild<QPushButton *>(QStringLiteral("shortcutChange"))->isEnabled());
}

TEST_F(SettingsTest, TheUpdatesSectionIsShownOnlyWithAnUpdater)
{
    EXPECT_FALSE(page(true)->findChild<QWidget *>(QStringLiteral("updatesSection")));
    Updater updater(QStringLiteral("1.0.3"), std::nullopt, []() -> QCoro::Task<> { co_return; });
    auto *section =
        page(true, defaultDesktopSettings, &updater)->findChild<QWidget *>(QStringLiteral("updatesSection"));
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->findChild<UpdateSettingsSection *>());
    window.reset();
}

// Tab walks the settings as they read, meets every control once and stops at
// nothing that shows no ring (the page's scroll area); Shift+Tab walks back.
TEST_F(SettingsTest, TabWalksEveryControlInReadingOrder)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    SettingsScreen *screen = page(true);
    auto *first = screen->findChild<QWidget *>(QStringLiteral("idleEnabled"));
    ASSERT_TRUE(first);
    const QStringList round = tabRound(first);
    for (const QString &name : round)
        EXPECT_FALSE(name.startsWith(QStringLiteral("QScrollArea"))) << "a stop that shows nothing";
    expectInOrder(round, {"idleEnabled", "idleMinutes", "workDay1", "workDay7", "workStart", "workEnd",
                          "noTimerReminderEnabled", "longTimerEnabled", "longTimerMinutes", "dailyTargetEnabled",
                          "keepRunningInTray", "startAtLogin", "hotkeyEnabled", "shortcutChange"});
    EXPECT_NO_FATAL_FAILURE(expectTabRound(screen, round));

    // A switch turns on Space and on Enter.
    auto *toggle = qobject_cast<QAbstractButton *>(first);
    ASSERT_TRUE(toggle);
    const bool was = toggle->isChecked();
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_NE(toggle->isChecked(), was);
    QTest::keyClick(toggle, Qt::Key_Return);
    EXPECT_EQ(toggle->isChecked(), was);
}

// How many separate runs of the focus colour the picture's middle column crosses.
int focusColourRuns(const QImage &image)
{
    const QColor ring = colour(colours::focus);
    const auto near = [&](QColor c) {
        return std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) + std::abs(c.blue() - ring.blue()) <
               60;
    };
    const int length = image.height();
    int runs = 0;
    bool inRun = false;
    for (int i = 0; i < length; ++i) {
        const QColor c(image.pixel(image.width() / 2, i));
        if (near(c) && !inRun)
            ++runs;
        inRun = near(c);
    }
    return runs;
}

// A switch that has the keys shows its ring apart from its track, on as off:
// down its middle the ring's top and bottom stand clear of the track, which
// on an on switch is of the ring's colour too.
TEST_F(SettingsTest, ASwitchShowsItsFocusRingApartFromItsTrack)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    SettingsScreen *screen = page(true);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ScreenshotFolder shots;
    auto *toggle = screen->findChild<QAbstractButton *>(QStringLiteral("idleEnabled"));
    ASSERT_TRUE(toggle);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        if (toggle->isChecked() != on)
            toggle->click();
        ASSERT_EQ(toggle->isChecked(), on);
        EXPECT_NO_FATAL_FAILURE(expectFocusRing(toggle));
        ASSERT_TRUE(showsFocusRing(toggle));
        const QImage image = toggle->grab().toImage();
        EXPECT_EQ(focusColourRuns(image), on ? 3 : 2);
        const QString name =
            QStringLiteral("settings_switch_%1_ring_%2x").arg(on ? "on" : "off").arg(qApp->devicePixelRatio());
        shots.save(window.get(), name + QStringLiteral("_560x820"), colour(colours::focus));
        shots.save(image.scaled(image.size() * 6), name + QStringLiteral("_zoomed"), colour(colours::focus));
    }
}

// Each of the page's drop-down lists opens with all its choices in view (the
// long-running timer's fifteen among them), no scroll arrow, no blank row.
TEST_F(SettingsTest, EveryDropDownShowsAllItsChoices)
{
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    SettingsScreen *screen =
        page(true, DesktopSettings{defaultDesktopSettings}.copyWith({.idleEnabled = true,
                                                                     .noTimerReminderEnabled = true,
                                                                     .longTimerEnabled = true,
                                                                     .dailyTargetEnabled = true}));
    const QList<QComboBox *> combos = screen->findChildren<QComboBox *>();
    ASSERT_GE(combos.size(), 4);
    for (QComboBox *combo : combos) {
        SCOPED_TRACE(combo->objectName().toStdString());
        ASSERT_TRUE(combo->isEnabled());
        ASSERT_TRUE(openDropDown(combo));
        EXPECT_NO_FATAL_FAILURE(expectWholeDropDown(combo));
        combo->hidePopup();
    }
}

} // namespace
