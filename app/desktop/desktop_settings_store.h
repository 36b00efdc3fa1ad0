#pragma once

#include "desktop/desktop_settings.h"
#include "platform/preferences.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace corvane {

// The observable holder of the current desktop settings, kept as JSON text
// under "desktopSettings" in the preferences store.
class DesktopSettingsStore : public QObject {
    Q_OBJECT
public:
    static inline const QString preferenceKey = QStringLiteral("desktopSettings");

    explicit DesktopSettingsStore(std::shared_ptr<Preferences> preferences,
                                  DesktopSettings initial = defaultDesktopSettings, QObject *parent = nullptr);

    const DesktopSettings &settings() const { return m_settings; }
    const std::shared_ptr<Preferences> &preferences() const { return m_preferences; }

    // Reads the stored settings: none stored keeps the current ones; text that
    // is not a JSON object gives the defaults. Always notifies.
    QCoro::Task<> load();
    // Replaces the settings and notifies before writing them; a failed write
    // reaches the caller with the new value already in force.
    QCoro::Task<> update(DesktopSettings settings);
    // Clears the hotkey by passing the settings through the reading rules.
    QCoro::Task<> resetHotkey();

signals:
    void changed();

private:
    std::shared_ptr<Preferences> m_preferences;
    DesktopSettings m_settings;
};

} // namespace corvane
