#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace corvane {

// The child; every SkeletonBox below it pulses with one shared value that an
// endless 900 ms animation moves back and forth, eased in and out.
class SkeletonPulse : public QWidget {
    Q_OBJECT
public:
    explicit SkeletonPulse(QWidget *child, QWidget *parent = nullptr);
    double value() const { return m_value; }
    // The pulse above the widget, or none.
    static SkeletonPulse *of(const QWidget *widget);

signals:
    void pulsed(double value);

private:
    QVariantAnimation *m_animation;
    double m_value = 0;
};

// A rounded placeholder whose colour moves between the border colour and pale
// with the pulse above it (border colour outside any pulse).
class SkeletonBox : public QWidget {
    Q_OBJECT
public:
    // A width of none takes the available width.
    SkeletonBox(std::optional<int> width, int height, int radius = 6, QWidget *parent = nullptr);
    QColor currentColour() const;
    static QColor colourAt(double pulse);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPointer<SkeletonPulse> m_pulse;
    int m_radius;
};

} // namespace corvane
