// corvane-devservice: the development service on 127.0.0.1 for running
// Corvane locally, answering every route from the in-memory service model.
// Usage: corvane-devservice [port] [demo password] [entries]
// (port 8787 by default; without a password one is made up and printed;
// `entries` finished half-hour entries of "Website" end before the start, one an hour).

#include "devservice/dev_service.h"
#include "devservice/service_model.h"

#include <openssl/rand.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

std::string randomText(int length)
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (int i = 0; i < length; ++i) {
        unsigned char c = 0;
        RAND_bytes(&c, 1);
        out += alphabet[c % 36];
    }
    return out;
}

constexpr const char *kDemoEmail = "demo@corvane.test";

} // namespace

int main(int argc, char **argv)
{
    corvane::dev::DevService::Options options;
    options.port = argc > 1 ? std::atoi(argv[1]) : 8787;
    const std::string password = argc > 2 ? argv[2] : randomText(12);

    corvane::dev::ServiceModel model;
    const auto user = model.addUser("Demo User", kDemoEmail, password);
    const auto workspace = model.addWorkspace("Demo", user);
    const std::string website = model.addProject(workspace, "Website", 45);
    model.addProject(workspace, "Internal");
    model.addTag(workspace, "meeting");
    if (const int entries = argc > 3 ? std::atoi(argv[3]) : 0; entries > 0) {
        constexpr std::int64_t hour = 3'600'000;
        model.seedEntries(workspace, user, website, entries, model.now() - std::int64_t(entries + 1) * hour);
    }

    corvane::dev::DevService service(options);
    corvane::dev::serveModel(service, model);
    // The update feed offers the version the build carries: the client is up to date.
    service.respond("GET /updates/windows.json",
                    corvane::dev::Reply::json(200, R"({"version":"1.0.3","url":"https://127.0.0.1/updates/files/)"
                                                   R"(Corvane-Setup-1.0.3.exe","notes":null})"));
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
