/*
 * Builds a plain-text label whose text colour is set through the palette's WindowText role rather
 * than a style sheet.
 */
#include "widgets/plain_label.h"

#include "theme/theme.h"

#include <QLabel>

namespace corvane {

QLabel *plainLabel(const QString &text, const QFont &font, QRgb rgba, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour(rgba));
    l->setPalette(p);
    return l;
}

} // namespace corvane
