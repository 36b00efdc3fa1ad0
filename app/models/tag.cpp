/*
 * Reads one tag object, requiring id, name and color, or a list of them. A null list reads as
 * empty, any other non-array throws FormatError, and each element goes through Tag::fromJson.
 */
#include "models/tag.h"

#include "utils/json_read.h"

namespace corvane {

Tag Tag::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "tag");
    Tag tag;
    tag.id = requiredInt(json, "id");
    tag.name = requiredString(json, "name");
    tag.color = requiredString(json, "color");
    return tag;
}

std::vector<Tag> Tag::listFromJson(const nlohmann::ordered_json &json)
{
    // Null is accepted so that entries and rows sending "tags": null read as having no tags.
    if (json.is_null())
        return {};
    if (!json.is_array())
        throw FormatError("tags: expected a list");
    return readList<Tag>(json, "tags", Tag::fromJson);
}

} // namespace corvane
