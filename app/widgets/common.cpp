/*
 * Gives the app's shared widgets and the small pure helpers they are built on. The helpers parse a
 * colour, pick a client name to show, share a width among values and place a popup, and
 * `popupMenu` feeds live window and screen geometry into `popupPosition`. The two dialogs are
 * `ModalDialogFor` subclasses, and callers await them through `showModalFor` coroutines that
 * resolve to the finished value or to none when dismissed. `FlowLayout` runs a single `arrange`
 * pass both to measure height and to place items. `SkeletonBox` finds its nearest `SkeletonPulse`
 * ancestor when shown and repaints on that pulse's signal, so every box under one pulse shares one
 * colour.
 */
#include "widgets/common.h"

#include "theme/theme.h"
#include "utils/user_time.h"
#include "widgets/modal_host.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace corvane {

// ---- Helpers ---------------------------------------------------------------

QColor colorFromHex(const QString &text)
{
    // Works on a copy and removes only the first '#'. For "#3366CC" that leaves "3366CC", whose
    // six digits become "FF3366CC", an opaque colour in AARRGGBB order.
    QString digits = text;
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        digits.remove(hash, 1);
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    // An empty remainder or a leading sign is refused even when the number parses, so only bare
    // hex digits give a colour; anything else falls back to the hint colour.
    if (!ok || digits.isEmpty() || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        return colour(colours::hint);
    // Only the low 32 bits are kept, read as AARRGGBB, so eight digits keep their own alpha byte.
    return QColor::fromRgba(QRgb(value & 0xFFFFFFFFu));
}

std::optional<QString> distinctClient(const QString &name, const std::optional<QString> &client)
{
    // A missing client becomes an empty string, which then takes the same "none" path as a blank
    // one.
    const QString trimmed = client.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Both sides are trimmed and lower-cased, so the name "Acme" with the client " acme " shows no
    // client.
    if (trimmed.toLower() == name.trimmed().toLower())
        return std::nullopt;
    return trimmed;
}

// Runs two passes. The first gives plain proportional widths, and the second raises each small
// non-zero share to 4 and shares what is left among the rest. With {1, 99} on 100, the first value
// is marked (1 < 4), the remaining width is 96, and the result is {4, 96}.
std::vector<double> proportionalWidths(const std::vector<double> &values, double width)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    std::vector<double> widths(values.size(), 0.0);
    // The negated tests also catch NaN, so a zero, negative or NaN sum or width gives all zeros of
    // the same length.
    if (!(sum > 0) || !(width > 0))
        return widths;
    for (std::size_t i = 0; i < values.size(); ++i)
        widths[i] = values[i] / sum * width;
    constexpr double least = 4;
    std::vector<bool> marked(values.size(), false);
    int markedCount = 0;
    double unmarkedSum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A value of 0 is never marked, and in the second pass it gets 0 / unmarkedSum, so it
        // stays at 0 width.
        marked[i] = values[i] > 0 && widths[i] < least;
        if (marked[i])
            ++markedCount;
        else
            unmarkedSum += values[i];
    }
    if (markedCount == 0)
        return widths;
    const double remaining = width - least * markedCount;
    // When the 4-unit minimums alone would fill the width (30 small values on 100 need 120), the
    // plain proportional widths are returned unchanged.
    if (!(remaining > 0))
        return widths;
    for (std::size_t i = 0; i < values.size(); ++i)
        widths[i] = marked[i] ? least : (unmarkedSum > 0 ? values[i] / unmarkedSum * remaining : 0.0);
    return widths;
}

void setButtonLook(QAbstractButton *button, ButtonLook look)
{
    // Indexed by the enum's value, so this table must follow the enum's order; outlined sets an
    // empty variant.
    static const char *const names[] = {"", "filled", "danger", "dangerOutline", "text"};
    button->setProperty("variant", QString::fromLatin1(names[int(look)]));
    // Re-polishing makes style sheet rules that select on the new "variant" property apply;
    // setting the property alone does not restyle a widget already polished.
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->setCursor(Qt::PointingHandCursor);
}

QLabel *plainLabel(const QString &text, const QFont &font, QRgb rgba, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text format makes any markup characters in the text show literally.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    // The colour is set through the palette's WindowText role.
    p.setColor(QPalette::WindowText, colour(rgba));
    l->setPalette(p);
    return l;
}

