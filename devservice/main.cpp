// corvane-devservice: the development service on 127.0.0.1 for running
// Corvane locally, answering every route from the in-memory service model.
// Usage: corvane-devservice [port] [demo password] [entries [today]]
// (port 8787 by default, 0 for a free one; without a password one is made up
// and printed). Without `entries` the demo workspace holds a working week of
// entries on four projects, one for each way of billing, so that every screen
// has something to show; with it, just that many finished half-hour entries
// of "Website" end before the start, one an hour. With `today`, that many of
// them are short ones spread over today instead, from midnight to the start,
// in the demo user's zone: a busy day.

#include "devservice/dev_service.h"
#include "devservice/service_model.h"

#include <QDateTime>
#include <QTimeZone>

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
constexpr const char *kDemoZone = "Europe/London";
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

using Json = corvane::dev::ServiceModel::Json;

// `entries` finished entries of the project, the last `today` of them today:
// the others one an hour before today, today's evenly from midnight to now.
void seedEntries(corvane::dev::ServiceModel &model, std::int64_t workspace, std::int64_t user,
                 const std::string &project, int entries, int today)
{
    const std::int64_t now = model.now();
    const QTimeZone zone(kDemoZone);
    const std::int64_t midnight = QDateTime::fromMSecsSinceEpoch(now, zone).date().startOfDay(zone).toMSecsSinceEpoch();
    const int before = entries - today;
    const std::int64_t end = today > 0 ? midnight : now;
    model.seedEntries(workspace, user, project, before, end - std::int64_t(before + 1) * kHour);
    if (today > 0) {
        // At least two seconds apart, so that a busy day just after midnight still orders them.
        const std::int64_t spacing = std::max<std::int64_t>(2'000, (now - midnight) / today);
        model.seedEntries(workspace, user, project, today, midnight, spacing / 2, spacing);
    }
}

// The demo workspace's records and entries: the working days among the
// seven that end today (the report's default range), from 09:00 UTC, each
// entry only when it has ended by now. The first three days carry ticket
// numbers as whole descriptions on "Website", which the Tasks screen offers
// to turn into tasks.
void seedDemo(corvane::dev::ServiceModel &model, std::int64_t workspace, std::int64_t user, const std::string &website,
              const std::string &internal, const std::string &meeting)
{
    model.editRecord(website, Json{{"color", "#2563EB"}});
    model.editRecord(internal, Json{{"color", "#94A3B8"}});
    const std::string support = model.addProject(workspace, "Support");
    model.editRecord(support, Json{{"color", "#16A34A"},
                                   {"billing_type", "daily"},
                                   {"hourly_rate", 60},
                                   {"day_rate", 480},
                                   {"hours_per_day", 8}});
    const std::string brand = model.addProject(workspace, "Brand book");
    model.editRecord(brand, Json{{"color", "#9333EA"},
                                 {"billing_type", "fixed"},
                                 {"hourly_rate", 0},
                                 {"fixed_fee", 1200},
                                 {"estimated_hours", 20}});
    const std::string design = model.addTask(website, "Design");
    const std::string build = model.addTask(website, "Build");
    const std::string urgent = model.addTag(workspace, "urgent", "#E11D48");

    const std::int64_t now = model.now();
    const auto add = [&](std::int64_t start, std::int64_t minutes, const std::string &project, const char *description,
                         const std::string &task, const std::vector<std::string> &tags) {
        if (start + minutes * kMinute > now)
            return;
        const std::string entry =
            model.addEntry(workspace, user, project, start, start + minutes * kMinute, description);
        model.editRecord(entry, Json{{"task_uuid", task.empty() ? Json(nullptr) : Json(task)}, {"tag_uuids", tags}});
    };
    const char *tickets[] = {"WEB-12", "WEB-15", "WEB-12"};
    int workday = 0;
    for (std::int64_t back = 6; back >= 0; --back) {
        const std::int64_t day = now / kDay - back;
        // 1 January 1970 was a Thursday: (day + 3) % 7 is 0 on Mondays.
        if ((day + 3) % 7 >= 5)
            continue;
        const std::int64_t nine = day * kDay + 9 * kHour;
        const bool even = workday % 2 == 0;
        add(nine, 90, website, even ? "Landing page layout" : "Checkout flow", even ? design : build, {});
        add(nine + 105 * kMinute, 30, internal, "Stand-up", "", {meeting});
        if (workday < 3)
            add(nine + 150 * kMinute, 60, website, tickets[workday], "", {});
        else
            add(nine + 150 * kMinute, 60, website, "Code review", build, {urgent});
        add(nine + 270 * kMinute, 120, support, "Customer calls", "",
            workday == 1 ? std::vector{urgent} : std::vector<std::string>{});
        add(nine + 420 * kMinute, 90, brand, even ? "Logo variants" : "Colour palette", "", {});
        ++workday;
    }
}

} // namespace

int main(int argc, char **argv)
{
    corvane::dev::DevService::Options options;
    options.port = argc > 1 ? std::atoi(argv[1]) : 8787;
    const std::string password = argc > 2 ? argv[2] : randomText(12);

    corvane::dev::ServiceModel model;
    const auto user = model.addUser("Demo User", kDemoEmail, password, "24h", kDemoZone);
    const auto workspace = model.addWorkspace("Demo", user);
    const std::string website = model.addProject(workspace, "Website", 45);
    const std::string internal = model.addProject(workspace, "Internal");
    const std::string meeting = model.addTag(workspace, "meeting");
    if (argc <= 3)
        seedDemo(model, workspace, user, website, internal, meeting);
    else if (const int entries = std::atoi(argv[3]); entries > 0)
        seedEntries(model, workspace, user, website, entries,
                    argc > 4 ? std::clamp(std::atoi(argv[4]), 0, entries) : 0);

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
