#pragma once

// The page of the desktop settings: idle detection, working hours, reminders,
// the tray, start at login and the system-wide shortcut. Every change is
// written through the settings store at once; there is no save button.

#include "desktop/desktop_settings.h"
#include "widgets/modal_host.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QLabel;

namespace corvane {

class DesktopPlatformServices;
class Updater;
class DesktopSettingsStore;

// The shortcut a key-down event makes: with Ctrl, Alt or the Windows key held
// and a key that is not a modifier, the physical key (from the native scan
// code) as a HID usage, the key's label (upper-cased when one character) and
// the four modifier states. Shift alone is not enough; otherwise none.
std::optional<Shortcut> shortcutFromKeyEvent(const QKeyEvent &event);

// An on/off switch.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget *parent = nullptr);
    // The track with room round it for the focus ring, which stands apart from it.
    QSize sizeHint() const override { return QSize(46, 28); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "Press the new shortcut": listens to every key event of the application
// while it is shown and closes with the first usable combination (a
// Shortcut), or with none on Esc or "Cancel". While it is shown the desktop's
// shortcut grabs are suspended, so the keys reach it.
class RecordShortcutDialog : public ModalDialogFor<Shortcut> {
    Q_OBJECT
public:
    explicit RecordShortcutDialog(DesktopPlatformServices *services, QWidget *parent = nullptr);
    ~RecordShortcutDialog() override;

    // Handles one key event; true when it goes no further.
    bool onKey(QKeyEvent *event);
    static bool isModifier(int key);
    bool hintShown() const { return m_hintShown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stopListening();

    DesktopPlatformServices *m_services;
    QLabel *m_text = nullptr;
    bool m_hintShown = false;
    bool m_listening = false;
};

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // `services` is null when desktop features are off; without an
    // `updater` the page has no "Updates" section.
    SettingsScreen(DesktopSettingsStore &store, DesktopPlatformServices *services, Updater *updater = nullptr,
                   QWidget *parent = nullptr);

    // Records a new shortcut and stores it; cancelling changes nothing.
    QCoro::Task<> changeShortcut();

private:
    void refresh();
    void write(const DesktopSettings::Changes &changes);
    QWidget *section(const QString &title, const std::optional<QString> &note, const std::vector<QWidget *> &rows,
                     const QString &name);
    QWidget *switchRow(const QString &title, const std::optional<QString> &subtitle, const QString &name,
                       std::function<bool(const DesktopSettings &)> value, std::function<void(bool)> onChange);
    QWidget *choiceRow(const QString &label, const QString &name, std::vector<std::int64_t> options,
                       std::function<QString(std::int64_t)> labelOf,
                       std::function<std::int64_t(const DesktopSettings &)> value,
                       std::function<bool(const DesktopSettings &)> enabled,
                       std::function<void(std::int64_t)> onChange);
    QWidget *timeRow(const QString &label, const QString &name,
                     std::function<std::int64_t(const DesktopSettings &)> value,
                     std::function<void(int minutes)> onChange);
    QWidget *dayChips();
    QWidget *shortcutRow();

    // Both kept for the process (the start-up routine's store, the desktop
    // services), so they outlive every wait of the screen.
    DesktopSettingsStore &m_store;
    DesktopPlatformServices *m_services;
    std::vector<std::function<void(const DesktopSettings &)>> m_refreshers;
};

} // namespace corvane