QPoint popupPosition(const QRect &anchor, QSize size, const QRect &window, const QRect &screen, bool alignRight,
                     int gap)
{
    // The part of the window that lies on the screen; it is the preferred bound on each axis.
    const QRect inside = window.intersected(screen);
    // The first bounds a popup of that extent fits in.
    const QRect &across = size.width() <= inside.width() ? inside : screen;
    // The same choice for the vertical axis, made independently, so a popup can be bounded by the
    // window across and by the screen down.
    const QRect &down = size.height() <= inside.height() ? inside : screen;
    // QRect::right() is inclusive, hence the +1: a 300-wide popup right-aligned to an anchor
    // ending at 599 starts at 300.
    const int wanted = alignRight ? anchor.right() + 1 - size.width() : anchor.left();
    // The upper bound never drops below the left edge, which keeps the clamp valid and pins an
    // over-wide popup to the left edge. With bounds 0..1919 and width 300, a wanted x of 1800
    // becomes 1620.
    const int x = std::clamp(wanted, across.left(), std::max(across.left(), across.right() + 1 - size.width()));
    const int below = anchor.bottom() + 1 + gap;
    const int above = anchor.top() - gap - size.height();
    int y = below;
    // Below is kept when it fits, otherwise above when its top stays in bounds. For example, with
    // down 0..1079, an anchor from 980 to 1000, gap 4 and height 200, below would end at 1205, so
    // y = 980 - 4 - 200 = 776.
    if (below + size.height() > down.bottom() + 1)
        y = above >= down.top()
                ? above
                : std::clamp(below, down.top(), std::max(down.top(), down.bottom() + 1 - size.height()));
    return {x, y};
}

void popupMenu(QMenu *menu, QWidget *anchor, Qt::Alignment side, int gap)
{
    // All three rectangles are built in global coordinates, the space that popupPosition and
    // QMenu::popup share.
    QWidget *window = anchor->window();
    const QRect windowRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QScreen *screen = window->screen();
    // Without a screen the window rectangle stands in as the outer bound.
    const QRect screenRect = screen ? screen->availableGeometry() : windowRect;
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // Polishing first lets the size hint used for placement reflect the applied style.
    menu->ensurePolished();
    menu->popup(
        popupPosition(anchorRect, menu->sizeHint(), windowRect, screenRect, side.testFlag(Qt::AlignRight), gap));
}

