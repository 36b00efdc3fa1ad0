#include "desktop/desktop_settings_store.h"

namespace corvane {

DesktopSettingsStore::DesktopSettingsStore(std::shared_ptr<Preferences> preferences, DesktopSettings initial,
                                           QObject *parent)
    : QObject(parent), preferences_(std::move(preferences)), settings_(std::move(initial))
{
}

QCoro::Task<> DesktopSettingsStore::load()
{
    auto reading = preferences_->getString(preferenceKey);
    const std::optional<QString> text = co_await reading;
    if (text) {
        const auto json = nlohmann::ordered_json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
        if (!json.is_discarded() && json.is_object())
            settings_ = DesktopSettings::fromJson(json);
        else
            settings_ = defaultDesktopSettings;
    }
    emit changed();
}

QCoro::Task<> DesktopSettingsStore::update(DesktopSettings settings)
{
    settings_ = std::move(settings);
    emit changed();
    const QString text = QString::fromStdString(settings_.toJson().dump());
    auto writing = preferences_->setString(preferenceKey, text);
    co_await writing;
}

QCoro::Task<> DesktopSettingsStore::resetHotkey()
{
    auto json = settings_.toJson();
    json["hotkey"] = nullptr;
    auto updating = update(DesktopSettings::fromJson(json));
    co_await updating;
}

} // namespace corvane
