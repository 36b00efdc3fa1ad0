#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

// A 6-unit track in the border colour with a fill of the colour from the left.
class ShareMeter : public QWidget {
    Q_OBJECT
public:
    ShareMeter(double share, QColor colour, QWidget *parent = nullptr);
    // Fill width on a track of the width: share × width held between 4 and the
    // width when the share is above 0; otherwise 0.
    static double fillWidth(double share, double width);
    QSize sizeHint() const override { return QSize(120, 6); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_share;
    QColor m_colour;
};

} // namespace corvane
