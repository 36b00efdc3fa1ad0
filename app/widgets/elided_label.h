#pragma once

#include <QLabel>
#include <QRect>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// One line of plain text in the palette's text colour, cut with an ellipsis
// at the width the label gets. QLabel::text() gives the shown (cut) text;
// text() here the whole, which is also the tooltip while cut unless that is
// turned off. It asks for the size of the whole text, as a QLabel showing it
// would (no wider than kWidestLine), and can shrink to the minimum text width (0 unless set);
// horizontally its size policy is Ignored.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);
    QString text() const { return m_full; }
    void setFullText(const QString &text);
    void setMinimumTextWidth(int width);
    void setToolTipWhenCut(bool on);
    bool isCut() const { return QLabel::text() != m_full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QString m_full;
    // The text's box for the room and flags it was measured in.
    mutable std::optional<std::pair<std::pair<int, int>, QRect>> m_measured;
    int m_minimumWidth = 0;
    bool m_toolTipWhenCut = true;
};

} // namespace corvane
