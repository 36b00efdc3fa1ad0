/*
 * A QLayout that wraps its items into lines and always reports height-for-width, so that parents
 * can ask how tall it is at a given width.
 */
#pragma once

#include <QLayout>

#include <vector>

namespace corvane {

// Lays items left to right, wrapping onto further lines.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6, int lineSpacing = 4);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    // Never asks for more room than its items need in either direction.
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    // Owned items, kept in insertion order.
    std::vector<QLayoutItem *> m_items;
    // Horizontal gap between neighbours in a line.
    int m_spacing;
    // Vertical gap between lines.
    int m_lineSpacing;
};

} // namespace corvane
