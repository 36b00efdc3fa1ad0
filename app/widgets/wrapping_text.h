#pragma once

#include "widgets/styled_text.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <vector>

namespace corvane {

// Text on at most two lines, cut with an ellipsis; the plain text shows as a
// tooltip only when it does not fit.
class WrappingText : public StyledText {
    Q_OBJECT
public:
    // The plain text in the font and colour.
    WrappingText(const QString &text, const QFont &font, QColor colour, QWidget *parent = nullptr);
    // Styled runs shown in place of the plain text, which stays the tooltip.
    WrappingText(const QString &text, std::vector<TextRun> span, QWidget *parent = nullptr);
};

} // namespace corvane
