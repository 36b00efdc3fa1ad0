/*
 * Turns the update feed's JSON into an AppUpdate and works out where the feed lives. Versions
 * compare by their first three numbers only (versionNumbers), while isPlainVersion decides which
 * feed versions are accepted at all. fromFeed combines both and accepts only a plain, strictly
 * newer version with an https address.
 */
#include "update/update_feed.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace corvane {

namespace {

// "1.12.3+4" gives {1, 12, 3}, "2.x" gives {2, 0, 0} and "1.2" gives {1, 2, 0}; a part too large
// for qint64 also reads as 0.
std::array<qint64, 3> versionNumbers(const QString &version)
{
    std::array<qint64, 3> numbers{0, 0, 0};
    const QStringList parts = version.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        const QString &part = parts[i];
        bool ok = !part.isEmpty();
        for (QChar c : part)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const qint64 value = ok ? part.toLongLong(&ok) : 0;
        numbers[i] = ok ? value : 0;
    }
    return numbers;
}

// None for a missing key or for a value that is not text.
std::optional<QString> text(const nlohmann::ordered_json &feed, const char *key)
{
    const auto found = feed.find(key);
    if (found == feed.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

std::optional<QUrl> updateFeedUrlFor(const QString &apiBaseUrl)
{
    // The scheme check ignores case; the host and port are kept, while the path, query, fragment
    // and user info are replaced or dropped.
    QUrl url(apiBaseUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    url.setPath(QStringLiteral("/updates/windows.json"));
    url.setQuery(QString());
    url.setFragment(QString());
    url.setUserInfo(QString());
    return url;
}

int compareVersions(const QString &a, const QString &b)
{
    const auto left = versionNumbers(a);
    const auto right = versionNumbers(b);
    // The first differing number decides, so 1.10 is newer than 1.9.
    for (int i = 0; i < 3; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

bool isPlainVersion(const QString &version)
{
    // Each part has one to nine digits and there are one to eight parts, so no suffix, sign or
    // empty part passes.
    static const QRegularExpression plain(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,7}$"));
    return plain.match(version).hasMatch();
}

std::optional<AppUpdate> AppUpdate::fromFeed(const nlohmann::ordered_json &feed, const QString &current)
{
    if (!feed.is_object())
        return std::nullopt;
    const std::optional<QString> version = text(feed, "version");
    const std::optional<QString> address = text(feed, "url");
    if (!version || !address || !isPlainVersion(*version) || compareVersions(*version, current) <= 0)
        return std::nullopt;
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;

    AppUpdate update;
    update.version = *version;
    update.url = url;
    // A wrong type of notes fails the whole check.
    if (const auto found = feed.find("notes"); found != feed.end() && !found->is_null()) {
        if (!found->is_string())
            throw FeedFormatError("\"notes\" is neither text nor null");
        const QString trimmed = QString::fromStdString(found->get<std::string>()).trimmed();
        if (!trimmed.isEmpty())
            update.notes = trimmed;
    }
    // A size that is negative or not an integer is ignored, not treated as an error.
    if (const auto size = feed.find("size");
        size != feed.end() && size->is_number_integer() && size->get<std::int64_t>() >= 0)
        update.size = size->get<std::int64_t>();
    // A minimum that is not text is ignored; when one is given, the update is required while
    // `current` is older than it.
    if (const std::optional<QString> minimum = text(feed, "minimum_version"))
        update.required = compareVersions(current, *minimum) < 0;
    return update;
}

} // namespace corvane
