#include "widgets/shown_text.h"

#include "utils/text_cut.h"

#include <QFontMetrics>

#include <algorithm>

namespace corvane {

namespace {

// Characters past the last pixel, so a cut part still reaches beyond the edge.
constexpr int kSpareChars = 8;
// The longest tooltip of a record's text, in UTF-16 code units.
constexpr qsizetype kToolTipLength = 300;

} // namespace

QString shownPart(const QString &text, int width, int lines)
{
    const qsizetype perLine = qsizetype(std::max(width, 1)) + kSpareChars;
    return textStart(text, perLine * std::max(lines, 1));
}

QString elideToWidth(const QFontMetrics &metrics, const QString &text, int width)
{
    const QString part = shownPart(text, width);
    if (part.size() == text.size())
        return metrics.elidedText(text, Qt::ElideRight, width);
    // Cut short, it always ends in the ellipsis.
    return metrics.elidedText(part + QChar(0x2026), Qt::ElideRight, width);
}

int naturalWidth(const QFontMetrics &metrics, const QString &text)
{
    return std::min(metrics.horizontalAdvance(shownPart(text, kWidestLine)), kWidestLine);
}

QString toolTipText(const QString &text)
{
    return cutText(text, kToolTipLength);
}

QString menuEntryText(const QFontMetrics &metrics, const QString &text, int width)
{
    return actionText(elideToWidth(metrics, text, width));
}

} // namespace corvane
