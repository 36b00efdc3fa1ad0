/*
 * Reads and writes a workspace. fromJson requires id, name, currency and role and lets
 * member_count be missing. toJson writes the same five keys.
 */
#include "models/workspace.h"

#include "utils/json_read.h"

namespace corvane {

Workspace Workspace::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "workspace");
    Workspace workspace;
    workspace.id = requiredInt(json, "id");
    workspace.name = requiredString(json, "name");
    workspace.currency = requiredString(json, "currency");
    workspace.role = requiredString(json, "role");
    workspace.memberCount = optionalInt(json, "member_count");
    return workspace;
}

nlohmann::ordered_json Workspace::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id;
    json["name"] = jsonText(name);
    json["currency"] = jsonText(currency);
    json["role"] = jsonText(role);
    // None writes an explicit null, so the key is always present.
    json["member_count"] = memberCount ? nlohmann::ordered_json(*memberCount) : nlohmann::ordered_json(nullptr);
    return json;
}

} // namespace corvane
