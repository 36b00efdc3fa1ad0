/*
 * Checks the pure helpers behind the desktop timer by feeding them hand-built entries and
 * comparing what they return. describeEntry and describeEntryBriefly name an entry,
 * recentDistinctEntries and decideHotkeyAction pick entries from a list, elapsedFor measures a
 * running one, and buildTrayMenu and reminderNotice turn all of these into tray lines, a tooltip
 * and notice text. entryOf builds each input, and idsOf and labelsOf flatten results so that one
 * equality check covers order and content. No test shares state with another.
 */
#include "desktop/reminder_scheduler.h"
#include "desktop/timer_actions.h"
#include "desktop/tray_menu_model.h"
#include "utils/qstring_print.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The label is the task name if a task is set, otherwise the trimmed description if it is not
// blank, followed by " · " and the project name; with neither, the label is the project name
// alone.
TEST(TimerActionsTest, DescribeEntryNamesTaskOrDescriptionThenProject)
{
    // An empty optional leaves that field unset on the entry; a task given as an empty QString
    // still sets a TaskRef.
    struct Case {
        std::optional<QString> task;
        std::optional<QString> description;
        QString expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, QStringLiteral("Website")},
        {std::nullopt, QStringLiteral("  Review  "), QStringLiteral("Review · Website")},
        {std::nullopt, QStringLiteral("   "), QStringLiteral("Website")},
        {QStringLiteral("Design"), QStringLiteral("Review"), QStringLiteral("Design · Website")},
        // An unnamed task still hides the description.
        {QString(), QStringLiteral("Review"), QStringLiteral("Website")},
    };
    for (const Case &c : cases) {
        TimeEntry entry;
        entry.project.edit().name = QStringLiteral("Website");
        // The id plays no part in any expected label; only the name is checked.
        if (c.task)
            entry.task = TaskRef{7, *c.task};
        entry.description = c.description;
        EXPECT_EQ(describeEntry(entry), c.expected) << c.description.value_or(QStringLiteral("<none>")).toStdString();
    }
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// Every entry gets a project named "Site" whose id equals projectId, a start given in whole
// seconds, one tag per id in the order given, and, if taskId is set, a task named "Review". No end
// is set.
TimeEntry entryOf(std::int64_t id, std::int64_t startSecs, std::int64_t projectId = 1,
                  std::optional<QString> description = {}, std::vector<std::int64_t> tagIds = {},
                  std::optional<std::int64_t> taskId = {})
{
    TimeEntry entry;
    entry.id = id;
    entry.projectId = projectId;
    entry.project.edit().id = projectId;
    entry.project.edit().name = QStringLiteral("Site");
    entry.description = std::move(description);
    // Seconds become milliseconds, so a start of 100 is Instant 100000 ms.
    entry.startedAt = Instant::fromMs(startSecs * 1000);
    for (const std::int64_t tag : tagIds)
        entry.tags.push_back(Tag{tag, QStringLiteral("t"), QStringLiteral("#000000")});
    if (taskId)
        entry.task = TaskRef{*taskId, QStringLiteral("Review")};
    return entry;
}

// Keeps the input order so a comparison also checks the ordering.
std::vector<std::int64_t> idsOf(const std::vector<TimeEntry> &entries)
{
    std::vector<std::int64_t> ids;
    for (const TimeEntry &e : entries)
        ids.push_back(e.id);
    return ids;
}