// Parameters are taken by value because a coroutine frame outlives its caller's arguments;
// references could dangle across the co_await.
QCoro::Task<bool> confirmDestructive(QWidget *context, QString title, QString message, QString confirmLabel)
{
    auto *dialog = new ModalDialogFor<bool>;
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setAccessibleName(title);
    dialog->setPreferredWidth(400);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    QLabel *titleLabel = plainLabel(title, appFont(18, QFont::DemiBold), colours::ink, dialog);
    titleLabel->setWordWrap(true);
    QLabel *messageLabel = plainLabel(message, appFont(14), colours::secondaryText, dialog);
    messageLabel->setObjectName(QStringLiteral("confirmMessage"));
    messageLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addWidget(messageLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    auto *confirm = new QPushButton(confirmLabel, dialog);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    setButtonLook(cancel, ButtonLook::outlined);
    setButtonLook(confirm, ButtonLook::danger);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // The dialog is the connection context, so these connections end when the dialog is destroyed.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(false); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->finish(true); });
    // Focus starts on Cancel rather than on the destructive button.
    dialog->setInitialFocus(cancel);
    const std::optional<bool> answer = co_await showModalFor<bool>(context, dialog);
    // A dismissal yields no answer, which counts as not confirmed.
    co_return answer.value_or(false);
}

// ---- Clock-time picker -------------------------------------------------------

namespace {

// A clock field: two digits (09, 05) unless it is a 12-hour hour. Its text
// is selected whenever it takes the keys, so typed digits replace it.
class ClockSpinBox : public QSpinBox {
public:
    ClockSpinBox(bool twoDigits, QWidget *parent) : QSpinBox(parent), m_twoDigits(twoDigits) {}

protected:
    QString textFromValue(int value) const override
    {
        // Two-digit fields pad with a leading zero, so 5 shows as "05"; the 12-hour hour field
        // shows "5".
        return m_twoDigits ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')) : QString::number(value);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QSpinBox::focusInEvent(event);
        selectAll();
    }

private:
    bool m_twoDigits;
};

// A dialog that finishes with chosen() on OK or Enter and is dismissed on Cancel. Its AM/PM
// buttons exist only in 12-hour mode, and their presence is how chosen() and paintPeriod tell the
// modes apart.
class TimePickerDialog : public ModalDialogFor<QTime> {
public:
    TimePickerDialog(QTime initial, bool twentyFourHour)
    {
        setObjectName(QStringLiteral("timePicker"));
        setAccessibleName(QStringLiteral("Select time"));
        setPreferredWidth(320);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 16);
        layout->setSpacing(14);
        layout->addWidget(
            plainLabel(QStringLiteral("Select time"), appFont(13, QFont::Medium), colours::secondaryText, this));

        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // The hour is padded to two digits only in 24-hour mode.
        m_hour = new ClockSpinBox(twentyFourHour, this);
        m_hour->setObjectName(QStringLiteral("hourField"));
        m_hour->setAccessibleName(QStringLiteral("Hour"));
        m_minute = new ClockSpinBox(true, this);
        m_minute->setObjectName(QStringLiteral("minuteField"));
        m_minute->setAccessibleName(QStringLiteral("Minute"));
        for (QSpinBox *box : {m_hour, m_minute}) {
            box->setFont(appFont(28, QFont::Medium));
            box->setAlignment(Qt::AlignCenter);
            // Wrapping lets stepping past 59 return to 0, and past 12 (or 23) return to the
            // range's start.
            box->setWrapping(true);
            box->setButtonSymbols(QAbstractSpinBox::NoButtons);
            box->setMinimumWidth(84);
            box->setMinimumHeight(60);
        }
        m_minute->setRange(0, 59);
        m_minute->setValue(initial.minute());
        if (twentyFourHour) {
            m_hour->setRange(0, 23);
            m_hour->setValue(initial.hour());
        } else {
            m_hour->setRange(1, 12);
            // Maps 24-hour to 12-hour: 0 becomes 12, 13 becomes 1, and 12 stays 12.
            const int h12 = initial.hour() % 12;
            m_hour->setValue(h12 == 0 ? 12 : h12);
        }
        row->addStretch();
        row->addWidget(m_hour);
        row->addWidget(plainLabel(QStringLiteral(":"), appFont(28, QFont::Medium), colours::ink, this));
        row->addWidget(m_minute);
        // In 24-hour mode m_am and m_pm stay null.
        if (!twentyFourHour) {
            auto *period = new QVBoxLayout;
            period->setSpacing(4);
            m_am = new QPushButton(QStringLiteral("AM"), this);
            m_am->setObjectName(QStringLiteral("periodAm"));
            m_pm = new QPushButton(QStringLiteral("PM"), this);
            m_pm->setObjectName(QStringLiteral("periodPm"));
            for (QPushButton *b : {m_am, m_pm}) {
                b->setCheckable(true);
                // Both buttons share one parent, so auto-exclusivity keeps exactly one of them
                // checked.
                b->setAutoExclusive(true);
                // Each toggle restyles both buttons so the checked one looks filled.
                QObject::connect(b, &QPushButton::toggled, this, [this] { paintPeriod(); });
                period->addWidget(b);
            }
            (initial.hour() < 12 ? m_am : m_pm)->setChecked(true);
            row->addLayout(period);
        }
        row->addStretch();
        layout->addLayout(row);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("timeCancel"));
        auto *ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(QStringLiteral("timeOk"));
        setButtonLook(cancel, ButtonLook::text);
        setButtonLook(ok, ButtonLook::text);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        layout->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
        QObject::connect(ok, &QPushButton::clicked, this, [this] { finish(chosen()); });
        setInitialFocus(m_hour);
        paintPeriod();
    }

    // Converts back to 24-hour time in 12-hour mode: 12 AM gives 0, 12 PM gives 12 % 12 + 12 = 12,
    // and 7 PM gives 19.
    QTime chosen() const
    {
        int hour = m_hour->value();
        if (m_am) {
            hour %= 12;
            if (m_pm->isChecked())
                hour += 12;
        }
        return QTime(hour, m_minute->value());
    }

protected:
    // Enter in a field confirms, as OK does.
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return and Enter both finish with the shown time before the base dialog sees the key;
        // other keys pass on to it.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            finish(chosen());
            return;
        }
        ModalDialog::keyPressEvent(event);
    }

