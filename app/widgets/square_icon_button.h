#pragma once

#include "widgets/icons.h"

#include <QAbstractButton>

#include <functional>

namespace corvane {

// A 30-unit square button (radius 6) with an 18-unit icon and a tooltip;
// active: accent on light accent, otherwise secondary text on the page colour.
// No action (and disabled) without onTap.
class SquareIconButton : public QAbstractButton {
    Q_OBJECT
public:
    SquareIconButton(Icon icon, const QString &tooltip, std::function<void()> onTap, bool active = false,
                     QWidget *parent = nullptr);
    bool isActive() const { return m_active; }
    QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon m_icon;
    bool m_active;
};

} // namespace corvane
