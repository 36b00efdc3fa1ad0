/*
 * Declares a widget built from one Tag that keeps a name and a colour and sizes and paints itself.
 */
#pragma once

#include "models/tag.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace corvane {

// 12 % and bordered with it at 35 %.
class TagChip : public QWidget {
    Q_OBJECT
public:
    explicit TagChip(const Tag &tag, QWidget *parent = nullptr);
    QColor tagColour() const { return m_colour; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_name;
    QColor m_colour;
    // Mutable so const methods such as sizeHint can set it; -1 before any width is stored.
    mutable qreal m_nameWidth = -1;
};

} // namespace corvane
