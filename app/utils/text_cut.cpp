#include "utils/text_cut.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace corvane {

namespace {

// Characters before the cut that decide where the grapheme it falls in begins.
constexpr qsizetype kGraphemeLookBack = 32;

} // namespace

QString textStart(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    if (length <= 0)
        return {};
    // Only the characters around the cut are searched: the rest of the text may be any length.
    const qsizetype from = std::max<qsizetype>(0, length - kGraphemeLookBack);
    // With the whole character after the cut, which decides whether the cut is a boundary.
    const qsizetype to = std::min(text.size(), length + 2);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(text).mid(from, to - from));
    finder.setPosition(length - from);
    // The window's start counts as a boundary: a grapheme longer than the look-back is cut there.
    const qsizetype cut = finder.isAtBoundary() ? length : from + std::max<qsizetype>(0, finder.toPreviousBoundary());
    return text.left(cut);
}

QString cutText(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return textStart(text, limit - 1) + QChar(0x2026);
}

QString quotedName(const QString &name)
{
    return QLatin1Char('"') + cutText(name, kNameInTextLimit) + QLatin1Char('"');
}

QString actionText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace corvane
