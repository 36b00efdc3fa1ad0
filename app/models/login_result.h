#pragma once

#include "models/user.h"
#include "models/workspace.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace corvane {

// The answer of sign-in.
struct LoginResult {
    // "<integer id>|<secret>".
    QString token;
    User user;
    std::vector<Workspace> workspaces;

    // {"token": text, "user": object, "workspaces": list of objects}.
    static LoginResult fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const LoginResult &, const LoginResult &) = default;
};

} // namespace corvane
