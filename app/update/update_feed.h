#pragma once

// The update feed: where it lives, how versions compare and what an entry of
// the feed offers.

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace corvane {

// The feed at the root of the service's host: the API base address with its
// path replaced by "/updates/windows.json". None when the address is not an
// http(s) address with a host.
std::optional<QUrl> updateFeedUrlFor(const QString &apiBaseUrl);

// Negative, zero or positive as `a` is older than, as new as or newer than
// `b`. Only the first three numbers count; a build suffix ("+4") is ignored
// and a part that is not a decimal number reads as 0.
int compareVersions(const QString &a, const QString &b);

// A version that may name a file: digits separated by single dots.
bool isPlainVersion(const QString &version);

// The feed holds a value of a wrong type that makes the whole check fail.
class FeedFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AppUpdate {
    QString version;
    QUrl url;
    std::optional<QString> notes;
    std::optional<std::int64_t> size;
    bool required = false;

    // The update the feed offers over `current`, or none when it offers
    // nothing newer, no https address or a version that is not plain digits
    // and dots. Throws FeedFormatError when "notes" is neither text nor null.
    static std::optional<AppUpdate> fromFeed(const nlohmann::ordered_json &feed, const QString &current);

    bool operator==(const AppUpdate &) const = default;
};

} // namespace corvane
