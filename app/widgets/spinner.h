#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace corvane {

// A small circular progress indicator in a colour (accent by default).
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 18, QWidget *parent = nullptr);
    void setColour(QColor colour);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_animation;
    QColor m_colour;
    int m_size;
    int m_angle = 0;
};

} // namespace corvane
