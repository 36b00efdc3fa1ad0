/*
 * Checks the chip text SyncStatus::label gives for combinations of phase, pending changes, entries
 * needing attention, downloading and maintenance. It also checks the fixed initial and removed
 * values, the "SyncPhase." names from toString, and how copyWith merges a partial update. In the
 * table, a nonzero attention count outranks the phase and the pending count; otherwise the phase
 * picks the words and the pending count is appended. The copyWith test follows one status through
 * three updates to show which fields an omitted value keeps and which a new phase resets.
 */
#include "offline/sync_status.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <string>

namespace corvane {
namespace {

// One row: a status and the exact label it must read as.
struct LabelCase {
    SyncStatus status;
    const char *label;
};

class SyncStatusLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(SyncStatusLabel, ReadsAsTheChipText)
{
    // Both sides are compared as std::string, so the row's UTF-8 literal is checked byte for byte.
    EXPECT_EQ(GetParam().status.label().toStdString(), std::string(GetParam().label));
}

// Builds a status with lastSynced left at its default. The designated initializers must follow the
// fields' declared order, and lastSynced, which sits between downloading and maintenance, is
// simply skipped.
SyncStatus make(SyncPhase phase, int pending = 0, int attention = 0, bool downloading = false, bool maintenance = false)
{
    return SyncStatus{.phase = phase,
                      .pending = pending,
                      .attention = attention,
                      .downloading = downloading,
                      .maintenance = maintenance};
}

// The rows cover singular and plural counts (1 change, 12 changes), maintenance against a plain
// busy server in the unavailable phase, and downloading changing what syncing reads as.
INSTANTIATE_TEST_SUITE_P(
    Rows, SyncStatusLabel,
    ::testing::Values(LabelCase{make(SyncPhase::offline, 4, 1), "1 needs attention"},
                      LabelCase{make(SyncPhase::removed, 0, 3), "3 need attention"},
                      LabelCase{make(SyncPhase::removed, 2), "Removed from this computer"},
                      LabelCase{make(SyncPhase::unsupported, 2), "Online only"},
                      LabelCase{make(SyncPhase::signInRequired), "Sign in to sync"},
                      LabelCase{make(SyncPhase::signInRequired, 3), "Sign in to sync 3 changes"},
                      LabelCase{make(SyncPhase::unavailable, 2, 0, false, true),
                                "Down for maintenance \u00B7 2 changes waiting"},
                      LabelCase{make(SyncPhase::unavailable, 0, 0, false, true), "Down for maintenance"},
                      LabelCase{make(SyncPhase::unavailable, 1), "Server busy \u00B7 1 change waiting"},
                      LabelCase{make(SyncPhase::error), "Couldn't sync"},
                      LabelCase{make(SyncPhase::error, 5), "Couldn't sync \u00B7 5 changes waiting"},
                      LabelCase{make(SyncPhase::offline), "Offline"},
                      LabelCase{make(SyncPhase::offline, 2), "Offline \u00B7 2 changes waiting"},
                      LabelCase{make(SyncPhase::syncing, 3, 0, true), "Downloading your time\u2026"},
                      LabelCase{make(SyncPhase::syncing, 3), "Syncing\u2026"},
                      LabelCase{make(SyncPhase::idle), "All synced"},
                      LabelCase{make(SyncPhase::idle, 1), "1 change waiting"},
                      LabelCase{make(SyncPhase::idle, 12), "12 changes waiting"}));

TEST(SyncStatus, FixedValues)
{
    // The initial status is idle with every count zero and no flags set, and never has a last sync
    // time.
    EXPECT_EQ(SyncStatus::initial(), make(SyncPhase::idle));
    EXPECT_FALSE(SyncStatus::initial().lastSynced.has_value());
    EXPECT_EQ(SyncStatus::removedStatus(), make(SyncPhase::removed));
    EXPECT_EQ(toString(SyncPhase::signInRequired), QStringLiteral("SyncPhase.signInRequired"));
    EXPECT_EQ(toString(SyncPhase::idle), QStringLiteral("SyncPhase.idle"));
}

TEST(SyncStatus, CopyWithKeepsOmittedFieldsAndAPhaseClearsMaintenance)
{
    const Instant synced = Instant::fromMs(1'700'000'000'000);
    // copyWith takes a partial update; the fields named here replace those of the initial status.
    const SyncStatus maintenance = SyncStatus::initial().copyWith(
        {.phase = SyncPhase::unavailable, .downloading = true, .lastSynced = synced, .maintenance = true});
    ASSERT_TRUE(maintenance.maintenance);

    // Only counts: everything else stays, maintenance included.
    const SyncStatus counted = maintenance.copyWith({.pending = 2, .attention = 1});
    // Positional order is phase, pending, attention, downloading, lastSynced, maintenance, so this
    // checks that every field but the two counts came through unchanged.
    EXPECT_EQ(counted, (SyncStatus{SyncPhase::unavailable, 2, 1, true, synced, true}));

    // A phase without maintenance clears it, so a following 502 reads as busy.
    const SyncStatus busy = counted.copyWith({.phase = SyncPhase::unavailable, .attention = 0});
    EXPECT_FALSE(busy.maintenance);
    EXPECT_EQ(busy.label(), QStringLiteral("Server busy \u00B7 2 changes waiting"));
    EXPECT_EQ(busy.lastSynced, synced);

    // An omitted last sync time is kept; it cannot be cleared.
    EXPECT_EQ(busy.copyWith({.phase = SyncPhase::idle}).lastSynced, synced);
}

} // namespace
} // namespace corvane
