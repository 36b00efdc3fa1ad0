/*
 * Ties a tool button to a menu made on first use, then cleared and refilled by the caller's
 * function on each click before it opens right-aligned under the button.
 */
#include "widgets/row_menu.h"

#include "widgets/popup_menu.h"

#include <QMenu>
#include <QToolButton>

namespace corvane {

RowMenu::RowMenu(QToolButton *button, const QString &name, std::function<void(QMenu *menu)> fill)
    : QObject(button), m_button(button), m_name(name), m_fill(std::move(fill))
{
    connect(button, &QToolButton::clicked, this, [this] { popupMenu(menu(), m_button, Qt::AlignRight); });
}

QMenu *RowMenu::menu()
{
    // QPointer turns null if the menu is destroyed, so it is made again.
    if (!m_menu) {
        m_menu = new QMenu(m_button);
        m_menu->setObjectName(m_name);
    }
    m_menu->clear();
    m_fill(m_menu);
    return m_menu;
}

} // namespace corvane
