/*
 * Builds a dialog's button row. Buttons created by make are parented to the given widget and wired
 * to an optional click handler. add places a button after the stretch, at the right. addLeading
 * places it before the stretch, at the left. addButtonSpinner puts a hidden spinner inside a
 * button for busy states.
 */
#include "widgets/dialog_buttons.h"

#include "widgets/spinner.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace corvane {

DialogButtons::DialogButtons(QWidget *parent) : m_parent(parent), m_row(new QHBoxLayout)
{
    // The stretch at index 0 divides the row: leading buttons go in front of it and the others
    // after it.
    m_row->addStretch(1);
}

QPushButton *DialogButtons::add(const QString &text, const QString &name, ButtonLook look,
                                std::function<void()> onClick)
{
    QPushButton *button = make(text, name, look, std::move(onClick));
    m_row->addWidget(button);
    return button;
}

QPushButton *DialogButtons::addLeading(const QString &text, const QString &name, ButtonLook look,
                                       std::function<void()> onClick)
{
    QPushButton *button = make(text, name, look, std::move(onClick));
    // m_leading counts the leading buttons, so each new one goes just before the stretch. After
    // two addLeading calls, those buttons sit at indices 0 and 1 and the stretch at 2.
    m_row->insertWidget(m_leading++, button);
    return button;
}

QPushButton *DialogButtons::make(const QString &text, const QString &name, ButtonLook look,
                                 std::function<void()> onClick)
{
    auto *button = new QPushButton(text, m_parent);
    button->setObjectName(name);
    setButtonLook(button, look);
    // An empty handler makes no connection, so the caller can wire the button itself.
    if (onClick)
        QObject::connect(button, &QPushButton::clicked, m_parent, std::move(onClick));
    return button;
}

Spinner *addButtonSpinner(QPushButton *button)
{
    button->setMinimumWidth(80);
    // The spinner gets a layout of its own inside the button, so it stays centred however wide the
    // button is.
    auto *inside = new QHBoxLayout(button);
    inside->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new Spinner(16, button);
    spinner->setColour(Qt::white);
    spinner->hide();
    inside->addWidget(spinner, 0, Qt::AlignCenter);
    return spinner;
}

} // namespace corvane
