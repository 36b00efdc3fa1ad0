/*
 * Builds the tray's menu as a flat list of lines and its tooltip from the loaded entries, the
 * running timer and an optional sync label. recentDistinctEntries, with its default limit of five,
 * supplies the resume candidates. Action keys are "stop", "resume:<id>", "open" and "quit". The
 * tooltip is "Corvane", then the running timer's text or "No timer running", then the sync label
 * on its own line.
 */
#include "desktop/tray_menu_model.h"

#include "desktop/timer_actions.h"
#include "utils/formats.h"

#include <algorithm>

namespace corvane {

const TrayMenuLine &TrayMenuLine::separator()
{
    // A function-local static, so every call returns the same object, built on first use.
    static const TrayMenuLine line{std::nullopt, QStringLiteral("-"), false};
    return line;
}

TrayMenuModel buildTrayMenu(const std::vector<TimeEntry> &entries, Instant now, const std::optional<TimeEntry> &running,
                            const std::optional<QString> &syncLabel)
{
    TrayMenuModel model;
    model.running = running.has_value();
    const std::vector<TimeEntry> candidates = recentDistinctEntries(entries);
    QString head = QStringLiteral("Corvane\n");
    if (running) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(elapsedFor(*running, now));
        // The same text is used for the menu's status line and for the tooltip.
        const QString text = describeEntryBriefly(*running) + QStringLiteral(" — ") + formatClock(elapsed.count());
        model.lines.push_back({std::nullopt, QStringLiteral("● ") + text, false});
        model.lines.push_back({QStringLiteral("stop"), QStringLiteral("Stop timer"), true});
        model.lines.push_back(TrayMenuLine::separator());
        head += text;
    } else {
        model.lines.push_back({std::nullopt, QStringLiteral("No timer running"), false});
        model.lines.push_back(TrayMenuLine::separator());
        head += QStringLiteral("No timer running");
    }
    if (!candidates.empty()) {
        model.lines.push_back({std::nullopt, QStringLiteral("Resume"), false});
        for (const TimeEntry &entry : candidates)
            model.lines.push_back({QStringLiteral("resume:") + QString::number(entry.id),
                                   QStringLiteral("    ") + describeEntryBriefly(entry), true});
        model.lines.push_back(TrayMenuLine::separator());
    }
    model.lines.push_back({QStringLiteral("open"), QStringLiteral("Open Corvane"), true});
    model.lines.push_back({QStringLiteral("quit"), QStringLiteral("Quit"), true});

    // The sync label is never cut; only the head is shortened.
    const QString tail = syncLabel ? QLatin1Char('\n') + *syncLabel : QString();
    if (head.size() + tail.size() > trayTooltipLimit) {
        // The 1 leaves room for the "…". For example, a 20-unit tail and a 150-unit head give keep
        // 106, so the tooltip is 106 + 1 + 20 = 127 units. With a tail of 126 units or more, keep
        // is 0 and the head becomes "…" alone.
        qsizetype keep = std::max<qsizetype>(0, trayTooltipLimit - 1 - tail.size());
        // Dropping a trailing high surrogate keeps a surrogate pair from being split by the cut.
        if (keep > 0 && head.at(keep - 1).isHighSurrogate())
            --keep;
        head = head.left(keep) + QStringLiteral("…");
    }
    model.tooltip = head + tail;
    return model;
}

} // namespace corvane
