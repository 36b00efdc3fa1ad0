/*
 * Parses the sign-in answer after checking that it is an object: the token, the user object and
 * the workspace list are all required, and the user and each workspace are read by their own
 * fromJson functions.
 */
#include "models/login_result.h"

#include "utils/json_read.h"

namespace corvane {

LoginResult LoginResult::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "sign-in answer");
    LoginResult result;
    result.token = requiredString(json, "token");
    result.user = readNested("user", [&] { return User::fromJson(requiredObject(json, "user")); });
    result.workspaces = readList<Workspace>(requiredList(json, "workspaces"), "workspaces", Workspace::fromJson);
    return result;
}

} // namespace corvane
