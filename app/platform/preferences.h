#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

// The per-user key-value preferences store: string and integer values, removal.
// A value is read back only as the type it was written with.
class Preferences {
public:
    virtual ~Preferences() = default;

    virtual QCoro::Task<std::optional<QString>> getString(QString key) = 0;
    virtual QCoro::Task<std::optional<std::int64_t>> getInt(QString key) = 0;
    virtual QCoro::Task<> setString(QString key, QString value) = 0;
    virtual QCoro::Task<> setInt(QString key, std::int64_t value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Preferences kept in memory, for tests and for runs without a settings file.
class MemoryPreferences : public Preferences {
public:
    using Value = std::variant<QString, std::int64_t>;

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<std::optional<std::int64_t>> getInt(QString key) override;
    QCoro::Task<> setString(QString key, QString value) override;
    QCoro::Task<> setInt(QString key, std::int64_t value) override;
    QCoro::Task<> remove(QString key) override;

    // Direct access for tests.
    const std::map<QString, Value> &values() const { return m_values; }
    void put(const QString &key, Value value) { m_values[key] = std::move(value); }

private:
    std::map<QString, Value> m_values;
};

// Preferences in a user-scope INI file (QSettings). Strings and integers live
// in separate groups so a value keeps its type across runs.
class SettingsPreferences : public Preferences {
public:
    // An empty path means the default user-scope file for the organisation and
    // application names set on the QCoreApplication.
    explicit SettingsPreferences(QString iniPath = {});
    ~SettingsPreferences() override;

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<std::optional<std::int64_t>> getInt(QString key) override;
    QCoro::Task<> setString(QString key, QString value) override;
    QCoro::Task<> setInt(QString key, std::int64_t value) override;
    QCoro::Task<> remove(QString key) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace corvane
