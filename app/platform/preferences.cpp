/*
 * Two Preferences back ends behind the same coroutine interface, and each of their tasks finishes
 * without suspending. MemoryPreferences keeps one typed value per key in a map.
 * SettingsPreferences writes through QSettings under a string/ or int/ prefix, and each write
 * clears the other type's entry. In both, reading a key as the wrong type gives none.
 */
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QSettings>

namespace corvane {

QCoro::Task<std::optional<QString>> MemoryPreferences::getString(QString key)
{
    const auto it = m_values.find(key);
    // A key written as an integer reads as none here, and the reverse holds in getInt.
    if (it == m_values.end() || !std::holds_alternative<QString>(it->second))
        co_return std::nullopt;
    // A copy: QCoro's return_value moves from an lvalue of another type.
    co_return QString(std::get<QString>(it->second));
}

QCoro::Task<std::optional<std::int64_t>> MemoryPreferences::getInt(QString key)
{
    const auto it = m_values.find(key);
    if (it == m_values.end() || !std::holds_alternative<std::int64_t>(it->second))
        co_return std::nullopt;
    co_return std::get<std::int64_t>(it->second);
}

QCoro::Task<> MemoryPreferences::setString(QString key, QString value)
{
    // Assignment replaces the whole variant, so setString over an integer changes the key's type.
    m_values[key] = std::move(value);
    co_return;
}

QCoro::Task<> MemoryPreferences::setInt(QString key, std::int64_t value)
{
    m_values[key] = value;
    co_return;
}

QCoro::Task<> MemoryPreferences::remove(QString key)
{
    m_values.erase(key);
    co_return;
}

struct SettingsPreferences::Impl {
    std::unique_ptr<QSettings> settings;

    // For example, key volume maps to string/volume or int/volume, two separate entries in the
    // same file.
    static QString stringKey(const QString &key) { return QStringLiteral("string/") + key; }
    static QString intKey(const QString &key) { return QStringLiteral("int/") + key; }
};

SettingsPreferences::SettingsPreferences(QString iniPath) : m_impl(std::make_unique<Impl>())
{
    // An empty path picks the user-scope INI file named after the organisation and application
    // names. Any other path is opened as an INI file.
    m_impl->settings = iniPath.isEmpty() ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                                       QCoreApplication::organizationName(),
                                                                       QCoreApplication::applicationName())
                                         : std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
}

SettingsPreferences::~SettingsPreferences() = default;

QCoro::Task<std::optional<QString>> SettingsPreferences::getString(QString key)
{
    const QVariant v = m_impl->settings->value(Impl::stringKey(key));
    if (!v.isValid())
        co_return std::nullopt;
    co_return v.toString();
}

QCoro::Task<std::optional<std::int64_t>> SettingsPreferences::getInt(QString key)
{
    const QVariant v = m_impl->settings->value(Impl::intKey(key));
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // A stored value that is not a number, such as hand-edited text, fails toLongLong and gives
    // none.
    if (!v.isValid() || !ok)
        co_return std::nullopt;
    co_return std::int64_t(n);
}

QCoro::Task<> SettingsPreferences::setString(QString key, QString value)
{
    // Removing the integer entry keeps at most one type per key: after setInt("volume", 5) then
    // setString("volume", "x"), getInt("volume") gives none.
    m_impl->settings->remove(Impl::intKey(key));
    m_impl->settings->setValue(Impl::stringKey(key), value);
    // sync writes the change to the file now rather than later.
    m_impl->settings->sync();
    co_return;
}

QCoro::Task<> SettingsPreferences::setInt(QString key, std::int64_t value)
{
    m_impl->settings->remove(Impl::stringKey(key));
    m_impl->settings->setValue(Impl::intKey(key), qlonglong(value));
    m_impl->settings->sync();
    co_return;
}

QCoro::Task<> SettingsPreferences::remove(QString key)
{
    m_impl->settings->remove(Impl::stringKey(key));
    m_impl->settings->remove(Impl::intKey(key));
    m_impl->settings->sync();
    co_return;
}

} // namespace corvane
