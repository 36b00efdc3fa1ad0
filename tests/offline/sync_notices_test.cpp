#include "offline/sync_notices.h"
#include "utils/qstring_print.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;

namespace {

using Json = nlohmann::ordered_json;

// A notice names an entry in at most 127 characters, however long its texts:
// the panel wraps a notice onto as many lines as it needs.
TEST(SyncNotices, EntryNamesAreCutToTheLimit)
{
    const QString ellipsis(QChar(0x2026));
    const std::string longText(200'000, 'd');
    const struct {
        const char *name;
        Json entry;
        QString shown;
    } cases[] = {
        {"task and description", Json{{"task", {{"name", "Design"}}}, {"description", " Review "}},
         QStringLiteral("Design · Review")},
        {"project alone", Json{{"project", {{"name", "Website"}}}}, QStringLiteral("Website")},
        {"a long description", Json{{"description", longText}}, QString(126, QLatin1Char('d')) + ellipsis},
        {"a long project", Json{{"project", {{"name", std::string(10'000, 'p')}}}},
         QString(126, QLatin1Char('p')) + ellipsis},
    };
    for (const auto &c : cases)
        EXPECT_EQ(syncNotices::entryName(c.entry), c.shown) << c.name;
    EXPECT_EQ(syncNotices::localChangeDescription(Json{{"description", longText}}, std::nullopt),
              QStringLiteral("'") + QString(126, QLatin1Char('d')) + ellipsis + QStringLiteral("'"));
}

} // namespace
