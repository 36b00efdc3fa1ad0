#include "screens/screens_fixture.h"
#include "screens/sync/sync_status_chip.h"
#include "screens/sync/sync_texts.h"
#include "utils/formats.h"
#include "utils/user_time.h"

using namespace corvane;

namespace {

const Instant kSynced = Instant::fromMs(1'714'730'400'000); // 2024-05-03T10:00:00Z

TimeEntry entryAt(std::int64_t startMs, std::int64_t minutes, const char *description = "Planning")
{
    TimeEntry e;
    e.id = 5;
    e.startedAt = Instant::fromMs(startMs);
    e.endedAt = Instant::fromMs(startMs + minutes * 60'000);
    e.durationSeconds = minutes * 60;
    e.description = QString::fromUtf8(description);
    e.project.edit().name = QStringLiteral("Website");
    return e;
}

AttentionItem item(const char *type, const char *action, const char *code, const char *message = "Refused.")
{
    AttentionItem i;
    i.seq = 1;
    i.type = QString::fromLatin1(type);
    i.action = QString::fromLatin1(action);
    i.code = QString::fromLatin1(code);
    i.message = QString::fromUtf8(message);
    return i;
}

class SyncTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        setUserTimeZone(QStringLiteral("Europe/London"));
        setUse24HourFormat(true);
    }
};

