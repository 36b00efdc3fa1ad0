/*
 * Checks that syncFailureOf turns a raised error, together with whether the workspace has had its
 * first download, into the expected failure kind, sync phase, retry choice, wait, maintenance flag
 * and diagnostic text. Each row of a parameterized table holds one error as an exception_ptr and
 * everything expected from reading it, and the single test compares every field. The helpers
 * raised and answered build those pointers; answered wraps an HTTP status and an optional service
 * code in an ApiException. The rows show that the download flag matters: a 404 with no code reads
 * as unsupported before the first download but as a retried error after it.
 */
#include "offline/sync_failure.h"

#include "api/api_exception.h"
#include "offline/local_storage_exception.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Kind = SyncFailure::Kind;

// One table row, named for its test: the error to read, the download flag passed with it, and what
// the reading must give back.
struct FailureReading {
    const char *name;
    // An exception_ptr lets network, API, storage and standard errors, and even a thrown int,
    // share one field.
    std::exception_ptr error;
    // Whether the workspace has had its first download.
    bool ready;
    Kind kind;
    SyncPhase phase;
    // Expected result of retried(); in this table it is false only for the sign-in and removal
    // rows.
    bool retried;
    // Set only where the answer carried a wait, as in the 429 row (30 s) and the 503 row (120 s).
    std::optional<std::chrono::milliseconds> retryAfter;
    // Left empty except for temporary failures, where only the 503 "maintenance" answer gives
    // true.
    std::optional<bool> maintenance;
    // Empty for network and API errors; for unexpected ones it holds the text read from the error,
    // or "unknown error" for a non-exception value.
    const char *diagnostic;
};

// Wraps the error in an exception_ptr without throwing it, so the row keeps it until syncFailureOf
// examines it.
template <typename E> std::exception_ptr raised(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// Builds the ApiException a refused request would raise, always with the message "Refused"; a null
// code leaves the code absent rather than empty.
std::exception_ptr answered(std::int64_t status, const char *code = nullptr,
                            std::optional<std::chrono::milliseconds> retryAfter = std::nullopt)
{
    std::optional<QString> codeText;
    if (code)
        codeText = QString::fromUtf8(code);
    return raised(ApiException(status, QStringLiteral("Refused"), codeText, retryAfter));
}

class SyncFailureReading : public ::testing::TestWithParam<FailureReading> {};

TEST_P(SyncFailureReading, GivesTheKindPhaseAndRetry)
{
    const FailureReading &c = GetParam();
    // The only call under test: the row's error and download flag go in, and every later
    // expectation reads from this one result.
    const SyncFailure read = syncFailureOf(c.error, c.ready);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.phase(), c.phase);
    EXPECT_EQ(read.retried(), c.retried);
    EXPECT_EQ(read.retryAfter, c.retryAfter);
    EXPECT_EQ(read.maintenance, c.maintenance);
    EXPECT_EQ(read.diagnostic.toStdString(), std::string(c.diagnostic));
}

// Shorthand for an absent optional, so each row fits on two lines.
constexpr auto kNone = std::nullopt;

// Each row becomes its own test instance, named by the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Table, SyncFailureReading,
    ::testing::Values(
        FailureReading{"unreachable", raised(NetworkException::connection()), true, Kind::offline, SyncPhase::offline,
                       true, kNone, kNone, ""},
        FailureReading{"timed out", raised(NetworkException::timeout()), true, Kind::offline, SyncPhase::offline, true,
                       kNone, kNone, ""},
        FailureReading{"answer that can't be read", raised(NetworkException::unexpectedResponse()), true, Kind::error,
                       SyncPhase::error, true, kNone, kNone, ""},
        FailureReading{"signed out", answered(401, "unauthenticated"), true, Kind::signIn, SyncPhase::signInRequired,
                       false, kNone, kNone, ""},
        FailureReading{"workspace gone", answered(404, "workspace_not_found"), false, Kind::remove, SyncPhase::removed,
                       false, kNone, kNone, ""},
        FailureReading{"no longer a member", answered(403, "not_a_member"), true, Kind::remove, SyncPhase::removed,
                       false, kNone, kNone, ""},
        FailureReading{"404 before the first download", answered(404), false, Kind::unsupported, SyncPhase::unsupported,
                       false, kNone, kNone, ""},
        FailureReading{"404 after it", answered(404), true, Kind::error, SyncPhase::error, true, kNone, kNone, ""},
        FailureReading{"410", answered(410), false, Kind::error, SyncPhase::error, true, kNone, kNone, ""},
        FailureReading{"since too old", answered(410, "since_too_old"), true, Kind::error, SyncPhase::error, true,
                       kNone, kNone, ""},
        FailureReading{"500", answered(500, "server_error"), true, Kind::error, SyncPhase::error, true, kNone, kNone,
                       ""},
        FailureReading{"429 with a wait", answered(429, "too_many_requests", 30s), true, Kind::temporary,
                       SyncPhase::unavailable, true, 30s, false, ""},
        FailureReading{"502", answered(502, "unavailable"), true, Kind::temporary, SyncPhase::unavailable, true, kNone,
                       false, ""},
        FailureReading{"503 with a wait", answered(503, "maintenance", 120s), false, Kind::temporary,
                       SyncPhase::unavailable, true, 120s, true, ""},
        FailureReading{"504", answered(504), true, Kind::temporary, SyncPhase::unavailable, true, kNone, false, ""},
        FailureReading{"local storage",
                       raised(LocalStorageException(StorageFault::full, QStringLiteral("The disk is full."),
                                                    QStringLiteral("database or disk is full"))),
                       true, Kind::unexpected, SyncPhase::error, true, kNone, kNone,
                       "LocalStorageException: database or disk is full"},
        FailureReading{"malformed answer", raised(std::runtime_error("the sync page is not a JSON object")), true,
                       Kind::unexpected, SyncPhase::error, true, kNone, kNone, "the sync page is not a JSON object"},
        FailureReading{"unknown", raised(7), true, Kind::unexpected, SyncPhase::error, true, kNone, kNone,
                       "unknown error"}),
    [](const ::testing::TestParamInfo<FailureReading> &info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_', turning "answer that can't be read" into "answer_that_can_t_be_read".
        std::string name = info.param.name;
        // isalnum is given an unsigned char because a negative char value is undefined for it.
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

} // namespace
} // namespace corvane
