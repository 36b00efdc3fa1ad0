#pragma once

#include "widgets/icons.h"
#include "widgets/styled_text.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QSvgRenderer;
class QVariantAnimation;

namespace corvane {

// ---- Helpers ---------------------------------------------------------------

// A colour from hexadecimal text: the first "#" (wherever it stands) is
// dropped, six digits are opaque, eight keep their alpha; text that is not
// hexadecimal gives the hint colour. Never fails.
QColor colorFromHex(const QString &text);

// The client worth showing beside a project name: trimmed, none when blank or
// equal to the name apart from case and surrounding blanks.
std::optional<QString> distinctClient(const QString &name, const std::optional<QString> &client);

// Shares the width among the values in proportion, giving every value above 0
// at least 4 units when the rest still has room.
std::vector<double> proportionalWidths(const std::vector<double> &values, double width);

// Where a popup of `size` opens for `anchor` (all in global coordinates):
// below the anchor, else above it, else as low as it fits; its left edge at
// the anchor's, or its right edge when `alignRight`. It stays inside the
// part of `window` on `screen` where it fits there, and on `screen` always.
QPoint popupPosition(const QRect &anchor, QSize size, const QRect &window, const QRect &screen, bool alignRight,
                     int gap = 0);

// Opens the menu at popupPosition for the anchor widget, within its window
// and the screen that holds the window, `gap` below (or above) the anchor.
// Every popup menu of the app opens through this.
void popupMenu(QMenu *menu, QWidget *anchor, Qt::Alignment side = Qt::AlignLeft, int gap = 0);

// Asks before a delete or discard: a modal alert with "Cancel" and a confirm
// button in the error colour. True only when confirmed; a dismissal is false.
QCoro::Task<bool> confirmDestructive(QWidget *context, QString title, QString message,
                                     QString confirmLabel = QStringLiteral("Delete"));

// Opens the clock-time picker at the time: 24-hour or 12-hour (AM and PM) by
// the signed-in user's time format. The chosen hour and minute, or none.
QCoro::Task<std::optional<QTime>> showAppTimePicker(QWidget *context, QTime initial);

// ---- Layout ----------------------------------------------------------------

// Lays items left to right, wrapping onto further lines.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6, int lineSpacing = 4);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    std::vector<QLayoutItem *> m_items;
    int m_spacing;
    int m_lineSpacing;
};

// ---- Views -----------------------------------------------------------------

// The child inside the padding on a rounded card (radius 10) with a border
// and a soft ink shadow that grows with the elevation (0: flat).
class SurfaceCard : public QWidget {
    Q_OBJECT
public:
    SurfaceCard(QWidget *child, int padding = 16, QColor colour = Qt::white, int elevation = 1,
                QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    int elevation() const { return m_elevation; }
    // Room kept outside the card for its shadow.
    static QMargins shadowRoom(int elevation);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    QColor m_colour;
    int m_elevation;
};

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

// Centred: the icon (40, hint), the title (secondary text, 15, semi-bold) and
// the message below in the hint colour when given.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(Icon icon, const QString &title, const std::optional<QString> &message = std::nullopt,
               QWidget *parent = nullptr);
};

// The reversed brand logo scaled into the height, centred; read out as "Corvane".
class BrandLogo : public QWidget {
    Q_OBJECT
public:
    explicit BrandLogo(int height, QWidget *parent = nullptr);
    bool isLoaded() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer *m_renderer;
    int m_height;
};

// A filled circle of the colour and diameter.
class ProjectDot : public QWidget {
    Q_OBJECT
public:
    ProjectDot(QColor colour, int size, QWidget *parent = nullptr);
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
    int m_size;
};

// An 8-unit dot in the project colour (hint when none) on the first line, then
// the name in ink and "  ·  " with the client in secondary text when distinct;
// cut with an ellipsis after `maxLines` lines.
class ProjectLabel : public QWidget {
    Q_OBJECT
public:
    ProjectLabel(const std::optional<QString> &colorHex, const QString &name, const std::optional<QString> &client,
                 qreal size = 14, int maxLines = 1, QWidget *parent = nullptr);
    QString text() const;
    QColor dotColour() const;

private:
    ProjectDot *m_dot;
    StyledText *m_text;
};

// A 6-unit track in the border colour with a fill of the colour from the left.
class ShareMeter : public QWidget {
    Q_OBJECT
public:
    ShareMeter(double share, QColor colour, QWidget *parent = nullptr);
    // Fill width on a track of the width: share × width held between 4 and the
    // width when the share is above 0; otherwise 0.
    static double fillWidth(double share, double width);
    QSize sizeHint() const override { return QSize(120, 6); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_share;
    QColor m_colour;
};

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

// Text on at most two lines, cut with an ellipsis; the plain text shows as a
// tooltip only when it does not fit.
class WrappingText : public StyledText {
    Q_OBJECT
public:
    // The plain text in the font and colour.
    WrappingText(const QString &text, const QFont &font, QColor colour, QWidget *parent = nullptr);
    // Styled runs shown in place of the plain text, which stays the tooltip.
    WrappingText(const QString &text, std::vector<TextRun> span, QWidget *parent = nullptr);
};

// One line of plain text in the palette's text colour, cut with an ellipsis
// when painted at the label's width; it can shrink to `minimumWidth`. No
// tooltip (the screens' ElidingLabel adds one when the text is cut).
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(int minimumWidth = 0, QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_minimumWidth;
};

// A 30-unit square button (radius 6) with an 18-unit icon and a tooltip;
// active: accent on light accent, otherwise secondary text on the page colour.
// No action (and disabled) without onTap.
class SquareIconButton : public QAbstractButton {
    Q_OBJECT
public:
    SquareIconButton(Icon icon, const QString &tooltip, std::function<void()> onTap, bool active = false,
                     QWidget *parent = nullptr);
    bool isActive() const { return m_active; }
    QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon m_icon;
    bool m_active;
};

// A small circular progress indicator in a colour (accent by default).
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 18, QWidget *parent = nullptr);
    void setColour(QColor colour);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_animation;
    QColor m_colour;
    int m_size;
    int m_angle = 0;
};

// A label of plain text (never markup) in the font and colour.
QLabel *plainLabel(const QString &text, const QFont &font, QRgb rgba, QWidget *parent);

// A push button in one of the theme's looks.
enum class ButtonLook { outlined, filled, danger, dangerOutline, text };
void setButtonLook(QAbstractButton *button, ButtonLook look);

} // namespace corvane
