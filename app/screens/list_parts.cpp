/*
 * Holds shared building blocks for the list screens. The ScopePage base class rebuilds its content
 * whenever the workspace scope changes. A subclass calls addCard once to lay out a scrolling page
 * with a single card, and then, in each rebuild, calls renewCardContent to get a fresh column to
 * fill. Every change signal goes through scheduleRebuild, which uses m_rebuildQueued and a
 * zero-delay timer to merge a burst of changes into one rebuild. The free functions each create
 * and return one parented widget: a header, a divider, a pill, an icon button, a menu entry, a
 * scrolling page or a page bar.
 */
#include "screens/list_parts.h"

#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "widgets/common.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace corvane {

ScopePage::ScopePage(WorkspaceScope &scope, QWidget *parent) : QWidget(parent), m_scope(&scope)
{
    // Every change of the scope leads to a rebuild; scheduleRebuild decides when it runs.
    connect(&scope, &WorkspaceScope::changed, this, &ScopePage::scheduleRebuild);
}

// Several changes before control returns to the event loop give only one rebuild, because the flag
// stays set until the timer fires.
void ScopePage::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // With this as the timer's context, the call is dropped if the page is deleted before the
    // timer fires.
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before rebuilding, so a change signalled during the rebuild queues
        // one more rebuild instead of being lost.
        m_rebuildQueued = false;
        if (!scopeGone())
            rebuild();
    });
}

bool ScopePage::scopeGone() const
{
    // The QPointer is null once the scope object is destroyed; disposed() covers a scope that
    // still exists but has been disposed.
    return !m_scope || m_scope->disposed();
}

// Installs the page's only layout, so it must be called once, and before renewCardContent, which
// needs m_cardColumn.
void ScopePage::addCard(const QString &name)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    outer->addWidget(scrollingPage(column, this));
    auto *inner = new QWidget;
    m_cardColumn = new QVBoxLayout(inner);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(0);
    auto *card = new SurfaceCard(inner, 0, Qt::white, 2);
    card->setObjectName(name);
    column->addWidget(card);
}

QVBoxLayout *ScopePage::renewCardContent()
{
    // The old content is hidden at once but deleted later, so a handler still running inside one
    // of its children is not destroyed mid-call.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_cardColumn->addWidget(m_content);
    return column;
}

// A count of 0 takes the plural form: countText(0, "PROJECT", "PROJECTS") gives "0 PROJECTS".
QString countText(qsizetype count, const QString &one, const QString &many)
{
    if (count == 1)
        return QStringLiteral("1 ") + one;
    return QString::number(count) + QLatin1Char(' ') + many;
}

ElidingLabel::ElidingLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    // Plain text keeps markup-like characters in names literal. The Ignored horizontal policy lets
    // a layout squeeze the label below the width of its text.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidingLabel::setFullText(const QString &text)
{
    m_full = text;
    refresh();
}

QSize ElidingLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets layouts shrink the label as far as they need, since refresh cuts
    // the text to fit.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize ElidingLabel::sizeHint() const
{
    // Asks for the full text's width plus 2 pixels, so a layout with room shows it uncut.
    return QSize(fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height());
}

void ElidingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ElidingLabel::refresh()
{
    // Elides to the current width, but never less than 1. The whole text goes into the tooltip
    // only when the shown text differs from it.
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(width(), 1));
    QLabel::setText(shown);
    // QLabel::setText is called directly, so m_full stays the source that each resize elides
    // again.
    setToolTip(shown == m_full ? QString() : m_full);
}

