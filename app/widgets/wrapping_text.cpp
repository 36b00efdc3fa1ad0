/*
 * Constructors for a StyledText of at most two lines whose tooltip-when-cut and accessible name
 * are the plain text; the font form wraps that text as one run.
 */
#include "widgets/wrapping_text.h"

#include <utility>

namespace corvane {

WrappingText::WrappingText(const QString &text, const QFont &font, QColor colour, QWidget *parent)
    : WrappingText(text, {{text, font, colour}}, parent)
{
}

WrappingText::WrappingText(const QString &text, std::vector<TextRun> span, QWidget *parent) : StyledText(parent)
{
    setObjectName(QStringLiteral("wrappingText"));
    setRuns(std::move(span));
    setMaxLines(2);
    setToolTipWhenCut(text);
    setAccessibleName(text);
}

} // namespace corvane