// Entries 1 and 2 share a project and their tag sets, and their descriptions differ only in case
// and a trailing space, so they count as one kind and only the newer entry 2 can appear. Entry 3
// (other tags) and entry 4 (a task) are separate kinds, and entry 9's completed project excludes
// it even though it is the newest.
TEST(TimerActionsTest, RecentDistinctEntriesTakeTheNewestOfEachKind)
{
    TimeEntry completed = entryOf(9, 900, 2, QStringLiteral("Old"));
    completed.project.edit().isCompleted = true;
    // Given oldest first: the result is newest first whatever the input order.
    const std::vector<TimeEntry> entries = {
        entryOf(1, 100, 1, QStringLiteral("Design"), {2, 1}),
        entryOf(2, 200, 1, QStringLiteral("design "), {1, 2}),   // same kind as 1, newer
        entryOf(3, 300, 1, QStringLiteral("Design"), {1}),       // other tags
        entryOf(4, 400, 1, QStringLiteral("Design"), {1, 2}, 5), // a task
        entryOf(5, 500, 3),
        entryOf(6, 600, 1, QStringLiteral("Copy")),
        entryOf(7, 700, 1, QStringLiteral("Build")),
        completed,
    };
    // With no limit given the result stops at five, so entry 2, the sixth kind, drops out; with a
    // limit of 10 it appears.
    EXPECT_EQ(idsOf(recentDistinctEntries(entries)), (std::vector<std::int64_t>{7, 6, 5, 4, 3}));
    EXPECT_EQ(idsOf(recentDistinctEntries(entries, 10)), (std::vector<std::int64_t>{7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(idsOf(recentDistinctEntries({completed})), std::vector<std::int64_t>{});
}

// A running entry is stopped as it is. Otherwise the newest entry of an open project is resumed:
// entry 2 at 200 s rather than entry 1 at 100 s, and completed entry 9 at 900 s is skipped. If
// only completed entries are left, there is nothing to resume.
TEST(TimerActionsTest, HotkeyStopsTheRunningEntryElseResumesTheNewest)
{
    const TimeEntry running = entryOf(8, 1000);
    TimeEntry completed = entryOf(9, 900);
    completed.project.edit().isCompleted = true;
    const std::vector<TimeEntry> entries = {entryOf(1, 100), entryOf(2, 200, 2), completed};

    const HotkeyAction stop = decideHotkeyAction(entries, running);
    ASSERT_TRUE(std::holds_alternative<StopRunning>(stop));
    EXPECT_EQ(std::get<StopRunning>(stop).entry.id, 8);
    const HotkeyAction resume = decideHotkeyAction(entries, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<ResumeEntry>(resume));
    EXPECT_EQ(std::get<ResumeEntry>(resume).entry.id, 2);
    EXPECT_TRUE(std::holds_alternative<NothingToResume>(decideHotkeyAction({completed}, std::nullopt)));

    // The running entry started at 1000 s, which is 1,000,000 ms, so now = 1,003,500 ms gives 3500
    // ms; now = 999,000 ms lies before the start and is clamped to 0.
    EXPECT_EQ(elapsedFor(running, Instant::fromMs(1'003'500)), std::chrono::milliseconds(3500));
    // A start after now (another computer's clock) counts as no time.
    EXPECT_EQ(elapsedFor(running, Instant::fromMs(999'000)), std::chrono::milliseconds(0));
}

// Each line becomes its label plus " [action]" when it has an action, so labels and actions are
// checked in one vector.
std::vector<QString> labelsOf(const TrayMenuModel &model)
{
    std::vector<QString> labels;
    for (const TrayMenuLine &line : model.lines)
        labels.push_back(line.label +
                         (line.action ? QStringLiteral(" [") + *line.action + QLatin1Char(']') : QString()));
    return labels;
}

// The arguments are the entries, now, the running entry and a status text. When idle, the menu has
// a placeholder line, a "-" separator, open and quit. The tooltip joins "Corvane", the state and
// the status with newlines, and it leaves the status out when that is nullopt.
TEST(TrayMenuTest, LinesWithoutAndWithARunningTimer)
{
    const TrayMenuModel idle = buildTrayMenu({}, Instant::fromMs(0), std::nullopt, QStringLiteral("Synced"));
    EXPECT_EQ(labelsOf(idle),
              (std::vector<QString>{QStringLiteral("No timer running"), QStringLiteral("-"),
                                    QStringLiteral("Open Corvane [open]"), QStringLiteral("Quit [quit]")}));
    EXPECT_EQ(idle.tooltip, QStringLiteral("Corvane\nNo timer running\nSynced"));
    EXPECT_FALSE(idle.running);
    EXPECT_EQ(buildTrayMenu({}, Instant::fromMs(0), std::nullopt, std::nullopt).tooltip,
              QStringLiteral("Corvane\nNo timer running"));

    // The task name "Review" takes the place of the description "ignored" in the running line.
    TimeEntry running = entryOf(-4, 1000, 1, QStringLiteral("ignored"), {}, 5);
    TimeEntry completed = entryOf(3, 500, 2);
    completed.project.edit().isCompleted = true;
    const std::vector<TimeEntry> entries = {entryOf(1, 100, 1, QStringLiteral("Copy")), completed,
                                            entryOf(2, 200, 3, QStringLiteral("  "))};
    // now is (1000 + 3909) s and the start is 1000 s, so 3909 s elapse, which is 1 h 5 m 9 s and
    // shows as "1:05:09".
    const TrayMenuModel busy = buildTrayMenu(entries, Instant::fromMs((1000 + 3909) * 1000), running, std::nullopt);
    // The resume items are listed newest first. Entry 2, whose description is blank, reads just
    // "Site" and comes before entry 1; completed entry 3 is left out. Items are indented by four
    // spaces and carry "resume:<id>", while the "Resume" heading has no action.
    EXPECT_EQ(labelsOf(busy), (std::vector<QString>{
                                  QStringLiteral("● Review · Site — 1:05:09"),
                                  QStringLiteral("Stop timer [stop]"),
                                  QStringLiteral("-"),
                                  QStringLiteral("Resume"),
                                  QStringLiteral("    Site [resume:2]"),
                                  QStringLiteral("    Copy · Site [resume:1]"),
                                  QStringLiteral("-"),
                                  QStringLiteral("Open Corvane [open]"),
                                  QStringLiteral("Quit [quit]"),
                              }));
    EXPECT_EQ(busy.tooltip, QStringLiteral("Corvane\nReview · Site — 1:05:09"));
    EXPECT_TRUE(busy.running);
    // The running line is shown but cannot be clicked; the stop line beneath it can.
    EXPECT_FALSE(busy.lines[0].enabled);
    EXPECT_TRUE(busy.lines[1].enabled);
}

// An entry described in 200,000 characters, of a project named in 10,000:
// the tray's lines and tooltip and the reminder's notice name it within the
// limit (a desktop's menus and notices lay out all they are given), the
// clock and the question still shown.
TEST(TrayMenuTest, LongTextsAreCutToTheLimitInLinesAndNotices)
{
    // The entry starts at 0 s, and its description is far beyond any limit.
    TimeEntry running = entryOf(1, 0, 1, QString(200'000, QLatin1Char('x')));
    running.project.edit().name = QString(10'000, QLatin1Char('p'));
    // A finished copy with id 2 and an end time lands in the resume list with the same long text,
    // so the cut is checked there too.
    TimeEntry finished = running;
    finished.id = 2;
    finished.endedAt = Instant::fromMs(1000);
    // now is 65,000 ms after a start of 0, which gives the clock "0:01:05".
    const TrayMenuModel model = buildTrayMenu({finished}, Instant::fromMs(65'000), running, QStringLiteral("Synced"));
    for (const TrayMenuLine &line : model.lines)
        EXPECT_LE(line.label.size(), entryLineLimit + 16) << line.label.left(40).toStdString();
    // The ellipsis marks the cut, and the clock still follows it.
    EXPECT_TRUE(model.lines.front().label.endsWith(QStringLiteral("… — 0:01:05")));
    EXPECT_LE(model.tooltip.size(), trayTooltipLimit);
    // A three-hour reminder formats as "3h 00m", and the question stays after the cut text.
    const ReminderNotice notice = reminderNotice(LongTimerReminder{1, std::chrono::hours(3)}, running);
    EXPECT_LE(notice.body.size(), entryLineLimit + 40);
    EXPECT_TRUE(notice.body.endsWith(QStringLiteral("… has been running for 3h 00m. Stop it?")))
        << notice.body.right(60).toStdString();
    // Text under the limit passes through describeEntryBriefly without being cut.
    EXPECT_EQ(describeEntryBriefly(entryOf(3, 0, 1, QStringLiteral("Review"))), QStringLiteral("Review · Site"));
}

TEST(TrayMenuTest, TooltipIsCutToTheLimitWithoutSplittingACharacter)
{
    // The tooltip is "Corvane\n" (8 units) plus the entry part plus "\n" and this 26-unit label.
    // With a 127-unit total that leaves 127 - 8 - 1 - 26 = 92 units for the entry part: 91
    // characters and "…".
    const QString label = QStringLiteral("Synced · 2 changes waiting"); // 26 units
    ASSERT_EQ(label.size(), 26);
    TimeEntry running = entryOf(1, 0, 1, QString(200, QLatin1Char('x')));
    const TrayMenuModel model = buildTrayMenu({}, Instant::fromMs(0), running, label);
    EXPECT_EQ(model.tooltip.size(), 127);
    EXPECT_EQ(model.tooltip,
              QStringLiteral("Corvane\n") + QString(91, QLatin1Char('x')) + QStringLiteral("…\n") + label);

    // A cut that would fall inside a surrogate pair drops the whole character.
    for (int offset : {0, 1}) {
        // A character outside the Basic Multilingual Plane, so it takes two UTF-16 units (a
        // surrogate pair).
        const QString emoji = QString::fromUtf8("\U0001F600");
        // With offset 0 the 91-unit cut lands exactly before the first emoji. With offset 1 there
        // are 90 y's, so unit 91 would be the high half of an emoji, and that whole emoji must be
        // dropped.
        QString description = QString(91 - offset, QLatin1Char('y'));
        for (int i = 0; i < 60; ++i)
            description += emoji;
        running.description = description;
        const QString tooltip = buildTrayMenu({}, Instant::fromMs(0), running, label).tooltip;
        EXPECT_LE(tooltip.size(), 127);
        const qsizetype dots = tooltip.indexOf(QStringLiteral("…"));
        ASSERT_GT(dots, 0);
        // The unit before "…" is never a lone high surrogate, and the whole tooltip stays valid
        // UTF-16.
        EXPECT_FALSE(tooltip.at(dots - 1).isHighSurrogate()) << offset;
        EXPECT_TRUE(tooltip.isValidUtf16());
    }
}

} // namespace
} // namespace corvane