QWidget *listHeader(const QString &count, const QString &buttonText, const QString &buttonName,
                    std::function<void()> onPress, QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("listHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 12, 10);
    QLabel *label = plainLabel(count, appFont(12, QFont::DemiBold), colours::secondaryText, header);
    label->setObjectName(QStringLiteral("countText"));
    row->addWidget(label, 1);
    auto *button = new QPushButton(makeIcon(Icon::add, Qt::white), buttonText, header);
    button->setObjectName(buttonName);
    setButtonLook(button, ButtonLook::filled);
    // The callback is moved into a lambda owned by the connection, and the connection ends when
    // the header is deleted.
    QObject::connect(button, &QPushButton::clicked, header, [onPress = std::move(onPress)] { onPress(); });
    row->addWidget(button);
    return header;
}

QWidget *listDivider(bool inset, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    // An inset rule starts 40 pixels in; otherwise it spans the full width.
    row->setContentsMargins(inset ? 40 : 0, 0, 0, 0);
    auto *line = new QFrame(holder);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E2E8F0;"));
    row->addWidget(line);
    // Fixing the holder's height as well keeps the layout from giving the one-pixel rule any extra
    // height.
    holder->setFixedHeight(1);
    return holder;
}

QLabel *pill(const QString &text, QColor foreground, QColor background, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(appFont(11, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 1px 7px; }")
                             .arg(foreground.name(), background.name()));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

namespace {

// One entry of a row menu drawn as a widget, so its text can take its own
// colour; greyed while its action is disabled.
class MenuEntry : public QWidget {
public:
    MenuEntry(QMenu *menu, QAction *action, const QIcon &icon, const QString &label, QColor textColour)
        : QWidget(menu), m_menu(menu), m_action(action), m_icon(icon)
    {
        setObjectName(QStringLiteral("menuEntry"));
        setAttribute(Qt::WA_Hover);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#menuEntry { background: transparent; }"
                                     "QWidget#menuEntry:hover:enabled { background: #FFEDD5; }"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 7, 20, 7);
        row->setSpacing(10);
        m_iconLabel = new QLabel(this);
        row->addWidget(m_iconLabel);
        // The text colour is applied to the normal state, while the palette below switches the
        // disabled text to the hint colour.
        QLabel *text = plainLabel(label, appFont(14), textColour.rgba(), this);
        QPalette palette = text->palette();
        palette.setColor(QPalette::Disabled, QPalette::WindowText, colour(colours::hint));
        text->setPalette(palette);
        row->addWidget(text, 1);
        showState();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        // When the action is enabled or disabled, the entry's widget changes with it, so the
        // cursor and the icon are redrawn to match.
        if (event->type() == QEvent::EnabledChange)
            showState();
        QWidget::changeEvent(event);
    }

    // Disabled widgets receive no mouse events, so only an enabled entry reaches this point. The
    // menu is closed before the action fires, so the action's handler runs with the menu already
    // gone.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QWidget::mouseReleaseEvent(event);
        m_menu->close();
        m_action->trigger();
    }

private:
    void showState()
    {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Renders at 20×20 with the widget's pixel ratio, so the icon stays sharp on high-density
        // screens. For icons from listIcon, Disabled mode paints in the faded hint colour.
        m_iconLabel->setPixmap(
            m_icon.pixmap(QSize(20, 20), devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled));
    }

    QMenu *m_menu;
    QAction *m_action;
    QIcon m_icon;
    QLabel *m_iconLabel = nullptr;
};

} // namespace

QAction *addMenuEntry(QMenu *menu, const QIcon &icon, const QString &label, QColor textColour)
{
    // The QWidgetAction is owned by the menu. Disabling the returned action disables its entry
    // widget, which greys it through changeEvent.
    auto *action = new QWidgetAction(menu);
    action->setText(label);
    action->setIcon(icon);
    action->setDefaultWidget(new MenuEntry(menu, action, icon, label, textColour));
    menu->addAction(action);
    return action;
}

QToolButton *iconButton(const QIcon &icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    // The tooltip is also the accessible name, which gives an icon-only button a spoken name.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // A fixed 32×32 box leaves a 6-pixel margin around the 20-pixel icon.
    button->setFixedSize(32, 32);
    return button;
}

QToolButton *moreButton(const QString &tooltip, QWidget *parent)
{
    QToolButton *button = iconButton(makeIcon(Icon::moreHoriz, colour(colours::secondaryText)), tooltip, parent);
    button->setObjectName(QStringLiteral("actionsButton"));
    return button;
}

QScrollArea *scrollingPage(QVBoxLayout *&column, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    // A resizable widget follows the viewport's width, and with the horizontal bar off, content
    // never scrolls sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Each widget added to the returned column is spaced 12 pixels from the next.
    column->setSpacing(12);
    auto *holder = new QWidget;
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(12, 12, 12, 16);
    holderColumn->addWidget(new PageBody(content, holder));
    // The stretch below the body keeps short content at the top instead of centring it in the
    // viewport.
    holderColumn->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

QWidget *pageBar(const QString &title, std::function<void()> onBack, QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("pageBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#pageBar { background: #0F172A; }"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(makeIcon(Icon::chevronLeft, Qt::white));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QToolButton:hover { background: rgba(255, 255, 255, 20); }"));
    // The back callback is moved into a lambda owned by the connection, which ends when the bar is
    // deleted.
    QObject::connect(back, &QToolButton::clicked, bar, [onBack = std::move(onBack)] { onBack(); });
    row->addWidget(back);
    auto *heading = new ElidingLabel(title, bar);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setFont(appFont(17, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: white;"));
    // The heading gets stretch 1 and elides, so a long title is cut rather than widening the
    // fixed-height bar.
    row->addWidget(heading, 1);
    return bar;
}

} // namespace corvane
