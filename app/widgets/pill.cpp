/*
 * Builds a fixed-size rounded pill label: plain text in the app's 11-point demibold font, with its
 * colours, radius and padding set by a style sheet.
 */
#include "widgets/pill.h"

#include "theme/theme.h"

#include <QLabel>

namespace corvane {

QLabel *pill(const QString &text, QColor foreground, QColor background, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(appFont(11, QFont::DemiBold));
    // QColor::name() gives #rrggbb, so any alpha in either colour is dropped.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 1px 7px; }")
                             .arg(foreground.name(), background.name()));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

} // namespace corvane
