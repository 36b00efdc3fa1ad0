// corvane-devservice: the development service on 127.0.0.1 for running
// Corvane locally. Usage: corvane-devservice [port] [demo password]
// (port 8787 by default; without a password one is made up and printed).

#include "devservice/dev_service.h"

#include <nlohmann/json.hpp>

#include <openssl/rand.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvane::dev::Reply;
using json = nlohmann::ordered_json;

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

std::string randomText(int bytes)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        unsigned char c = 0;
        RAND_bytes(&c, 1);
        out += digits[c % 36];
    }
    return out;
}

const char *kDemoEmail = "demo@corvane.test";

json demoUser()
{
    return json{{"id", 1},           {"name", "Demo User"},      {"email", kDemoEmail},
                {"time_format", "24h"}, {"email_verified", true}, {"timezone", "Europe/London"}};
}

json demoWorkspaces()
{
    return json::array({json{{"id", 1}, {"name", "Demo"}, {"currency", "GBP"}, {"role", "owner"}, {"member_count", 1}}});
}

} // namespace

int main(int argc, char **argv)
{
    corvane::dev::DevService::Options options;
    options.port = argc > 1 ? std::atoi(argv[1]) : 8787;
    const std::string password = argc > 2 ? argv[2] : randomText(12);
    const std::string token = "1|" + randomText(40);

    corvane::dev::DevService service(options);
    service.setHandler("POST /login", [password, token](const corvane::dev::LoggedRequest &request,
                                                        const std::vector<std::string> &) {
        const json body = json::parse(request.body, nullptr, false);
        const bool ok = body.is_object() && body.value("email", "") == kDemoEmail &&
                        body.value("password", "") == password;
        if (!ok)
            return Reply::json(422, R"({"message":"These credentials do not match our records.","code":"invalid_credentials"})");
        return Reply::json(200, json{{"token", token}, {"user", demoUser()}, {"workspaces", demoWorkspaces()}}.dump());
    });
    service.respond("POST /logout", Reply::empty(204));
    service.respond("POST /tokens/revoke", Reply::empty(204));
    service.respond("GET /user", Reply::json(200, demoUser().dump()));
    service.respond("GET /workspaces", Reply::json(200, demoWorkspaces().dump()));
    service.respond("GET /workspaces/{w}/projects", Reply::json(200, "[]"));
    service.respond("GET /workspaces/{w}/tags", Reply::json(200, "[]"));
    service.respond("GET /workspaces/{w}/time-entries", Reply::json(200, "[]"));
    service.respond("GET /workspaces/{w}/timer/current", Reply::empty(204));

    if (!service.start()) {
        std::fprintf(stderr, "corvane-devservice: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("corvane-devservice on %s\ndemo account: %s / %s\n", service.baseUrl().c_str(), kDemoEmail,
                password.c_str());
    std::fflush(stdout);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    service.stop();
    return 0;
}
