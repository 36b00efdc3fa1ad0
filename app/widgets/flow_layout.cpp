/*
 * Lays items out in rows, left to right, and wraps an item onto a new line when it would overrun
 * the width. A single pass, arrange, serves both heightForWidth, which only measures, and
 * setGeometry, which also places each item. The layout owns every item handed to addItem until
 * takeAt gives it back. Hidden items are skipped by both sizing and placement.
 */
#include "widgets/flow_layout.h"

#include <algorithm>
#include <utility>

namespace corvane {

FlowLayout::FlowLayout(QWidget *parent, int spacing, int lineSpacing)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Items still held are deleted here; an item removed with takeAt belongs to its caller.
    for (QLayoutItem *item : m_items)
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[std::size_t(index)] : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[std::size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    // Measures without placing, using a rect of zero height whose only useful part is its width.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The minimum is the widest and tallest single item, because at narrow widths each item can
    // sit on a line of its own.
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // The preferred size puts every shown item on one line, joined by the spacing.
    int w = 0;
    int h = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        w += (w > 0 ? m_spacing : 0) + s.width();
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // Items of a line share its centre line.
    std::vector<std::pair<QLayoutItem *, QRect>> line;
    auto flush = [&] {
        if (apply)
            for (auto &[item, box] : line)
                item->setGeometry(QRect(box.x(), box.y() + (lineHeight - box.height()) / 2, box.width(), box.height()));
        line.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize s = item->sizeHint();
        // An item wider than the area is narrowed to the area's width, and an item with
        // height-for-width gets its height at that width.
        if (item->hasHeightForWidth() || s.width() > area.width()) {
            s.setWidth(std::min(s.width(), area.width()));
            if (item->hasHeightForWidth())
                s.setHeight(item->heightForWidth(s.width()));
        }
        // Wraps only when the item is not first on its line, so an oversized item still takes a
        // line of its own. Example: in an area 100 wide starting at 0, an item 60 wide at x 0 is
        // followed by one 50 wide at x 66; 66 + 50 passes 100, so the second item starts the next
        // line.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            flush();
            x = area.x();
            y += lineHeight + m_lineSpacing;
            lineHeight = 0;
        }
        line.emplace_back(item, QRect(QPoint(x, y), s));
        x += s.width() + m_spacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    flush();
    // Height used, measured from the top of the rect and including both margins.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace corvane