private:
    void paintPeriod()
    {
        // The null check skips both buttons in 24-hour mode.
        for (QPushButton *b : {m_am, m_pm}) {
            if (!b)
                continue;
            setButtonLook(b, b->isChecked() ? ButtonLook::filled : ButtonLook::outlined);
        }
    }

    QSpinBox *m_hour;
    QSpinBox *m_minute;
    QPushButton *m_am = nullptr;
    QPushButton *m_pm = nullptr;
};

} // namespace

QCoro::Task<std::optional<QTime>> showAppTimePicker(QWidget *context, QTime initial)
{
    // The 24-hour setting is read each time the picker opens. The result is none when the dialog
    // is dismissed.
    co_return co_await showModalFor<QTime>(context, new TimePickerDialog(initial, use24HourFormat()));
}

// ---- FlowLayout --------------------------------------------------------------

FlowLayout::FlowLayout(QWidget *parent, int spacing, int lineSpacing)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing)
{
    // Zero margins by default, so arrange() measures only the items and spacing.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; deleting a QWidgetItem does not delete its widget.
    for (QLayoutItem *item : m_items)
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Out-of-range indices give null, which is how QLayout iteration over itemAt ends.
    return index >= 0 && index < count() ? m_items[std::size_t(index)] : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    // Out of range gives null; otherwise ownership of the removed item passes to the caller.
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[std::size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    // A dry run of arrange: only the width and top matter, and nothing is moved.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // Any item may end up alone on a line, so the minimum is the largest single item minimum plus
    // margins.
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // The hint is everything on one line: items of width 50 and 70 with spacing 6 give 126, at the
    // tallest item's height. Hidden items are skipped, as in arrange.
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
    // The base geometry is stored first, then the items are placed within it.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    // Used both to measure (apply false) and to place (apply true), so heightForWidth always
    // agrees with the real layout.
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // Items of a line share its centre line.
    std::vector<std::pair<QLayoutItem *, QRect>> line;
    // Each item is centred vertically in its line: a 20-high item on a 30-high line moves down 5.
    // With apply false this only clears the line.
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
        // An item wider than the area is narrowed to it, and an item with height-for-width gets
        // its height at the width it will have.
        if (item->hasHeightForWidth() || s.width() > area.width()) {
            s.setWidth(std::min(s.width(), area.width()));
            if (item->hasHeightForWidth())
                s.setHeight(item->heightForWidth(s.width()));
        }
        // A line breaks only after at least one item, so an item too wide for the area still takes
        // a line of its own instead of leaving an empty one.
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
    // The height includes the top margin (y began at area.y()) and the bottom margin. Two 20-high
    // lines with line spacing 4 and no margins give 24 + 20 = 44; an empty layout gives just the
    // margins.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

// ---- SurfaceCard ---------------------------------------------------------------

QMargins SurfaceCard::shadowRoom(int elevation)
{
    // Elevation is held to 0 through 3, and the bottom room is doubled because the shadow falls
    // below: elevation 2 gives (2, 2, 2, 4).
    const int e = std::clamp(elevation, 0, 3);
    return QMargins(e, e, e, e * 2);
}

SurfaceCard::SurfaceCard(QWidget *child, int padding, QColor colour, int elevation, QWidget *parent)
    : QWidget(parent), m_child(child), m_colour(colour), m_elevation(elevation)
{
    auto *layout = new QVBoxLayout(this);
    const QMargins room = shadowRoom(elevation);
    // Padding plus shadow room puts the child inside the card that paintEvent draws.
    layout->setContentsMargins(padding + room.left(), padding + room.top(), padding + room.right(),
                               padding + room.bottom());
    if (child)
        layout->addWidget(child);
}

void SurfaceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card is the widget minus its shadow room, inset half a unit so the 1-unit border lands
    // on whole pixels.
    const QRectF card = QRectF(rect()).marginsRemoved(shadowRoom(m_elevation)).adjusted(0.5, 0.5, -0.5, -0.5);
    // Two ink shadows: a tight one and a wider, fainter one below the card.
    for (int i = m_elevation * 2; i >= 1 && m_elevation > 0; --i) {
        QColor shade = colour(colours::ink);
        shade.setAlphaF(0.035 * m_elevation / (1 + 0.6 * i));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(card.adjusted(-i * 0.5, -i * 0.25, i * 0.5, i), 10 + i * 0.5, 10 + i * 0.5);
    }
    painter.setPen(QPen(colour(colours::border), 1));
    painter.setBrush(m_colour);
    painter.drawRoundedRect(card, 10, 10);
}

// ---- PageBody ------------------------------------------------------------------

PageBody::PageBody(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    // The child is not put in a layout; resizeEvent places it by hand.
    child->setParent(this);
    // Watching the child lets its LayoutRequest reach eventFilter, which asks the parent layout to
    // query heightForWidth again.
    child->installEventFilter(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool PageBody::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_child && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

QSize PageBody::sizeHint() const
{
    // Never asks for more width than maxWidth.
    return m_child->sizeHint().boundedTo(QSize(maxWidth, QWIDGETSIZE_MAX));
}

QSize PageBody::minimumSizeHint() const
{
    return m_child->minimumSizeHint();
}

int PageBody::heightForWidth(int width) const
{
    // Height is measured at the width the child will really get, capped at maxWidth.
    const int w = std::min(width, maxWidth);
    return m_child->hasHeightForWidth() ? m_child->heightForWidth(w) : m_child->sizeHint().height();
}

void PageBody::resizeEvent(QResizeEvent *)
{
    const int w = std::min(width(), maxWidth);
    // Centred across the body: at a width of 1000 the child is 820 wide at x 90, and it fills the
    // full height.
    m_child->setGeometry((width() - w) / 2, 0, w, height());
}

// ---- EmptyState ------------------------------------------------------------------

EmptyState::EmptyState(Icon icon, const QString &title, const std::optional<QString> &message, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(8);
    auto *iconLabel = new QLabel(this);
    // The icon is tinted with the hint colour and drawn at 40 × 40.
    iconLabel->setPixmap(makeIcon(icon, colour(colours::hint)).pixmap(40, 40));
    iconLabel->setAlignment(Qt::AlignCenter);
    QLabel *titleLabel = plainLabel(title, appFont(15, QFont::DemiBold), colours::secondaryText, this);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    // Equal stretches above and below centre the content vertically.
    layout->addStretch();
    layout->addWidget(iconLabel);
    layout->addWidget(titleLabel);
    if (message) {
        // A message label is added whenever a message is given, even an empty one.
        QLabel *messageLabel = plainLabel(*message, appFont(13.5), colours::hint, this);
        messageLabel->setObjectName(QStringLiteral("emptyStateMessage"));
        messageLabel->setAlignment(Qt::AlignCenter);
        messageLabel->setWordWrap(true);
        layout->addWidget(messageLabel);
    }
    layout->addStretch();
    setAccessibleName(title);
}

// ---- BrandLogo --------------------------------------------------------------------

BrandLogo::BrandLogo(int height, QWidget *parent)
    : QWidget(parent), m_renderer(new QSvgRenderer(assetPath(QStringLiteral("brand/corvane-logo-reversed.svg")), this)),
      m_height(height)
{
    setObjectName(QStringLiteral("brandLogo"));
    setAccessibleName(QStringLiteral("Corvane"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool BrandLogo::isLoaded() const
{
    return m_renderer->isValid();
}

QSize BrandLogo::sizeHint() const
{
    // Width follows the artwork's aspect ratio at m_height: 200 × 50 art at height 32 gives
    // ceil(200 × 32 / 50) = 128. A failed load uses a 4:1 ratio, and max(1.0, …) avoids dividing
    // by zero.
    const QSizeF art = m_renderer->isValid() ? QSizeF(m_renderer->defaultSize()) : QSizeF(4, 1);
    return QSize(int(std::ceil(art.width() * m_height / std::max(1.0, art.height()))), m_height);
}

void BrandLogo::paintEvent(QPaintEvent *)
{
    // Nothing is painted when the SVG failed to load; isLoaded() lets callers check for this.
    if (!m_renderer->isValid())
        return;
    QPainter painter(this);
    QSizeF art = m_renderer->defaultSize();
    // Scaled to fit while keeping its aspect ratio, then centred in the widget.
    art.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - art.width()) / 2, (height() - art.height()) / 2), art);
    m_renderer->render(&painter, target);
}

// ---- ProjectDot / ProjectLabel --------------------------------------------------------

ProjectDot::ProjectDot(QColor colour, int size, QWidget *parent) : QWidget(parent), m_colour(colour), m_size(size)
{
    setFixedSize(size, size);
}

void ProjectDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawEllipse(QRectF(0, 0, m_size, m_size));
}

ProjectLabel::ProjectLabel(const std::optional<QString> &colorHex, const QString &name,
                           const std::optional<QString> &client, qreal size, int maxLines, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("projectLabel"));
    // A malformed hex also ends at the hint colour, through colorFromHex.
    const QColor dot = colorHex ? colorFromHex(*colorHex) : colour(colours::hint);
    m_dot = new ProjectDot(dot, 8, this);
    m_text = new StyledText(this);
    std::vector<TextRun> runs{{name, appFont(size, QFont::Medium), colour(colours::ink)}};
    // The client run is added only when distinctClient returns one.
    if (const auto shown = distinctClient(name, client))
        runs.push_back({QStringLiteral("  \u00B7  ") + *shown, appFont(size), colour(colours::secondaryText)});
    m_text->setRuns(std::move(runs));
    m_text->setMaxLines(maxLines);
    m_text->setToolTipWhenCut(m_text->text());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The dot sits on the centre of the first line.
    const int firstLine = QFontMetrics(appFont(size, QFont::Medium)).height();
    auto *dotBox = new QVBoxLayout;
    // Centres the 8-unit dot on the first line: a 17-unit line height gives a top margin of (17 -
    // 8) / 2 = 4.
    dotBox->setContentsMargins(0, std::max(0, (firstLine - 8) / 2), 0, 0);
    dotBox->addWidget(m_dot);
    // The stretch keeps the dot at the top when the text wraps onto more lines.
    dotBox->addStretch();
    layout->addLayout(dotBox);
    // Stretch factor 1 gives the text all the width the dot does not use.
    layout->addWidget(m_text, 1);
    setAccessibleName(m_text->text());
}

QString ProjectLabel::text() const
{
    return m_text->text();
}

QColor ProjectLabel::dotColour() const
{
    return m_dot->colour();
}

// ---- ShareMeter ------------------------------------------------------------------------

ShareMeter::ShareMeter(double share, QColor colour, QWidget *parent) : QWidget(parent), m_share(share), m_colour(colour)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double ShareMeter::fillWidth(double share, double width)
{
    // A share at or below 0 (or NaN), or a width at or below 0, gives no fill.
    if (!(share > 0) || !(width > 0))
        return 0;
    // The floor is min(4, width) so the clamp stays valid on tracks narrower than 4. A share of
    // 0.01 on 200 gives 4, and a share of 1.5 gives 200.
    return std::clamp(share * width, std::min(4.0, width), width);
}

void ShareMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(colours::border));
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    const double fill = fillWidth(m_share, width());
    if (fill > 0) {
        painter.setBrush(m_colour);
        // The fill uses the track's radius and starts at the left, over the track.
        painter.drawRoundedRect(QRectF(0, 0, fill, height()), 3, 3);
    }
}

