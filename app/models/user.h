#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>

namespace corvane {

// The signed-in user.
struct User {
    std::int64_t id = 0;
    QString name;
    QString email;
    // "12h" or "24h": only the exact text "12h" reads as "12h".
    QString timeFormat = QStringLiteral("24h");
    bool emailVerified = true;
    QString timezone = QStringLiteral("Europe/London");

    static User fromJson(const nlohmann::ordered_json &json);
    // "id", "name", "email", "time_format", "email_verified", "timezone".
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const User &, const User &) = default;
};

} // namespace corvane
