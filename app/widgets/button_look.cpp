/*
 * Sets a button's "variant" property from its ButtonLook and polishes the button again, so that
 * style rules keyed on that property take effect.
 */
#include "widgets/button_look.h"

#include "widgets/focus_ring.h"

#include <QAbstractButton>
#include <QStyle>

namespace corvane {

void setButtonLook(QAbstractButton *button, ButtonLook look)
{
    // Indexed by the enum's value; a value of 0 gives an empty variant.
    static const char *const names[] = {"", "filled", "danger", "dangerOutline", "text"};
    button->setProperty("variant", QString::fromLatin1(names[int(look)]));
    // A property change alone does not re-apply style sheets, so the button is unpolished and then
    // polished.
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->setCursor(Qt::PointingHandCursor);
    makeKeyboardButton(button);
}

} // namespace corvane
