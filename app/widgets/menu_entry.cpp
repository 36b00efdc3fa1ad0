/*
 * Gives row menus entries drawn by a widget. addMenuEntry wraps a MenuEntry in a QWidgetAction
 * added to the menu, and the entry, on mouse release, closes the menu and then triggers that
 * action. The entry redraws its icon and resets its cursor whenever its enabled state changes.
 */
#include "widgets/menu_entry.h"

#include "theme/theme.h"
#include "widgets/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWidgetAction>

namespace corvane {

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
        // The menu hands the keys to the entry it moves to; it shows as the hovered one.
        setFocusPolicy(Qt::TabFocus);
        setStyleSheet(themedSheet(
            QStringLiteral("QWidget#menuEntry { background: transparent; }"
                           "QWidget#menuEntry:hover:enabled, QWidget#menuEntry:focus { background: @lightAccent; }")));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 7, 20, 7);
        row->setSpacing(10);
        m_iconLabel = new QLabel(this);
        row->addWidget(m_iconLabel);
        QLabel *text = plainLabel(label, appFont(14), textColour.rgba(), this);
        QPalette palette = text->palette();
        // Disabled text takes the hint colour, in step with the icon's own disabled mode.
        palette.setColor(QPalette::Disabled, QPalette::WindowText, colour(colours::hint));
        text->setPalette(palette);
        row->addWidget(text, 1);
        showState();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        // Enabled changes reach the entry here, keeping cursor and icon in step with its state.
        if (event->type() == QEvent::EnabledChange)
            showState();
        QWidget::changeEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The menu closes before the action fires, so the action's handlers run with the menu
        // already gone.
        QWidget::mouseReleaseEvent(event);
        m_menu->close();
        m_action->trigger();
    }

private:
    void showState()
    {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Rendered at the widget's device pixel ratio so the 20-pixel icon stays sharp; Disabled
        // mode picks the icon's greyed look.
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
    auto *action = new QWidgetAction(menu);
    // The action keeps the label and icon too, though the menu shows the widget.
    action->setText(label);
    action->setIcon(icon);
    action->setDefaultWidget(new MenuEntry(menu, action, icon, label, textColour));
    menu->addAction(action);
    return action;
}

} // namespace corvane
