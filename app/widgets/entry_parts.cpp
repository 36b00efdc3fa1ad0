/*
 * Builds the parts of a time entry row. EntryTitleText::of turns an optional task name and
 * description into display parts, and EntryTitle renders those as styled runs or a placeholder.
 * TagChip paints a tag as a tinted pill. EntryMeta flows a leading widget and the chips.
 * PickerChip is a pill-shaped button with an icon, a cut label and optional child widgets, and it
 * is enabled only when it has a tap handler.
 */
#include "widgets/entry_parts.h"

#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane {

EntryTitleText EntryTitleText::of(const std::optional<QString> &taskName, const std::optional<QString> &description)
{
    EntryTitleText t;
    // Both inputs are trimmed, so text made only of spaces counts as empty.
    const QString task = taskName.value_or(QString()).trimmed();
    const QString text = description.value_or(QString()).trimmed();
    if (!task.isEmpty()) {
        t.taskName = task;
        // A description that matches the task name ignoring case is dropped. For example, task
        // "Review" with description "review" shows only "Review".
        if (!text.isEmpty() && text.toLower() != task.toLower())
            t.description = text;
        // The tooltip joins the task and description with a middle dot, or shows the task alone.
        t.toolTip = t.description.isEmpty() ? task : task + QStringLiteral(" \u00B7 ") + t.description;
    } else if (!text.isEmpty()) {
        t.description = text;
        t.toolTip = text;
    } else {
        // With neither text, only the placeholder flag is set, and the constructor shows the
        // caller's placeholder text.
        t.placeholder = true;
    }
    return t;
}

EntryTitle::EntryTitle(const std::optional<QString> &taskName, const std::optional<QString> &description, qreal size,
                       const QString &placeholder, QWidget *parent)
    : QWidget(parent), m_parts(EntryTitleText::of(taskName, description))
{
    setObjectName(QStringLiteral("entryTitle"));
    if (m_parts.placeholder) {
        m_text = new StyledText(this);
        // The placeholder is a single line in the hint colour.
        m_text->setRuns({{placeholder, appFont(size), colour(colours::hint)}});
        m_text->setMaxLines(1);
    } else {
        std::vector<TextRun> span;
        if (!m_parts.taskName.isEmpty()) {
            span.push_back({m_parts.taskName, appFont(size, QFont::DemiBold), colour(colours::ink)});
            if (!m_parts.description.isEmpty())
                span.push_back(
                    {QStringLiteral("  ") + m_parts.description, appFont(size), colour(colours::secondaryText)});
        } else {
            // A description with no task is drawn in ink, the colour a task name would use.
            span.push_back({m_parts.description, appFont(size), colour(colours::ink)});
        }
        m_text = new WrappingText(m_parts.toolTip, std::move(span), this);
    }
    m_text->setObjectName(QStringLiteral("entryTitleText"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The accessible name comes from whichever text widget was built.
    setAccessibleName(m_text->text());
}

QString EntryTitle::text() const
{
    return m_text->text();
}

// ---- TagChip ---------------------------------------------------------------------

namespace {
constexpr int kChipPadX = 8;
constexpr int kChipPadY = 2;
} // namespace

TagChip::TagChip(const Tag &tag, QWidget *parent) : QWidget(parent), m_name(tag.name), m_colour(colorFromHex(tag.color))
{
    setObjectName(QStringLiteral("tagChip"));
    setAccessibleName(tag.name);
    setFont(appFont(11.5, QFont::Medium));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The height is fixed from the size hint, so chips in a flow keep one height.
    setFixedHeight(sizeHint().height());
}

QSize TagChip::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Width is the text advance rounded up, plus 8 padding on each side, plus 4. A 40.3-wide name
    // gives 41 + 16 + 4 = 61. Height is the font height rounded up, plus 2 padding on each side,
    // plus 2.
    return QSize(int(std::ceil(fm.horizontalAdvance(m_name))) + 2 * kChipPadX + 4,
                 int(std::ceil(fm.height())) + 2 * kChipPadY + 2);
}

void TagChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_colour;
    // Fill and border scale the tag colour's own alpha, to 12% and 35%, so a translucent tag
    // colour gets fainter still.
    fill.setAlphaF(float(m_colour.alphaF() * 0.12));
    QColor edge = m_colour;
    edge.setAlphaF(float(m_colour.alphaF() * 0.35));
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // A corner radius of half the height gives round ends.
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(colour(colours::ink));
    painter.setFont(font());
    const QRect textBox = rect().adjusted(kChipPadX, 0, -kChipPadX, 0);
    painter.drawText(textBox, Qt::AlignCenter,
                     QFontMetrics(font()).elidedText(m_name, Qt::ElideRight, textBox.width()));
}

