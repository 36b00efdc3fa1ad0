/*
 * Reads and writes the signed-in user. fromJson requires id, name and email, and fills a default
 * for each other field that is missing. toJson writes all six fields under the keys fromJson
 * reads.
 */
#include "models/user.h"

#include "utils/json_read.h"

namespace corvane {

User User::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "user");
    User user;
    user.id = requiredInt(json, "id");
    user.name = requiredString(json, "name");
    user.email = requiredString(json, "email");
    const auto *format = findKey(json, "time_format");
    // A missing key, a non-string or any other text gives "24h"; for example, "12H" reads as
    // "24h".
    user.timeFormat = format && format->is_string() && format->get_ref<const std::string &>() == "12h"
                          ? QStringLiteral("12h")
                          : QStringLiteral("24h");
    // A missing flag counts as verified, and a missing timezone gives Europe/London.
    user.emailVerified = optionalBool(json, "email_verified").value_or(true);
    user.timezone = optionalString(json, "timezone").value_or(QStringLiteral("Europe/London"));
    return user;
}

nlohmann::ordered_json User::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id;
    json["name"] = jsonText(name);
    json["email"] = jsonText(email);
    json["time_format"] = jsonText(timeFormat);
    json["email_verified"] = emailVerified;
    json["timezone"] = jsonText(timezone);
    return json;
}

} // namespace corvane