// ---- Skeletons ---------------------------------------------------------------------------

SkeletonPulse::SkeletonPulse(QWidget *child, QWidget *parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("skeletonPulse"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    // Forwards then backwards, 900 ms each way, eased in and out, without end.
    m_animation->setStartValue(0.0);
    // A key value of 1 at the halfway point makes the value rise for 900 ms and fall for 900 ms; a
    // loop count of -1 repeats forever.
    m_animation->setKeyValueAt(0.5, 1.0);
    m_animation->setEndValue(0.0);
    m_animation->setDuration(1800);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double linear = v.toDouble();
        // The linear animation value is reshaped by the InOutCubic curve, so value() and pulsed
        // carry the eased value.
        m_value = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(linear);
        emit pulsed(m_value);
    });
    // Starts at construction and keeps running whether or not the widget is visible.
    m_animation->start();
}

SkeletonPulse *SkeletonPulse::of(const QWidget *widget)
{
    // The search starts at the parent, so the nearest pulse above a widget wins and a pulse never
    // finds itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *pulse = qobject_cast<SkeletonPulse *>(w))
            return pulse;
    return nullptr;
}

SkeletonBox::SkeletonBox(std::optional<int> width, int height, int radius, QWidget *parent)
    : QWidget(parent), m_radius(radius)
{
    setObjectName(QStringLiteral("skeletonBox"));
    setFixedHeight(height);
    if (width)
        setFixedWidth(*width);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor SkeletonBox::colourAt(double pulse)
{
    const QColor from = colour(colours::border);
    const QColor to = colour(colours::pale);
    // Each channel is interpolated linearly, with the pulse held to 0–1; the result is opaque.
    const double t = std::clamp(pulse, 0.0, 1.0);
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

QColor SkeletonBox::currentColour() const
{
    // Falls back to a fresh lookup, so the colour is right even before the first show has cached a
    // pulse.
    SkeletonPulse *pulse = m_pulse ? m_pulse.data() : SkeletonPulse::of(this);
    return colourAt(pulse ? pulse->value() : 0.0);
}

// Resolves the pulse again on every show, since reparenting can change which pulse is above the
// box.
void SkeletonBox::showEvent(QShowEvent *)
{
    SkeletonPulse *pulse = SkeletonPulse::of(this);
    if (pulse == m_pulse)
        return;
    if (m_pulse)
        disconnect(m_pulse, nullptr, this, nullptr);
    m_pulse = pulse;
    if (pulse)
        connect(pulse, &SkeletonPulse::pulsed, this, qOverload<>(&QWidget::update));
}

void SkeletonBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentColour());
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

// ---- ElidedLabel --------------------------------------------------------------------------

ElidedLabel::ElidedLabel(int minimumWidth, QWidget *parent) : QLabel(parent), m_minimumWidth(minimumWidth)
{
    setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Only the height comes from QLabel, so the label can shrink to m_minimumWidth below its
    // text's width.
    return QSize(m_minimumWidth, QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    // Replaces QLabel's painting: one line, cut at the right to the contents width.
    painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

// ---- WrappingText -------------------------------------------------------------------------

WrappingText::WrappingText(const QString &text, const QFont &font, QColor colour, QWidget *parent)
    : WrappingText(text, {{text, font, colour}}, parent)
{
}

// The plain-text constructor delegates here with the whole text as a single run.
WrappingText::WrappingText(const QString &text, std::vector<TextRun> span, QWidget *parent) : StyledText(parent)
{
    setObjectName(QStringLiteral("wrappingText"));
    setRuns(std::move(span));
    setMaxLines(2);
    setToolTipWhenCut(text);
    setAccessibleName(text);
}

// ---- SquareIconButton ------------------------------------------------------------------------

SquareIconButton::SquareIconButton(Icon icon, const QString &tooltip, std::function<void()> onTap, bool active,
                                   QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_active(active)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(30, 30);
    // The button is enabled only when onTap holds a callable.
    setEnabled(bool(onTap));
    if (onTap) {
        setCursor(Qt::PointingHandCursor);
        // The callable moves into the lambda, which keeps it alive as long as the connection.
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
}

void SquareIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(m_active ? colours::lightAccent : colours::page));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    // A 1-unit accent ring, inset half a unit, marks keyboard focus.
    if (hasFocus()) {
        painter.setPen(QPen(colour(colours::accent), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    const QColor ink = colour(m_active ? colours::accent : colours::secondaryText);
    // The 18-unit icon at (6, 6) is centred in the 30-unit square: (30 - 18) / 2 = 6.
    makeIcon(m_icon, ink).paint(&painter, QRect(6, 6, 18, 18), Qt::AlignCenter, QIcon::Normal);
}

// ---- Spinner -----------------------------------------------------------------------------------

Spinner::Spinner(int size, QWidget *parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)), m_colour(colour(colours::accent)), m_size(size)
{
    setObjectName(QStringLiteral("spinner"));
    setAccessibleName(QStringLiteral("Loading"));
    setFixedSize(size, size);
    // One turn from 0 to 360 degrees every 900 ms, repeated forever once started.
    m_animation->setStartValue(0);
    m_animation->setEndValue(360);
    m_animation->setDuration(900);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toInt();
        update();
    });
}

void Spinner::setColour(QColor c)
{
    m_colour = c;
    update();
}

void Spinner::showEvent(QShowEvent *)
{
    // The animation runs only while the spinner is shown and stops when it is hidden.
    m_animation->start();
}

void Spinner::hideEvent(QHideEvent *)
{
    m_animation->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is at least 2, or size / 9 when larger (18 gives 2); insetting the box by it
    // keeps the stroke inside the widget.
    const qreal pen = std::max(2.0, m_size / 9.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = m_colour;
    // The full circle is drawn as a faint track at 20 % alpha under the moving arc.
    track.setAlphaF(0.2f);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(m_colour, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree and run counter-clockwise, so negating m_angle
    // turns the 100° arc clockwise.
    painter.drawArc(box, int(-m_angle * 16), 100 * 16);
}

} // namespace corvane