// ---- EntryMeta --------------------------------------------------------------------

EntryMeta::EntryMeta(QWidget *leading, const std::vector<Tag> &tags, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("entryMeta"));
    auto *flow = new FlowLayout(this, 6, 4);
    if (leading)
        flow->addWidget(leading);
    for (const Tag &tag : tags)
        flow->addWidget(new TagChip(tag, this));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// ---- PickerChip -----------------------------------------------------------------------

namespace {
constexpr int kPickerPadX = 10;

constexpr int kPickerIcon = 14;
constexpr int kPickerHeight = 30;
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
    // The left margin of 10 + 14 + 6 = 30 leaves room for the icon that paintEvent draws at x 10.
    layout->setContentsMargins(kPickerPadX + kPickerIcon + 6, 0, kPickerPadX, 0);
    layout->setSpacing(4);
    // A text label is made when there is a value, or when there are no child widgets to show
    // instead. The label shows the value if present, otherwise the label.
    if (value || children.empty()) {
        m_shown = value ? *value : label;
        m_text = new ElidedLabel(0, this);
        m_text->setObjectName(QStringLiteral("pickerChipText"));
        // Qt 6.4 cannot ask for tabular figures; Inter's default figures stand in.
        m_text->setFont(value ? appFont(12.5, QFont::Medium) : appFont(12.5));
        QPalette p = m_text->palette();
        p.setColor(QPalette::WindowText, colour(value ? colours::ink : colours::secondaryText));
        m_text->setPalette(p);
        m_text->setText(m_shown);
        m_text->setMinimumWidth(0);
        m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Label and children pass mouse events through, so clicks anywhere on the chip reach the
        // button.
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_text, 1);
    }
    for (QWidget *child : children) {
        child->setParent(this);
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(child);
    }
    // Without a text label, the accessible name falls back to the label.
    setAccessibleName(m_shown.isEmpty() ? label : m_shown);
    // With no tap handler the chip is disabled, and paintEvent draws its icon in the disabled
    // mode.
    setEnabled(bool(onTap));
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
    // The base width is both paddings plus the icon and its 6 gap, 40 in all. The text advance
    // plus 4 is added to it, and then each child widget's hint width plus 4. The total is capped
    // at 360. For example, text 52.2 wide with no children gives 40 + 53 + 4 = 97.
    int w = kPickerPadX + kPickerIcon + 6 + kPickerPadX;
    if (m_text)
        w += int(std::ceil(QFontMetricsF(m_text->font()).horizontalAdvance(m_shown))) + 4;
    if (auto *box = layout()) {
        for (int i = 0; i < box->count(); ++i)
            if (QWidget *child = box->itemAt(i)->widget(); child && child != m_text)
                w += child->sizeHint().width() + 4;
    }
    return QSize(std::min(w, 360), kPickerHeight);
}

QSize PickerChip::minimumSizeHint() const
{
    // The minimum is 10 * 2 + 14 + 24 = 58, enough for the icon and a little text.
    return QSize(kPickerPadX * 2 + kPickerIcon + 24, kPickerHeight);
}

void PickerChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The border is accent-coloured while the chip has focus. The hover fill appears only when the
    // chip is enabled.
    painter.setPen(QPen(colour(hasFocus() ? colours::accent : colours::border), 1));
    painter.setBrush(colour(underMouse() && isEnabled() ? colours::border : colours::page));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    // The icon is drawn by hand in a 14-square box, vertically centred at the left padding,
    // because the layout does not hold it.
    icon().paint(&painter, QRect(kPickerPadX, (height() - kPickerIcon) / 2, kPickerIcon, kPickerIcon), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

} // namespace corvane