TEST_F(SyncTexts, TheExplanationFollowsThePhase)
{
    const QString last = QStringLiteral(" Last synced ") + formatDateTimeShort(kSynced) + QStringLiteral(".");
    const QString back = QStringLiteral(" Changes are saved on this computer and sync when it's back.");
    struct Case {
        SyncStatus status;
        QString text;
    };
    const Case cases[] = {
        {{.phase = SyncPhase::idle}, QStringLiteral("Everything is on the server.")},
        {{.phase = SyncPhase::idle, .lastSynced = kSynced}, QStringLiteral("Everything is on the server.") + last},
        {{.phase = SyncPhase::idle, .pending = 2, .lastSynced = kSynced}, QStringLiteral("Waiting to send.") + last},
        {{.phase = SyncPhase::idle, .attention = 1, .lastSynced = kSynced},
         QStringLiteral("The changes below need you before they can be saved on the server.") + last},
        {{.phase = SyncPhase::idle, .pending = 3, .attention = 1},
         QStringLiteral("The changes below need you before they can be saved on the server.")},
        {{.phase = SyncPhase::syncing, .lastSynced = kSynced}, QStringLiteral("Sending and fetching changes…")},
        {{.phase = SyncPhase::offline},
         QStringLiteral("Can't reach Corvane. Changes are saved on this computer and sync when it can.")},
        {{.phase = SyncPhase::error, .lastSynced = kSynced},
         QStringLiteral("Corvane had a problem. It'll try again shortly.") + last},
        {{.phase = SyncPhase::unavailable, .maintenance = true},
         QStringLiteral("Corvane is down for a few minutes for maintenance. Try again shortly.") + back},
        {{.phase = SyncPhase::unavailable, .lastSynced = kSynced},
         QStringLiteral("Corvane isn't responding properly right now. Try again shortly.") + back + last},
        {{.phase = SyncPhase::signInRequired, .lastSynced = kSynced},
         QStringLiteral("Your session has ended. Sign in again to sync.")},
        {{.phase = SyncPhase::unsupported},
         QStringLiteral("The server doesn't support offline use yet, so changes go straight to it.")},
        {{.phase = SyncPhase::removed},
         QStringLiteral("You no longer have access to this workspace. It has been removed from this computer.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(explainSyncStatus(c.status), c.text) << toString(c.status.phase).toStdString();
}

TEST_F(SyncTexts, TheChipShowsCountsWhenCompactAndTheLastSyncInItsTooltip)
{
    struct Case {
        SyncStatus status;
        bool compact;
        QString shown;
        QColor colour;
        ScreenIcon icon;
    };
    const QColor white85(255, 255, 255, 217);
    const Case cases[] = {
        {{.phase = SyncPhase::idle}, true, QString(), white85, ScreenIcon::cloudDone},
        {{.phase = SyncPhase::idle, .pending = 3}, true, QStringLiteral("3"), white85, ScreenIcon::cloudUpload},
        {{.phase = SyncPhase::idle, .pending = 5, .attention = 2},
         true,
         QStringLiteral("2"),
         QColor(0xF9, 0x73, 0x16),
         ScreenIcon::errorOutline},
        {{.phase = SyncPhase::offline, .pending = 1},
         true,
         QStringLiteral("1"),
         QColor(0xFF, 0xC3, 0x7A),
         ScreenIcon::cloudOff},
        {{.phase = SyncPhase::unavailable},
         false,
         SyncStatus{.phase = SyncPhase::unavailable}.label(),
         QColor(0xFF, 0xC3, 0x7A),
         ScreenIcon::engineering},
        {{.phase = SyncPhase::syncing},
         false,
         SyncStatus{.phase = SyncPhase::syncing}.label(),
         white85,
         ScreenIcon::sync},
        {{.phase = SyncPhase::unsupported}, true, QString(), white85, ScreenIcon::cloud},
        {{.phase = SyncPhase::removed}, true, QString(), white85, ScreenIcon::cloudOff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.label().toStdString());
        SyncStatusChip chip;
        chip.setStatus(c.status);
        chip.setCompact(c.compact);
        EXPECT_EQ(chip.shownText(), c.shown);
        EXPECT_EQ(syncColorFor(c.status), c.colour);
        EXPECT_EQ(syncIconFor(c.status), c.icon);
        EXPECT_EQ(chip.accessibleName(), QStringLiteral("Sync status: ") + c.status.label());
        EXPECT_EQ(chip.toolTip(), c.status.label());
        chip.setStatus(c.status.copyWith({.lastSynced = kSynced}));
        EXPECT_EQ(chip.toolTip(), c.status.label() + QStringLiteral("\nLast synced ") + formatDateTimeShort(kSynced));
    }
}

TEST_F(SyncTexts, TheReasonNamesTheFirstOverlapAndCountsTheRest)
{
    const std::int64_t t = kSynced.ms;
    const QString first = QStringLiteral("This overlaps your ") +
                          formatTimeRange(Instant::fromMs(t), Instant::fromMs(t + 3'600'000)) +
                          QStringLiteral(" entry on Fri 3 May");
    const QString closing = QStringLiteral(". Change the times, or save it anyway.");
    struct Case {
        AttentionItem item;
        int overlapping;
        QString reason;
    };
    const Case cases[] = {
        {item("time_entry", "upsert", "overlap"), 1, first + closing},
        {item("time_entry", "upsert", "overlap"), 3, first + QStringLiteral(" and 2 more") + closing},
        {item("time_entry", "upsert", "overlap", "This overlaps another entry."), 0,
         QStringLiteral("This overlaps another entry.")},
        {item("time_entry", "upsert", "project_completed", "The project is completed."), 0,
         QStringLiteral("The project is completed. Move the entry to another project, or reopen the project.")},
        {item("project", "upsert", "forbidden"), 0,
         QStringLiteral("You don't have permission to make this change in this workspace.")},
        {item("time_entry", "upsert", "not_found", "The task no longer exists."), 0,
         QStringLiteral("The task no longer exists. Edit the entry to choose another.")},
        {item("tag", "upsert", "validation", "The name is taken."), 0, QStringLiteral("The name is taken.")},
    };
    for (Case c : cases) {
        for (int i = 0; i < c.overlapping; ++i)
            c.item.overlapping.push_back(entryAt(t + i * 600'000, i == 0 ? 60 : 30));
        EXPECT_EQ(attentionReason(c.item), c.reason) << c.item.code.toStdString() << " " << c.overlapping;
    }
}

TEST_F(SyncTexts, TitlesAndDiscardMessagesFollowTheKindOfChange)
{
    const TimeEntry entry = entryAt(kSynced.ms, 95);
    const QString when = formatDayHeader(toUserTime(entry.startedAt)) + QStringLiteral(", ") +
                         formatTimeRange(entry.startedAt, entry.endedAt);
    const QString goesBack = QStringLiteral(" will go back to how it is on the server, or be removed if it was never "
                                            "saved there. This can't be undone.");
    struct Case {
        const char *what;
        AttentionItem item;
        QString title;
        QString discard;
    };
    auto withEntry = [&](AttentionItem i, TimeEntry e) {
        i.entry = e;
        return i;
    };
    auto named = [](AttentionItem i, const char *name) {
        i.name = QString::fromUtf8(name);
        return i;
    };
    TimeEntry withTask = entry;
    withTask.task = TaskRef{9, QStringLiteral("Copywriting")};
    TimeEntry bare = entry;
    bare.description = QString();
    // Names of any length are cut in the titles, which wrap onto as many lines as they need.
    TimeEntry described = entry;
    described.description = QString(200'000, QLatin1Char('d'));
    const QString cutName = QString(126, QLatin1Char('p')) + QChar(0x2026);
    const std::string longName(10'000, 'p');
    const Case cases[] = {
        {"an entry described at length", withEntry(item("time_entry", "upsert", "overlap"), described),
         QString(126, QLatin1Char('d')) + QChar(0x2026) + QStringLiteral(" · ") + when,
         QStringLiteral("1h 35m") + goesBack},
        {"a project named at length", named(item("project", "complete", "forbidden"), longName.c_str()),
         QStringLiteral("Complete project \"") + cutName + QStringLiteral("\""),
         QStringLiteral("\"") + cutName + QStringLiteral("\" will be left as it is on the server.")},
        {"an edited entry", withEntry(item("time_entry", "upsert", "overlap"), entry),
         QStringLiteral("Planning · ") + when, QStringLiteral("1h 35m") + goesBack},
        {"an entry with a task", withEntry(item("time_entry", "upsert", "overlap"), withTask),
         QStringLiteral("Copywriting · ") + when, QStringLiteral("1h 35m") + goesBack},
        {"an entry without a description", withEntry(item("time_entry", "upsert", "overlap"), bare),
         QStringLiteral("Website · ") + when, QStringLiteral("1h 35m") + goesBack},
        {"a gone entry", item("time_entry", "upsert", "not_found"), QStringLiteral("An entry"),
         QStringLiteral("This time") + goesBack},
        {"a deletion", withEntry(item("time_entry", "delete", "forbidden"), entry),
         QStringLiteral("Planning · ") + when, QStringLiteral("The entry will be kept, as it is on the server.")},
        {"a completion", named(item("project", "complete", "forbidden"), "Website"),
         QStringLiteral("Complete project \"Website\""),
         QStringLiteral("\"Website\" will be left as it is on the server.")},
        {"a reopening", named(item("project", "reopen", "forbidden"), "Website"),
         QStringLiteral("Reopen project \"Website\""),
         QStringLiteral("\"Website\" will be left as it is on the server.")},
        {"a new tag", named(item("tag", "upsert", "validation"), "Urgent"), QStringLiteral("New tag \"Urgent\""),
         QStringLiteral("The tag \"Urgent\" won't be created. Entries on it will need another one.")},
        {"a completion of a gone project", item("project", "complete", "not_found"), QStringLiteral("Complete project"),
         QStringLiteral("The project will be left as it is on the server.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(attentionTitle(c.item), c.title);
        EXPECT_EQ(discardMessage(c.item), c.discard);
    }
    EXPECT_EQ(signOutTitle(1), QStringLiteral("1 change hasn't synced"));
    EXPECT_EQ(signOutTitle(4), QStringLiteral("4 changes haven't synced"));
}

} // namespace
