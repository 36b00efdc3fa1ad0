/*
 * A widget that draws an SVG logo at a fixed height. sizeHint and paintEvent both work from the
 * renderer's default size, so the width keeps the art's aspect ratio. When the file fails to load,
 * the widget draws nothing.
 */
#include "widgets/brand_logo.h"

#include "theme/theme.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace corvane {

BrandLogo::BrandLogo(int height, QWidget *parent)
    : QWidget(parent), m_renderer(new QSvgRenderer(assetPath(QStringLiteral("brand/corvane-logo-reversed.svg")), this)),
      m_height(height)
{
    setObjectName(QStringLiteral("brandLogo"));
    setAccessibleName(QStringLiteral("Corvane"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool BrandLogo::isLoaded() const
{
    return m_renderer->isValid();
}

QSize BrandLogo::sizeHint() const
{
    // Art that failed to load is taken as 4:1, so a height of 20 asks for a width of 80.
    const QSizeF art = m_renderer->isValid() ? QSizeF(m_renderer->defaultSize()) : QSizeF(4, 1);
    // The width is rounded up, and the divisor is at least 1 so that an art height of zero causes
    // no division by zero.
    return QSize(int(std::ceil(art.width() * m_height / std::max(1.0, art.height()))), m_height);
}

void BrandLogo::paintEvent(QPaintEvent *)
{
    if (!m_renderer->isValid())
        return;
    QPainter painter(this);
    QSizeF art = m_renderer->defaultSize();
    // The art is scaled to fit inside the widget, and the spare space is split evenly on both
    // sides.
    art.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - art.width()) / 2, (height() - art.height()) / 2), art);
    m_renderer->render(&painter, target);
}

} // namespace corvane
