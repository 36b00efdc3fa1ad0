#pragma once

#include <QWidget>

namespace corvane {

// The child at the top centre of the page, never wider than 820 units.
class PageBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 820;
    explicit PageBody(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // A new layout of the child (rows added or shown) changes the height asked for.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_child;
};

} // namespace corvane
