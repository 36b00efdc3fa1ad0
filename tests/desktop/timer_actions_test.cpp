#include "desktop/timer_actions.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(TimerActionsTest, DescribeEntryNamesTaskOrDescriptionThenProject)
{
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
        entry.project.name = QStringLiteral("Website");
        if (c.task)
            entry.task = TaskRef{7, *c.task};
        entry.description = c.description;
        EXPECT_EQ(describeEntry(entry), c.expected) << c.description.value_or(QStringLiteral("<none>")).toStdString();
    }
}

} // namespace
} // namespace corvane
