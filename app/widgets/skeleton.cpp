/*
 * Shimmering placeholders for loading content: a SkeletonPulse wraps a child and runs one looping
 * animation, keeping its eased value and broadcasting it through pulsed. Each SkeletonBox finds
 * its nearest pulse ancestor when shown and repaints on every tick, blending its colour from that
 * value, so all boxes under one pulse change in step.
 */
#include "widgets/skeleton.h"

#include "theme/theme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace corvane {

SkeletonPulse::SkeletonPulse(QWidget *child, QWidget *parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("skeletonPulse"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    // Forwards then backwards, 900 ms each way, eased in and out, without end.
    m_animation->setStartValue(0.0);
    m_animation->setKeyValueAt(0.5, 1.0);
    m_animation->setEndValue(0.0);
    m_animation->setDuration(1800);
    m_animation->setLoopCount(-1);
    // Easing is applied to the animation's linear 0→1→0 value, so both halves ease: 0.25 becomes
    // 0.0625 and 0.5 stays 0.5.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double linear = v.toDouble();
        m_value = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(linear);
        emit pulsed(m_value);
    });
    m_animation->start();
}

SkeletonPulse *SkeletonPulse::of(const QWidget *widget)
{
    // Starts at the parent, so a pulse never finds itself, and the nearest ancestor pulse wins.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *pulse = qobject_cast<SkeletonPulse *>(w))
            return pulse;
    return nullptr;
}

SkeletonBox::SkeletonBox(std::optional<int> width, int height, int radius, QWidget *parent)
    : QWidget(parent), m_radius(radius)
{
    setObjectName(QStringLiteral("skeletonBox"));
    setFixedHeight(height);
    if (width)
        setFixedWidth(*width);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor SkeletonBox::colourAt(double pulse)
{
    const QColor from = colour(colours::border);
    const QColor to = colour(colours::pale);
    // Clamped so no value blends past either colour; 0.5 puts each channel halfway between them.
    // The alpha is always 1.
    const double t = std::clamp(pulse, 0.0, 1.0);
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

QColor SkeletonBox::currentColour() const
{
    // Falls back to a lookup before the first show, or once the QPointer has turned null.
    SkeletonPulse *pulse = m_pulse ? m_pulse.data() : SkeletonPulse::of(this);
    return colourAt(pulse ? pulse->value() : 0.0);
}

void SkeletonBox::showEvent(QShowEvent *)
{
    // Looked up on each show because the box may have moved under another pulse; the early return
    // keeps a duplicate connection from repainting twice per tick.
    SkeletonPulse *pulse = SkeletonPulse::of(this);
    if (pulse == m_pulse)
        return;
    if (m_pulse)
        disconnect(m_pulse, nullptr, this, nullptr);
    m_pulse = pulse;
    if (pulse)
        connect(pulse, &SkeletonPulse::pulsed, this, qOverload<>(&QWidget::update));
}

void SkeletonBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentColour());
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

} // namespace corvane
