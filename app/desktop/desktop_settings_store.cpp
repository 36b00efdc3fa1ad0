/*
 * Keeps the current settings in memory and mirrors them as JSON text in the preferences store,
 * emitting changed after each load and update so that observers read settings() again.
 */
#include "desktop/desktop_settings_store.h"

namespace corvane {

DesktopSettingsStore::DesktopSettingsStore(std::shared_ptr<Preferences> preferences, DesktopSettings initial,
                                           QObject *parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_settings(std::move(initial))
{
}

QCoro::Task<> DesktopSettingsStore::load()
{
    auto reading = m_preferences->getString(preferenceKey);
    const std::optional<QString> text = co_await reading;
    if (text) {
        // Parsing without exceptions turns corrupt text into a discarded value, so it resets to
        // the defaults instead of throwing.
        const auto json = nlohmann::ordered_json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
        if (!json.is_discarded() && json.is_object())
            m_settings = DesktopSettings::fromJson(json);
        else
            m_settings = defaultDesktopSettings;
    }
    emit changed();
}

QCoro::Task<> DesktopSettingsStore::update(DesktopSettings settings)
{
    m_settings = std::move(settings);
    emit changed();
    const QString text = QString::fromStdString(m_settings.toJson().dump());
    auto writing = m_preferences->setString(preferenceKey, text);
    co_await writing;
}

QCoro::Task<> DesktopSettingsStore::resetHotkey()
{
    // The other fields also pass through fromJson's range checks, so any value that copyWith set
    // out of range goes back to its default.
    auto json = m_settings.toJson();
    json["hotkey"] = nullptr;
    auto updating = update(DesktopSettings::fromJson(json));
    co_await updating;
}

} // namespace corvane
