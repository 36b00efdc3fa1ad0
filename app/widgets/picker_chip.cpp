/*
 * Draws a pill-shaped button with an icon painted at the left, followed in a row layout by an
 * optional cut text and any extra child widgets. The layout's left margin leaves room for the
 * icon, which paintEvent draws at a fixed spot rather than as a layout item. sizeHint adds the
 * icon space, the text's width and each child's width, capped at 360. Without an onTap the chip is
 * disabled.
 */
#include "widgets/picker_chip.h"

#include "theme/theme.h"
#include "widgets/elided_label.h"
#include "widgets/focus_ring.h"
#include "widgets/shown_text.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {

namespace {
// Padding inside the pill on each side.
constexpr int kPickerPadX = 10;

constexpr int kPickerIcon = 14;
constexpr int kPickerHeight = 30;
constexpr int kPickerMaxWidth = 360;
} // namespace

PickerChip::PickerChip(Icon icon, const std::optional<QString> &value, const QString &label, const QString &tooltip,
                       std::function<void()> onTap, std::vector<QWidget *> children, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("pickerChip"));
    setToolTip(tooltip);
    setIcon(makeIcon(icon, colour(colours::secondaryText)));
    setFixedHeight(kPickerHeight);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    // A left margin of 10 + 14 + 6 = 30 puts the first item 6 past the painted icon.
    layout->setContentsMargins(kPickerPadX + kPickerIcon + 6, 0, kPickerPadX, 0);
    layout->setSpacing(4);
    // A value is shown whenever there is one, and the label only when there is neither a value nor
    // children. With no value but some children, only the children show and m_shown stays empty.
    if (value || children.empty()) {
        m_shown = value ? *value : label;
        m_text = new ElidedLabel(QString(), this);
        m_text->setToolTipWhenCut(false);
        m_text->setObjectName(QStringLiteral("pickerChipText"));
        // Qt 6.4 cannot ask for tabular figures; Inter's default figures stand in.
        m_text->setFont(value ? appFont(12.5, QFont::Medium) : appFont(12.5));
        QPalette p = m_text->palette();
        p.setColor(QPalette::WindowText, colour(value ? colours::ink : colours::secondaryText));
        m_text->setPalette(p);
        m_text->setFullText(m_shown);
        m_text->setMinimumWidth(0);
        // An ignored width lets sizeHint decide how wide the chip is; the label then cuts its text
        // to whatever width it gets instead of widening the chip.
        m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Clicks go through to the button underneath; the same is done for each child below.
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_text, 1);
    }
    for (QWidget *child : children) {
        child->setParent(this);
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(child);
    }
    // Falls back to the label when nothing is shown, so a chip with children only still has a
    // name.
    setAccessibleName(m_shown.isEmpty() ? label : m_shown);
    // Without onTap the chip takes no clicks, its icon is drawn in the disabled mode, and it has
    // no hover fill.
    setEnabled(bool(onTap));
    setFocusPolicy(Qt::TabFocus);
    makeKeyboardButton(this);
    if (onTap) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
}

QString PickerChip::shownText() const
{
    return m_shown;
}

QSize PickerChip::sizeHint() const
{
    // Base of 10 + 14 + 6 + 10 = 40. Example: text 100 wide gives 144 (4 of that is spacing), and
    // a 30-wide child adds 34 more, giving 178.
    int w = kPickerPadX + kPickerIcon + 6 + kPickerPadX;
    if (m_text)
        w += int(std::ceil(QFontMetricsF(m_text->font()).horizontalAdvance(shownPart(m_shown, kPickerMaxWidth)))) + 4;
    if (auto *box = layout()) {
        for (int i = 0; i < box->count(); ++i)
            if (QWidget *child = box->itemAt(i)->widget(); child && child != m_text)
                w += child->sizeHint().width() + 4;
    }
    // The cap of 360 matches the limit the text was measured against.
    return QSize(std::min(w, kPickerMaxWidth), kPickerHeight);
}

QSize PickerChip::minimumSizeHint() const
{
    // 10 * 2 + 14 + 24 = 58: the padding and icon plus a little room for text.
    return QSize(kPickerPadX * 2 + kPickerIcon + 24, kPickerHeight);
}

void PickerChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colour(colours::border), 1));
    // The hover fill uses the border colour, and only on an enabled chip.
    painter.setBrush(colour(underMouse() && isEnabled() ? colours::border : colours::page));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    icon().paint(&painter, QRect(kPickerPadX, (height() - kPickerIcon) / 2, kPickerIcon, kPickerIcon), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
    paintFocusRingIfShown(painter, this, rect(), height() / 2.0);
}

} // namespace corvane
