#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace corvane {

struct Workspace {
    std::int64_t id = 0;
    QString name;
    // Currency code for money texts.
    QString currency;
    // "owner" unlocks owner-only actions.
    QString role;
    std::optional<std::int64_t> memberCount;

    static Workspace fromJson(const nlohmann::ordered_json &json);
    // "id", "name", "currency", "role", "member_count" (null when none).
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const Workspace &, const Workspace &) = default;
};

} // namespace corvane
