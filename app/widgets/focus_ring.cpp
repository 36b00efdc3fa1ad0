/*
 * Gives custom-painted controls keyboard behaviour and a focus ring, and lets callers save and
 * restore which control has the keys. makeKeyboardButton and makeKeyboardRow attach helper objects
 * that are owned by their targets: EnterPresses filters a button's key presses, and RowKeys is a
 * mouse-transparent overlay that paints a row's ring and opens it. The ring is shown only while
 * the window's focus came from the keyboard. keysIn records the focused control as a name plus an
 * index among shown tab stops of that name. handKeysOn later finds the same place in a freshly
 * built part.
 */
#include "widgets/focus_ring.h"

#include "theme/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>

namespace corvane {

namespace {

// Presses its button on Enter; Space is the button's own.
class EnterPresses : public QObject {
public:
    // Parented to the button, so it is deleted with it; makeKeyboardButton finds it again by its
    // object name so that it never installs a second one.
    explicit EnterPresses(QAbstractButton *button) : QObject(button), m_button(button)
    {
        setObjectName(QStringLiteral("enterPresses"));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_button || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only plain Return or keypad Enter, not auto-repeated, act; the keypad modifier is masked
        // out so that keypad Enter counts as plain.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat() ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (m_button->isEnabled())
            m_button->click();
        // The key is consumed even when the button is disabled, so it never travels on to the
        // parent.
        return true;
    }

private:
    QAbstractButton *m_button;
};

// Over a row, above its parts: paints the row's ring and opens the row on its keys.
class RowKeys : public QWidget {
public:
    RowKeys(QWidget *row, std::function<void()> open, double radius)
        : QWidget(row), m_row(row), m_open(std::move(open)), m_radius(radius)
    {
        setObjectName(QStringLiteral("rowKeys"));
        // Transparent to the mouse, so clicks pass through the overlay to the row and its parts.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(row->rect());
        row->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_row)
            return false;
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
            setGeometry(m_row->rect());
            // Resized to cover the row and raised above its parts on each resize or show, so the
            // ring is painted on top.
            raise();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            update();
            break;
        case QEvent::KeyPress: {
            // Keys a part of the row left unused reach the row too: only its own count.
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool opens = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                               key->key() == Qt::Key_Space;
            // Ignores keys unless the row itself has focus: a key the focused child left unused
            // still reaches the row's filter.
            if (!m_row->hasFocus() || !opens || key->isAutoRepeat() ||
                (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
                return false;
            if (m_open)
                m_open();
            return true;
        }
        default:
            break;
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!showsFocusRing(m_row))
            return;
        QPainter painter(this);
        paintFocusRing(painter, rect(), m_radius);
    }

private:
    QWidget *m_row;
    std::function<void()> m_open;
    double m_radius;
};

} // namespace

bool showsFocusRing(const QWidget *widget)
{
    // Qt sets WA_KeyboardFocusChange on a window when focus moved there by keyboard, so clicks
    // show no ring.
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter &painter, const QRectF &bounds, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour(colours::focus), kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen width keeps the whole stroke inside the bounds. The radius shrinks
    // by the same amount so the curve follows the outline: with radius 6 and width 2, the ring is
    // inset 1 with radius 5.
    const double inset = kFocusRingWidth / 2;
    const QRectF ring = bounds.adjusted(inset, inset, -inset, -inset);
    const double r = std::max(0.0, radius - inset);
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

void paintFocusRingIfShown(QPainter &painter, const QWidget *widget, const QRectF &bounds, double radius)
{
    if (showsFocusRing(widget))
        paintFocusRing(painter, bounds, radius);
}

QString focusRingRule(const QString &selector, bool onFocusFill)
{
    // A doubled ring keeps its fill inside, so the gap between its lines shows what is behind.
    const QString border = onFocusFill ? QStringLiteral("%1px double").arg(2 * kFocusRingWidth)
                                       : QStringLiteral("%1px solid").arg(kFocusRingWidth);
    // With the doubled border, clipping the background to the padding keeps the fill inside the
    // ring.
    const QString clip = onFocusFill ? QStringLiteral(" background-clip: padding;") : QString();
    // For selector "QPushButton#save" without a focus fill, this gives that selector with the
    // keyboardFocusProperty set to "true", a 2px solid border in the focus colour.
    return selector + QStringLiteral("[%1=\"true\"] { border: %2 %3;%4 }")
                          .arg(QLatin1String(keyboardFocusProperty), border, css(colours::focus), clip);
}

bool holdsKeys(const QWidget *widget)
{
    const QWidget *focused = QApplication::focusWidget();
    // Also true when a descendant of the widget has focus.
    return focused && (focused == widget || widget->isAncestorOf(focused));
}

namespace {

// The shown controls below `part` named `name` that take Tab, in creation order.
QList<QWidget *> tabStopsNamed(const QWidget *part, const QString &name)
{
    QList<QWidget *> out;
    for (QWidget *w : part->findChildren<QWidget *>(name)) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            out << w;
    }
    return out;
}

} // namespace

std::optional<HeldKeys> keysIn(const QWidget *part)
{
    QWidget *focused = QApplication::focusWidget();
    if (!part || !focused || !part->isAncestorOf(focused))
        return std::nullopt;
    // A field's inner editor stands for the field that passes it the keys.
    while (focused->parentWidget() && focused->parentWidget() != part &&
           focused->parentWidget()->focusProxy() == focused)
        focused = focused->parentWidget();
    const QList<QWidget *> named = tabStopsNamed(part, focused->objectName());
    // The index falls back to 0 when the control is not among the shown tab stops of its name.
    return HeldKeys{focused->objectName(), std::max<qsizetype>(0, named.indexOf(focused))};
}

bool handKeysOn(QWidget *part, const HeldKeys &held)
{
    // A control without a name cannot be told apart from others, so nothing is focused.
    if (held.name.isEmpty())
        return false;
    const QList<QWidget *> named = tabStopsNamed(part, held.name);
    if (named.isEmpty())
        return false;
    // The index is clamped to the last match: a held index of 3 with only two matches focuses
    // index 1.
    named[std::min(held.index, named.size() - 1)]->setFocus(Qt::OtherFocusReason);
    return true;
}

bool giveKeysToFirstIn(QWidget *part)
{
    // Walks the focus chain once round, starting after `part`. Widgets with a focus proxy are
    // skipped, because the keys would go to their proxy.
    for (QWidget *w = part->nextInFocusChain(); w && w != part; w = w->nextInFocusChain()) {
        if (part->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisible() &&
            w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

void setTabOrderAsRead(const QList<QWidget *> &widgets)
{
    // Chains each neighbouring pair, so the list's order becomes Tab's order.
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

void makeKeyboardButton(QAbstractButton *button)
{
    // A policy that already includes Tab, such as StrongFocus, is left as it is.
    if (!(button->focusPolicy() & Qt::TabFocus))
        button->setFocusPolicy(Qt::TabFocus);
    if (button->findChild<QObject *>(QStringLiteral("enterPresses"), Qt::FindDirectChildrenOnly))
        return;
    button->installEventFilter(new EnterPresses(button));
}

void makeKeyboardRow(QWidget *row, std::function<void()> open, double radius)
{
    row->setFocusPolicy(Qt::TabFocus);
    // The overlay is parented to the row, so it lives and dies with it.
    new RowKeys(row, std::move(open), radius);
}

} // namespace corvane
