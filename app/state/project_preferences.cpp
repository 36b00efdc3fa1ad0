/*
 * Reads and writes per-workspace preference values: the default and last selected project ids as
 * integers, the resumed-from record as "timerId:entryId" text, and the legacy day-rate map as
 * JSON. Each key ends with the workspace id in decimal; workspace 7 gives "defaultProjectId_7".
 * Setters given no value, and keepOnly given an empty map, remove the key.
 */
#include "state/project_preferences.h"

#include "utils/json_read.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane {

namespace {

// Optional "-" then decimal digits only.
std::optional<std::int64_t> readDecimal(QStringView text)
{
    // The '-' is set aside only for the digit check; the whole text is parsed. So "-5" gives -5,
    // while "-", "" and "5-" give none, and a value beyond 64 bits also gives none.
    QStringView digits = text;
    if (digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return std::int64_t(n);
}

} // namespace

QString ProjectPreferences::defaultProjectKey(std::int64_t w)
{
    return QStringLiteral("defaultProjectId_") + QString::number(w);
}

QString ProjectPreferences::lastSelectedProjectKey(std::int64_t w)
{
    return QStringLiteral("lastSelectedProjectId_") + QString::number(w);
}

QString ProjectPreferences::resumedFromKey(std::int64_t w)
{
    return QStringLiteral("resumedFrom_") + QString::number(w);
}

QCoro::Task<std::optional<std::int64_t>> ProjectPreferences::getDefaultProjectId(std::shared_ptr<Preferences> prefs,
                                                                                 std::int64_t w)
{
    auto reading = prefs->getInt(defaultProjectKey(w));
    co_return co_await reading;
}

QCoro::Task<> ProjectPreferences::setDefaultProjectId(std::shared_ptr<Preferences> prefs, std::int64_t w,
                                                      std::optional<std::int64_t> projectId)
{
    if (!projectId) {
        auto removing = prefs->remove(defaultProjectKey(w));
        co_await removing;
        co_return;
    }
    auto writing = prefs->setInt(defaultProjectKey(w), *projectId);
    co_await writing;
}

QCoro::Task<std::optional<std::int64_t>> ProjectPreferences::getLastSelectedProjectId(
    std::shared_ptr<Preferences> prefs, std::int64_t w)
{
    auto reading = prefs->getInt(lastSelectedProjectKey(w));
    co_return co_await reading;
}

QCoro::Task<> ProjectPreferences::setLastSelectedProjectId(std::shared_ptr<Preferences> prefs, std::int64_t w,
                                                           std::int64_t projectId)
{
    auto writing = prefs->setInt(lastSelectedProjectKey(w), projectId);
    co_await writing;
}

QCoro::Task<std::optional<ResumedFrom>> ProjectPreferences::getResumedFrom(std::shared_ptr<Preferences> prefs,
                                                                           std::int64_t w)
{
    auto reading = prefs->getString(resumedFromKey(w));
    const std::optional<QString> text = co_await reading;
    if (!text)
        co_return std::nullopt;
    // Exactly one ':' is needed; "3", "3:4:5" and ":4" all give none.
    const QStringList parts = text->split(u':');
    if (parts.size() != 2)
        co_return std::nullopt;
    const auto timerId = readDecimal(parts[0]);
    const auto entryId = readDecimal(parts[1]);
    if (!timerId || !entryId)
        co_return std::nullopt;
    // The text holds the timer id first, while ResumedFrom takes the entry id first. Example:
    // "12:34" gives timerId 12 and entryId 34, the same order setResumedFrom writes.
    co_return ResumedFrom{*entryId, *timerId};
}

QCoro::Task<> ProjectPreferences::setResumedFrom(std::shared_ptr<Preferences> prefs, std::int64_t w,
                                                 std::optional<ResumedFrom> record)
{
    if (!record) {
        auto removing = prefs->remove(resumedFromKey(w));
        co_await removing;
        co_return;
    }
    // Written as timerId, then ':', then entryId, matching getResumedFrom.
    auto writing =
        prefs->setString(resumedFromKey(w), QString::number(record->timerId) + u':' + QString::number(record->entryId));
    co_await writing;
}

QString LegacyDayRates::key(std::int64_t w)
{
    return QStringLiteral("dayRates_") + QString::number(w);
}

QCoro::Task<LegacyDayRateMap> LegacyDayRates::load(std::shared_ptr<Preferences> prefs, std::int64_t w)
{
    auto reading = prefs->getString(key(w));
    const std::optional<QString> text = co_await reading;
    LegacyDayRateMap map;
    if (!text)
        co_return map;
    const auto json = parseJsonOrNone(text->toStdString());
    if (!json || !json->is_object())
        co_return LegacyDayRateMap{};
    // Object keys are project ids in decimal. One bad key, or one value without numeric "day_rate"
    // and "hours_per_day", empties the whole map, which the migration treats as nothing to move.
    for (const auto &[name, value] : json->items()) {
        const auto id = readDecimal(QString::fromStdString(name));
        if (!id || !value.is_object())
            co_return LegacyDayRateMap{};
        const auto *rate = member(value, "day_rate");
        const auto *hours = member(value, "hours_per_day");
        if (!rate || !rate->is_number() || !hours || !hours->is_number())
            co_return LegacyDayRateMap{};
        map.emplace_back(*id, LegacyDayRate{rate->get<double>(), hours->get<double>()});
    }
    co_return map;
}

QCoro::Task<> LegacyDayRates::keepOnly(std::shared_ptr<Preferences> prefs, std::int64_t w, LegacyDayRateMap map)
{
    if (map.empty()) {
        auto removing = prefs->remove(key(w));
        co_await removing;
        co_return;
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto &[id, rate] : map) {
        nlohmann::ordered_json value = nlohmann::ordered_json::object();
        value["day_rate"] = rate.dayRate;
        value["hours_per_day"] = rate.hoursPerDay;
        // The key is the project id in decimal, so load can read it back.
        json[std::to_string(id)] = std::move(value);
    }
    auto writing = prefs->setString(key(w), QString::fromStdString(json.dump()));
    co_await writing;
}

} // namespace corvane
