#pragma once

// The kept picture's writer: plain fills of device-pixel rectangles, written
// into the image's rows where the ink is opaque.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {

// The device pixels a painter's fill of `units` covers at the pixel ratio,
// worked out as the raster engine does: the rectangle scaled, its edges
// rounded. The kept picture writes its opaque fills there directly.
QRect devicePixelRect(const QRectF &units, qreal ratio);

// Plain fills of device-pixel rectangles in the kept picture. Opaque inks are
// written into the image's rows directly: the pixels a painter's fill of the
// same rectangle gives, without a painter call's cost, which dominates the
// small fills a block is made of. Other inks are blended by the painter.
class DevicePixels {
public:
    DevicePixels(QPainter &p, QImage &image, qreal ratio)
        : m_painter(p), m_ratio(ratio), m_bits(reinterpret_cast<QRgb *>(image.bits())),
          m_stride(image.bytesPerLine() / qsizetype(sizeof(QRgb))), m_width(image.width()), m_height(image.height())
    {
    }

    qreal ratio() const { return m_ratio; }

    // Columns [left, right) of rows [top, bottom).
    void fill(int left, int top, int right, int bottom, const QColor &ink)
    {
        if (ink.alpha() != 255) {
            if (right > left && bottom > top)
                m_painter.fillRect(QRectF(left / m_ratio, top / m_ratio, (right - left) / m_ratio,
                                          (bottom - top) / m_ratio),
                                   ink);
            return;
        }
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, m_width);
        bottom = std::min(bottom, m_height);
        if (right <= left)
            return;
        const QRgb rgb = ink.rgba();
        for (int row = top; row < bottom; ++row)
            std::fill_n(m_bits + row * m_stride + left, right - left, rgb);
    }

    QRect rect(const QRectF &r) const { return devicePixelRect(r, m_ratio); }

    void fill(const QRectF &r, const QColor &ink)
    {
        const QRect d = rect(r);
        fill(d.left(), d.top(), d.right() + 1, d.bottom() + 1, ink);
    }

    // Rows [top, bottom) made copies of `row`, which is as wide as the image.
    void copyRow(int top, int bottom, const std::vector<QRgb> &row)
    {
        for (int y = std::max(top, 0); y < std::min(bottom, m_height); ++y)
            std::copy(row.begin(), row.end(), m_bits + y * m_stride);
    }

    // The image's columns copied into the left of the picture, row by row.
    void copyColumns(const QImage &image)
    {
        const int columns = std::min(image.width(), m_width);
        for (int y = 0; y < std::min(image.height(), m_height); ++y) {
            const auto *from = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            std::copy(from, from + columns, m_bits + y * m_stride);
        }
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    static int edge(double v) { return int(std::floor(v + 0.5)); }

private:
    QPainter &m_painter;
    qreal m_ratio;
    QRgb *m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
};

// Fills a rounded rectangle without antialiasing as the rasterizer would
// (each pixel whose centre is inside), a few plain fills per corner row
// instead of a path.
void fillRoundedRect(DevicePixels &px, const QRectF &r, double radius, const QColor &ink);

} // namespace corvane
