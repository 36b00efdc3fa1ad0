#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace corvane {

struct Tag {
    std::int64_t id = 0;
    QString name;
    // "#" followed by hex digits.
    QString color;

    static Tag fromJson(const nlohmann::ordered_json &json);
    // A list of tag objects; null gives an empty list.
    static std::vector<Tag> listFromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const Tag &, const Tag &) = default;
};

} // namespace corvane
