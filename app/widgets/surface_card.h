#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

namespace corvane {

// The child inside the padding on a rounded card (radius 10) with a border
// and a soft ink shadow that grows with the elevation (0: flat).
class SurfaceCard : public QWidget {
    Q_OBJECT
public:
    SurfaceCard(QWidget *child, int padding = 16, QColor colour = Qt::white, int elevation = 1,
                QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    int elevation() const { return m_elevation; }
    // Room kept outside the card for its shadow.
    static QMargins shadowRoom(int elevation);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    QColor m_colour;
    int m_elevation;
};

} // namespace corvane
