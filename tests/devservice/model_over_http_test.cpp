/*
 * Drives the service model through a real HTTP listener: serveModel puts the model behind the
 * DevService, its routes are reached under an /api prefix, and a client logs in and then sends the
 * bearer token with each call. The first test checks three things: a registered fault and a canned
 * reply are answered before the model, unauthenticated calls get 401, and every request is
 * recorded, faulted and canned ones included. The second test checks who owns a port across start
 * and stop.
 */
#include "devservice/dev_service.h"
#include "devservice/service_model.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace corvane::dev {
namespace {

using Json = nlohmann::ordered_json;

TEST(ServiceModelOverHttp, AnswersUnsetRoutesWhileFaultsAndCannedRepliesComeFirst)
{
    ServiceModel model;
    const std::int64_t ann = model.addUser("Ann", "ann@example.com", "pass-ann");
    const std::int64_t ws = model.addWorkspace("Studio", ann);
    model.addProject(ws, "Website");
    DevService service;
    serveModel(service, model);
    ASSERT_TRUE(service.start());
    const std::string changes = "/workspaces/" + std::to_string(ws) + "/sync/changes";
    // With 2, the first matching request still reaches the model and only the second is faulted,
    // as the three calls below show. The {w} pattern matches the real workspace id, and a query
    // string doesn't stop a match.
    service.fault("GET /workspaces/{w}/sync/changes", 2, Reply::json(503, "{}"));
    service.respond("GET /user", Reply::json(200, R"({"canned":true})"));

    httplib::Client client("127.0.0.1", service.port());
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    const auto login =
        client.Post("/api/login", R"({"email":"ann@example.com","password":"pass-ann"})", "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200);
    const std::string token = Json::parse(login->body)["token"];
    const httplib::Headers auth = {{"Authorization", "Bearer " + token}};

    const auto first = client.Get("/api" + changes, auth);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(Json::parse(first->body)["projects"][0]["name"], "Website");

    const auto faulted = client.Get("/api" + changes, auth);
    ASSERT_TRUE(faulted);
    EXPECT_EQ(faulted->status, 503);

    const auto third = client.Get("/api" + changes + "?since=2024-05-03T10%3A00%3A00.000Z", auth);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200);

    const auto canned = client.Get("/api/user", auth);
    ASSERT_TRUE(canned);
    EXPECT_EQ(canned->body, R"({"canned":true})");

    const auto unauthenticated = client.Get("/api/workspaces");
    ASSERT_TRUE(unauthenticated);
    EXPECT_EQ(unauthenticated->status, 401);
    // Six requests: the login, three change pulls, the canned /user and the refused /workspaces.
    EXPECT_EQ(service.requests().size(), 6u);
    service.stop();
}

// A second service on a taken port must fail to start rather than share the
// port: the kernel would split one program's connections between the two.
TEST(ServiceModelOverHttp, ASecondServiceCannotListenOnATakenPortButARestartCan)
{
    DevService first;
    ASSERT_TRUE(first.start());
    const int port = first.port();
    DevService second(DevService::Options{.port = port});
    EXPECT_FALSE(second.start());
    first.stop();
    DevService again(DevService::Options{.port = port});
    EXPECT_TRUE(again.start());
}

} // namespace

} // namespace corvane::dev
