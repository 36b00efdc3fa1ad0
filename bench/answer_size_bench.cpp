// The UI loop while a huge answer arrives. A sign-in answer of 100 MB that
// is not JSON and a changes page of 100 MB that is, each sent at full speed
// (one piece, its length announced) and slowly (chunks of 64 KiB, 1 ms
// apart), and a real-shaped changes page just under the client's answer
// limit, read through ApiClient. The service runs in a child process, so its
// copies of the bodies stay out of the figures.
//
// Each run records the longest gap between two ticks of a 1 ms timer on the
// UI loop until the answer is in hand (the longest stall), the peak resident
// set (VmHWM, reset to the resident set before the run) and how the request
// ended; for a page that was read, also how long dropping it takes where the
// caller holds it, on the UI loop. Each figure is the worst of three rounds.
// An argument runs only the scenarios whose names contain it.
#include "api/api_client.h"
#include "devservice/dev_service.h"

#include "process_status.h"
#include "support/coro.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t kHuge = 100u * 1000 * 1000;

using bench::statusKb;

// ---- the service (child process)

Json entryJson(int n)
{
    Json project;
    project["id"] = 1 + n % 40;
    project["uuid"] = "00000000-0000-4000-8000-0000000000" + std::to_string(10 + n % 40);
    project["workspace_id"] = 1;
    project["name"] = "Project " + std::to_string(n % 40);
    project["client"] = "Client";
    project["color"] = "#4CAF50";
    project["hourly_rate"] = 50;
    project["billing_type"] = "hourly";
    project["day_rate"] = nullptr;
    project["hours_per_day"] = 7.5;
    project["fixed_fee"] = nullptr;
    project["estimated_hours"] = nullptr;
    project["logged_seconds"] = 3600;
    project["status"] = "active";
    project["completed_at"] = nullptr;
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", n);
    Json entry;
    entry["id"] = 10'000 + n;
    entry["uuid"] = uuid;
    entry["workspace_id"] = 1;
    entry["project_id"] = project["id"];
    entry["project"] = project;
    entry["user_id"] = 9;
    entry["description"] = "Work item " + std::to_string(n);
    entry["started_at"] = "2024-03-04T09:00:00.000Z";
    entry["ended_at"] = "2024-03-04T10:00:00.000Z";
    entry["is_running"] = false;
    entry["duration_seconds"] = 3600;
    entry["task"] = nullptr;
    entry["tags"] = Json::parse(R"([{"id":5,"uuid":"t5","name":"urgent","color":"#00ff00"}])");
    entry["edited_at"] = "2024-03-04T10:00:00.000Z";
    return entry;
}

// A changes page whose entry list makes it at least `size` bytes.
std::string pageOf(std::size_t size)
{
    Json page;
    page["server_time"] = "2024-03-05T00:00:00.000Z";
    page["next_after"] = nullptr;
    std::string entries;
    for (int n = 0; entries.size() < size; ++n) {
        entries += entries.empty() ? "[" : ",";
        entries += entryJson(n).dump();
    }
    entries += "]";
    page["deletions"] = Json::array();
    std::string text = page.dump();
    text.insert(text.size() - 1, ",\"time_entries\":" + entries);
    return text;
}

struct Scenario {
    const char *name;
    bool signIn;
    std::size_t size;
    bool json;
    bool slow;
};

// Below the client's limit of 64 MiB by a few entries.
constexpr std::size_t kUnderLimit = 64u * 1024 * 1024 - 16 * 1024;

const Scenario kScenarios[] = {
    {"sign-in, 100 MB not JSON, fast", true, kHuge, false, false},
    {"sign-in, 100 MB not JSON, slow", true, kHuge, false, true},
    {"changes page, 100 MB JSON, fast", false, kHuge, true, false},
    {"changes page, 100 MB JSON, slow", false, kHuge, true, true},
    {"changes page, 64 MB JSON, fast", false, kUnderLimit, true, false},
};
constexpr int kScenarioCount = int(sizeof kScenarios / sizeof kScenarios[0]);

dev::Reply replyFor(const Scenario &s)
{
    dev::Reply reply;
    if (s.json) {
        reply.body = pageOf(s.size);
    } else {
        reply.body = "<html>" + std::string(s.size - 6, 'x');
        reply.contentType = "text/html";
    }
    if (s.slow) {
        reply.chunkBytes = 64 * 1024;
        reply.pauseBetweenChunks = std::chrono::milliseconds(1);
    }
    return reply;
}

// Serves each scenario on a port of its own; writes the ports to `out`, then
// serves until `in` closes.
[[noreturn]] void serve(int in, int out)
{
    std::vector<std::unique_ptr<dev::DevService>> services;
    std::vector<int> ports;
    for (const Scenario &s : kScenarios) {
        auto service = std::make_unique<dev::DevService>();
        service->respond(s.signIn ? "POST /login" : "GET /workspaces/{w}/sync/changes", replyFor(s));
        service->start();
        ports.push_back(service->port());
        services.push_back(std::move(service));
    }
    if (::write(out, ports.data(), ports.size() * sizeof(int)) < 0)
        std::_Exit(1);
    char c;
    while (::read(in, &c, 1) > 0) {
    }
    services.clear();
    std::_Exit(0);
}

// ---- the client (this process)

struct Figures {
    double stallMs = 0;
    double dropMs = 0;
    double peakMb = 0;
    double riseMb = 0;
    double seconds = 0;
    std::string outcome;
};

Figures run(const Scenario &s, int port)
{
    ApiClient api(QStringLiteral("http://127.0.0.1:%1/api").arg(port));
    api.setToken(QStringLiteral("1|bench"));

    ::malloc_trim(0);                              // what earlier runs freed goes back to the system ...
    std::ofstream("/proc/self/clear_refs") << "5"; // ... and VmHWM back to the current resident set
    const std::int64_t before = statusKb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();

    Figures f;
    std::optional<Json> page;
    try {
        if (s.signIn) {
            test::await(api.login(QStringLiteral("ann@example.com"), QStringLiteral("pw")));
        } else {
            page = test::await(api.syncChanges(1));
            f.outcome = "read, " + std::to_string(page->size()) + " keys";
        }
    } catch (const ApiException &e) {
        f.outcome = e.toString().toStdString();
    } catch (const std::exception &e) {
        f.outcome = e.what();
    }
    // The gap up to here counts too: the answer's last steps run on the loop.
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    tick.stop();
    f.seconds = double(now) / 1e9;
    f.stallMs = double(longest) / 1e6;
    page.reset();
    f.dropMs = double(clock.nsecsElapsed() - now) / 1e6;
    f.peakMb = double(statusKb("VmHWM")) / 1024.0;
    f.riseMb = double(statusKb("VmHWM") - before) / 1024.0;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    int toChild[2];
    int toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        serve(toChild[0], toParent[1]);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    std::vector<int> ports(kScenarioCount);
    std::size_t got = 0;
    while (got < ports.size() * sizeof(int)) {
        const ssize_t n =
            ::read(toParent[0], reinterpret_cast<char *>(ports.data()) + got, ports.size() * sizeof(int) - got);
        if (n <= 0)
            return 1;
        got += std::size_t(n);
    }

    QCoreApplication app(argc, argv);
    std::printf("resident set at start: %.1f MB\n", double(statusKb("VmRSS")) / 1024.0);
    constexpr int rounds = 3;
    const std::string only = argc > 1 ? argv[1] : "";
    for (int i = 0; i < kScenarioCount; ++i) {
        if (std::string(kScenarios[i].name).find(only) == std::string::npos)
            continue;
        Figures worst;
        for (int round = 0; round < rounds; ++round) {
            const Figures f = run(kScenarios[i], ports[std::size_t(i)]);
            worst.stallMs = std::max(worst.stallMs, f.stallMs);
            worst.dropMs = std::max(worst.dropMs, f.dropMs);
            worst.peakMb = std::max(worst.peakMb, f.peakMb);
            worst.riseMb = std::max(worst.riseMb, f.riseMb);
            worst.seconds = std::max(worst.seconds, f.seconds);
            worst.outcome = f.outcome;
        }
        std::printf("%-34s longest stall %7.1f ms  peak resident %6.1f MB (+%6.1f MB)  %5.2f s  %s", kScenarios[i].name,
                    worst.stallMs, worst.peakMb, worst.riseMb, worst.seconds, worst.outcome.c_str());
        if (worst.dropMs >= 0.1)
            std::printf("; dropping it %.1f ms", worst.dropMs);
        std::printf("\n");
    }

    ::close(toChild[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}
