#pragma once

// Strict readers shared by every record that is read from the service's JSON.
//
// A required key must be present with its type; null fails. An optional key
// gives none when it is absent or null, and fails when it holds another type.
// Integers accept integer literals only (12.0 and 1e3 fail); numbers accept
// integers and decimals as double; booleans accept true and false only.
// Any failure throws FormatError, which is not a service error.

#include "utils/time_types.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// A record could not be read from its JSON.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws FormatError unless `value` is an object; `what` names the record.
const nlohmann::ordered_json &requireObject(const nlohmann::ordered_json &value, std::string_view what);

// The value under `key`, or nullptr when the key is absent. Null values are returned.
const nlohmann::ordered_json *findKey(const nlohmann::ordered_json &object, std::string_view key);
// The value under `key`, or nullptr when the key is absent or null.
const nlohmann::ordered_json *findNonNull(const nlohmann::ordered_json &object, std::string_view key);
// The value under `key`; FormatError when absent or null.
const nlohmann::ordered_json &requiredValue(const nlohmann::ordered_json &object, std::string_view key);

std::int64_t requiredInt(const nlohmann::ordered_json &object, std::string_view key);
std::optional<std::int64_t> optionalInt(const nlohmann::ordered_json &object, std::string_view key);

double requiredNumber(const nlohmann::ordered_json &object, std::string_view key);
std::optional<double> optionalNumber(const nlohmann::ordered_json &object, std::string_view key);

QString requiredString(const nlohmann::ordered_json &object, std::string_view key);
std::optional<QString> optionalString(const nlohmann::ordered_json &object, std::string_view key);

bool requiredBool(const nlohmann::ordered_json &object, std::string_view key);
std::optional<bool> optionalBool(const nlohmann::ordered_json &object, std::string_view key);

// ISO-8601 text with "Z" or an offset (parseIsoInstant).
Instant requiredInstant(const nlohmann::ordered_json &object, std::string_view key);
std::optional<Instant> optionalInstant(const nlohmann::ordered_json &object, std::string_view key);

// An object value; the optional form gives nullptr when absent or null.
const nlohmann::ordered_json &requiredObject(const nlohmann::ordered_json &object, std::string_view key);
const nlohmann::ordered_json *optionalObject(const nlohmann::ordered_json &object, std::string_view key);
// A list value; the optional form gives nullptr when absent or null.
const nlohmann::ordered_json &requiredList(const nlohmann::ordered_json &object, std::string_view key);
const nlohmann::ordered_json *optionalList(const nlohmann::ordered_json &object, std::string_view key);

// Runs `read` and prefixes the message of a FormatError it throws with `key`,
// so a failure inside a nested record names where it happened.
template <typename Read> auto readNested(std::string_view key, Read &&read) -> decltype(read())
{
    try {
        return std::forward<Read>(read)();
    } catch (const FormatError &e) {
        throw FormatError(std::string(key) + "." + e.what());
    }
}

// Reads every element of `list` (which must be a list) with `read`, naming a
// failing element by its index below `key`.
template <typename T, typename Read>
std::vector<T> readList(const nlohmann::ordered_json &list, std::string_view key, Read &&read)
{
    std::vector<T> out;
    out.reserve(list.size());
    std::size_t index = 0;
    for (const auto &element : list) {
        out.push_back(
            readNested(std::string(key) + "[" + std::to_string(index) + "]", [&]() -> T { return read(element); }));
        ++index;
    }
    return out;
}

// ---- Lenient look-ups, for JSON that is read best-effort (queued payloads,
// stored service copies, the optional parts of an answer): a missing key or a
// value of another type gives nothing instead of a failure.

// The value under `key`; nullptr when `value` is not an object or has no such key.
const nlohmann::ordered_json *member(const nlohmann::ordered_json &value, std::string_view key);
// The object under `key`; nullptr when there is none.
const nlohmann::ordered_json *objectMember(const nlohmann::ordered_json &value, std::string_view key);
// The text under `key`; none when there is no text there.
std::optional<QString> textMember(const nlohmann::ordered_json &value, std::string_view key);
// True when `key` is absent or null (also when `value` is not an object).
bool isNullOrAbsent(const nlohmann::ordered_json &value, std::string_view key);

// The milliseconds of an ISO-8601 text (floored); none for anything that is
// not a text. A text that does not parse fails with FormatError.
std::optional<std::int64_t> msOrNull(const nlohmann::ordered_json &value);

// Decodes a JSON text (nlohmann's parse error on bad text).
nlohmann::ordered_json parseJson(std::string_view text);
// Decodes a JSON text; none when it is not JSON.
std::optional<nlohmann::ordered_json> parseJsonOrNone(std::string_view text);

// JSON text of a QString (UTF-8).
inline nlohmann::ordered_json jsonText(const QString &text)
{
    return text.toStdString();
}
inline nlohmann::ordered_json jsonText(const std::optional<QString> &text)
{
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

} // namespace corvane
