#include "qstring_print.h"
#include "utils/text_cut.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// A cut never splits a character or what is drawn as one, and costs only
// what it keeps: a long text is cut as its start would be.
TEST(TextCut, StartsEndOnAGraphemeBoundary)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");                // one character in two code units
    const QString accented = QStringLiteral("e\u0301");                         // e and a combining acute accent
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7"); // two regional indicators
    const struct {
        const char *name;
        QString text;
        qsizetype length;
        QString start;
    } cases[] = {
        {"shorter than the length", QStringLiteral("Notes"), 10, QStringLiteral("Notes")},
        {"exactly the length", QStringLiteral("Notes"), 5, QStringLiteral("Notes")},
        {"plain letters", QStringLiteral("Notes"), 3, QStringLiteral("Not")},
        {"nothing kept", QStringLiteral("Notes"), 0, QString()},
        {"inside a surrogate pair", QStringLiteral("ab") + emoji + QStringLiteral("cd"), 3, QStringLiteral("ab")},
        {"after a surrogate pair", QStringLiteral("ab") + emoji + QStringLiteral("cd"), 4,
         QStringLiteral("ab") + emoji},
        {"before a combining mark", QStringLiteral("caf") + accented + QStringLiteral("s"), 4, QStringLiteral("caf")},
        {"inside a flag", QStringLiteral("a") + flag, 3, QStringLiteral("a")},
        {"a long text", QString(200'000, QLatin1Char('x')) + emoji, 200'001, QString(200'000, QLatin1Char('x'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textStart(c.text, c.length), c.start);
    }
}

TEST(TextCut, CutTextEndsInAnEllipsisWithinTheLimit)
{
    const QString ellipsis(QChar(0x2026));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(cutText(QStringLiteral("Notes"), 5), QStringLiteral("Notes"));
    EXPECT_EQ(cutText(QStringLiteral("Notes!"), 5), QStringLiteral("Note") + ellipsis);
    EXPECT_EQ(cutText(QStringLiteral("abc") + emoji + QStringLiteral("def"), 5), QStringLiteral("abc") + ellipsis);
    EXPECT_EQ(cutText(QString(200'000, QLatin1Char('x')), 127), QString(126, QLatin1Char('x')) + ellipsis);
}

// Text for actions and menus keeps "&" as typed; the rest stays as it is.
TEST(TextCut, ActionTextShowsAmpersandsAsTyped)
{
    const struct {
        QString typed;
        QString action;
    } cases[] = {
        {QStringLiteral("<b>html</b> & \"quotes\""), QStringLiteral("<b>html</b> && \"quotes\"")},
        {QStringLiteral("R&D"), QStringLiteral("R&&D")},
        {QStringLiteral("&&"), QStringLiteral("&&&&")},
        {QStringLiteral("Design"), QStringLiteral("Design")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(actionText(c.typed), c.action) << c.typed.toStdString();
}

} // namespace
