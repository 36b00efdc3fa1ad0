/*
 * Reads typed values out of parsed JSON in two styles. The strict readers fail with a FormatError
 * whose message names the key and the expected kind. A required read goes through requiredValue,
 * which rejects an absent or null key, and then through an as* converter that checks the type. An
 * optional read goes through readPresent, which gives none for an absent or null key but hands any
 * other value to the same converter, so a wrong type still fails. The lenient member helpers never
 * throw for a missing key or a wrong type. Object and list results refer into the caller's JSON
 * and are valid only while it lives.
 */
#include "utils/json_read.h"

#include <limits>

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(std::string_view key, std::string_view expected)
{
    // With key "id" and expected "an integer", the message reads: "id": expected an integer.
    throw FormatError("\"" + std::string(key) + "\": expected " + std::string(expected));
}

std::int64_t asInt(const Json &value, std::string_view key)
{
    // This accepts signed and unsigned integer literals alike and rejects 12.0 and 1e3, which
    // parse as floating point.
    if (!value.is_number_integer())
        fail(key, "an integer");
    // A non-negative literal above the int64 maximum, such as 9223372036854775808, is held as
    // unsigned and would wrap on get<std::int64_t>, so it is rejected first.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        fail(key, "an integer within 64 bits");
    return value.get<std::int64_t>();
}

double asNumber(const Json &value, std::string_view key)
{
    if (!value.is_number())
        fail(key, "a number");
    return value.get<double>();
}

QString asString(const Json &value, std::string_view key)
{
    if (!value.is_string())
        fail(key, "a text");
    // get_ref reads the stored string without copying it, and fromStdString decodes it as UTF-8.
    return QString::fromStdString(value.get_ref<const std::string &>());
}

bool asBool(const Json &value, std::string_view key)
{
    if (!value.is_boolean())
        fail(key, "true or false");
    return value.get<bool>();
}

Instant asInstant(const Json &value, std::string_view key)
{
    if (!value.is_string())
        fail(key, "an ISO-8601 instant");
    const auto parsed = parseIsoInstant(std::string_view(value.get_ref<const std::string &>()));
    // A value that is not text and text that does not parse both give the same message.
    if (!parsed)
        fail(key, "an ISO-8601 instant");
    return *parsed;
}

// The value of a key that is present and not null, read with `read`; none otherwise.
template <typename Read>
auto readPresent(const Json &object, std::string_view key, Read read) -> std::optional<decltype(read(object, key))>
{
    const Json *value = findNonNull(object, key);
    if (!value)
        return std::nullopt;
    return read(*value, key);
}

} // namespace

const Json &requireObject(const Json &value, std::string_view what)
{
    if (!value.is_object())
        throw FormatError(std::string(what) + ": expected an object");
    return value;
}

const Json *findKey(const Json &object, std::string_view key)
{
    // Unlike member, a value that is not an object is a failure here, not an empty result.
    if (!object.is_object())
        throw FormatError("expected an object");
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json *findNonNull(const Json &object, std::string_view key)
{
    const Json *value = findKey(object, key);
    return value && !value->is_null() ? value : nullptr;
}

const Json &requiredValue(const Json &object, std::string_view key)
{
    const Json *value = findKey(object, key);
    if (!value)
        throw FormatError("\"" + std::string(key) + "\": missing");
    // Missing and null keys get separate messages so a failure shows which of the two happened.
    if (value->is_null())
        throw FormatError("\"" + std::string(key) + "\": null");
    return *value;
}

std::int64_t requiredInt(const Json &object, std::string_view key)
{
    return asInt(requiredValue(object, key), key);
}

std::optional<std::int64_t> optionalInt(const Json &object, std::string_view key)
{
    return readPresent(object, key, asInt);
}

double requiredNumber(const Json &object, std::string_view key)
{
    return asNumber(requiredValue(object, key), key);
}

std::optional<double> optionalNumber(const Json &object, std::string_view key)
{
    return readPresent(object, key, asNumber);
}

QString requiredString(const Json &object, std::string_view key)
{
    return asString(requiredValue(object, key), key);
}

std::optional<QString> optionalString(const Json &object, std::string_view key)
{
    return readPresent(object, key, asString);
}

bool requiredBool(const Json &object, std::string_view key)
{
    return asBool(requiredValue(object, key), key);
}

std::optional<bool> optionalBool(const Json &object, std::string_view key)
{
    return readPresent(object, key, asBool);
}

Instant requiredInstant(const Json &object, std::string_view key)
{
    return asInstant(requiredValue(object, key), key);
}

std::optional<Instant> optionalInstant(const Json &object, std::string_view key)
{
    return readPresent(object, key, asInstant);
}

const Json &requiredObject(const Json &object, std::string_view key)
{
    const Json &value = requiredValue(object, key);
    if (!value.is_object())
        fail(key, "an object");
    return value;
}

const Json *optionalObject(const Json &object, std::string_view key)
{
    const Json *value = findNonNull(object, key);
    // A null value gives nullptr; a present value of another type fails rather than being skipped.
    if (value && !value->is_object())
        fail(key, "an object");
    return value;
}

const Json &requiredList(const Json &object, std::string_view key)
{
    const Json &value = requiredValue(object, key);
    if (!value.is_array())
        fail(key, "a list");
    return value;
}

const Json *optionalList(const Json &object, std::string_view key)
{
    const Json *value = findNonNull(object, key);
    if (value && !value->is_array())
        fail(key, "a list");
    return value;
}

const Json *member(const Json &value, std::string_view key)
{
    // The lenient counterpart of findKey: a value that is not an object gives nullptr instead of a
    // FormatError.
    if (!value.is_object())
        return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

const Json *objectMember(const Json &value, std::string_view key)
{
    const Json *found = member(value, key);
    return found && found->is_object() ? found : nullptr;
}

std::optional<QString> textMember(const Json &value, std::string_view key)
{
    const Json *found = member(value, key);
    // A key holding a number, or null, gives none just like a missing key.
    if (!found || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get_ref<const std::string &>());
}

bool isNullOrAbsent(const Json &value, std::string_view key)
{
    const Json *found = member(value, key);
    return !found || found->is_null();
}

std::optional<std::int64_t> msOrNull(const Json &value)
{
    // Anything that is not text, null included, gives none; text is strict and must parse.
    if (!value.is_string())
        return std::nullopt;
    const auto parsed = parseIsoInstant(std::string_view(value.get_ref<const std::string &>()));
    if (!parsed)
        throw FormatError("\"" + value.get<std::string>() + "\" is not an ISO-8601 instant");
    return parsed->ms;
}

Json parseJson(std::string_view text)
{
    return Json::parse(text);
}

std::optional<Json> parseJsonOrNone(std::string_view text)
{
    // With exceptions off, bad text yields a discarded value instead of a throw, and that is
    // mapped to none.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace corvane
