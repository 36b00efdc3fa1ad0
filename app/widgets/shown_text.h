#pragma once

// A record's text may be any length (200,000 characters and more), and laying
// it out, eliding or measuring it costs in proportion: what shows it measures
// only the part that can show.

#include <QString>

class QFontMetrics;

namespace corvane {

// The widest a line is measured where no width is given: wider than a screen.
inline constexpr int kWidestLine = 4096;

// The start of `text` that fills `lines` lines of `width` pixels and more (no
// character that moves the pen is narrower than a pixel), ending on a
// grapheme boundary; the text itself when it is no longer.
QString shownPart(const QString &text, int width, int lines = 1);

// The text cut on the right with an ellipsis to fit `width` pixels, as
// QFontMetrics::elidedText cuts it, measuring no more than shownPart.
QString elideToWidth(const QFontMetrics &metrics, const QString &text, int width);

// Its width on one line, measured no further than kWidestLine.
int naturalWidth(const QFontMetrics &metrics, const QString &text);

// A record's text as a tooltip: no longer than a screen's line.
QString toolTipText(const QString &text);

// A record's text as a menu entry's: cut to `width` pixels, "&" shown as itself.
QString menuEntryText(const QFontMetrics &metrics, const QString &text, int width);

} // namespace corvane
