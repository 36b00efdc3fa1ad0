/*
 * A spinning-arc progress indicator: a looping animation turns an angle once every 900 ms, and
 * each paint draws a faint full circle with a 100° arc at that angle.
 */
#include "widgets/spinner.h"

#include "theme/theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace corvane {

Spinner::Spinner(int size, QWidget *parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)), m_colour(colour(colours::accent)), m_size(size)
{
    setObjectName(QStringLiteral("spinner"));
    setAccessibleName(QStringLiteral("Loading"));
    setFixedSize(size, size);
    m_animation->setStartValue(0);
    m_animation->setEndValue(360);
    m_animation->setDuration(900);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toInt();
        update();
    });
}

void Spinner::setColour(QColor c)
{
    m_colour = c;
    update();
}

// Animating only while shown means a hidden spinner schedules no repaints.
void Spinner::showEvent(QShowEvent *)
{
    m_animation->start();
}

void Spinner::hideEvent(QHideEvent *)
{
    m_animation->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with size but is never under 2: size 18 gives 2, and 36 gives 4. The inset
    // keeps the stroke inside the widget.
    const qreal pen = std::max(2.0, m_size / 9.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = m_colour;
    track.setAlphaF(0.2f);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(m_colour, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree and run counter-clockwise, so negating the angle
    // turns the arc clockwise.
    painter.drawArc(box, int(-m_angle * 16), 100 * 16);
}

} // namespace corvane
