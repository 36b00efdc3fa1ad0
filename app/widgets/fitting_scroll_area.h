#pragma once

#include <QScrollArea>

namespace corvane {

// A scroll area that asks for the size of its content, so a dialog holding it
// grows with the content up to the room the host leaves and scrolls the rest.
// It asks again whenever the content's layout or hints change (an error line
// shown under a field, new lists, a text that wraps anew).
class FittingScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FittingScrollArea(QWidget *parent = nullptr);

    // Shows the content and follows its size.
    void setContent(QWidget *content);

    // Off (the default): the area asks for the content's size hint. On: for
    // the content's height at the width it gets, and shows a vertical scroll
    // bar only while the content is taller than all the room.
    void setFollowsWidth(bool on);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_followsWidth = false;
};

} // namespace corvane
