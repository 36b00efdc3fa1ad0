// The text readers: ISO-8601 instants, Retry-After (seconds or an HTTP date),
// the timesheet's duration input, the stored desktop settings and hotkey, and
// the pending revocations kept in the preferences. None may throw; what they
// accept must mean what it says.

#include "fuzz_support.h"

#include "api/api_client.h"
#include "desktop/desktop_settings.h"
#include "platform/preferences.h"
#include "state/pending_revocations.h"
#include "timesheet/timesheet_logic.h"
#include "utils/time_types.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>

using namespace corvane;
using namespace corvane::fuzz;

namespace {

constexpr std::int64_t kNow = 1'714'730'400'000; // 2024-05-03T10:00:00Z

// An accepted instant must survive being written with isoMs and read back, and the byte and
// QString readers must agree on it.
void isoInstant(std::string_view bytes)
{
    const auto instant = parseIsoInstant(bytes);
    if (!instant)
        return;
    require(parseIsoInstant(isoMs(*instant)) == instant, "an accepted instant writes and reads back as itself");
    require(parseIsoInstant(text(bytes)) == instant, "the text and byte readers agree");
}

void retryAfter(std::string_view bytes)
{
    // Measured from the fixed kNow. An HTTP date earlier than kNow may give no wait or a zero one,
    // but never a negative wait.
    const auto wait = parseRetryAfter(text(bytes), kNow);
    if (wait)
        require(wait->count() >= 0, "a retry wait is never negative");
}

void durationInput(std::string_view bytes)
{
    const auto minutes = parseDurationInput(text(bytes));
    // The upper bound is 24 * 60 = 1440 minutes.
    if (minutes)
        require(minutes->count() >= 0 && minutes->count() <= 24 * 60, "a typed duration lies within a day");
}

void desktopSettings(std::string_view bytes)
{
    const auto json = parseJsonOrNone(bytes);
    if (!json)
        return;
    // fromJson must accept any JSON value and bring each field into its range; the checks below
    // enforce this for each field.
    const DesktopSettings settings = DesktopSettings::fromJson(*json);
    require(settings.idleMinutes >= 1 && settings.idleMinutes <= 240, "idle minutes in range");
    require(settings.workStart >= 0 && settings.workStart <= 1439, "work start in range");
    require(settings.workEnd >= 1 && settings.workEnd <= 1440, "work end in range");
    require(settings.longTimerMinutes >= 1 && settings.longTimerMinutes <= 2880, "long timer in range");
    for (const int day : settings.workDays)
        require(day >= 1 && day <= 7, "work days are weekdays");
    // Writing the range-limited settings and reading them again must change nothing.
    require(DesktopSettings::fromJson(settings.toJson()) == settings, "stored settings read back unchanged");
    // The document may or may not hold a hotkey. One that is read must read back, and its label is
    // compared on its own as well.
    if (const auto hotkey = Shortcut::fromJson(*json)) {
        const auto again = Shortcut::fromJson(hotkey->toJson());
        require(again && *again == *hotkey && again->keyLabel == hotkey->keyLabel, "a stored hotkey reads back");
    }
}

void pendingRevocations(std::string_view bytes)
{
    // In-memory preferences, so the stored value is exactly the input text.
    auto preferences = std::make_shared<MemoryPreferences>();
    const QString key = QStringLiteral("auth.pendingRevocations");
    preferences->put(key, text(bytes));
    PendingRevocations queue(preferences, key);
    // load runs to its end on a nested event loop, and every entry it returns must carry a hash.
    const auto list = await(queue.load());
    for (const auto &revocation : list)
        require(!revocation.hash.isNull(), "a queued revocation has a hash");
    if (const auto fromToken = PendingRevocation::fromToken(text(bytes)))
        require(fromToken->id >= 0 && fromToken->hash.size() == 64, "a token gives its id and a SHA-256 hash");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The nested event loop that await uses needs a QCoreApplication.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input input(data, size);
    const std::uint8_t selector = input.byte();
    const std::string_view bytes = input.rest();
    // selector % 5 picks one reader per input.
    switch (selector % 5) {
    case 0:
        isoInstant(bytes);
        break;
    case 1:
        retryAfter(bytes);
        break;
    case 2:
        durationInput(bytes);
        break;
    case 3:
        desktopSettings(bytes);
        break;
    case 4:
        pendingRevocations(bytes);
        break;
    }
    return 0;
}
