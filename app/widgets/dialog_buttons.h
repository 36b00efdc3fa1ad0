#pragma once

// The row of buttons at the foot of a dialog.

#include "widgets/button_look.h"

#include <QString>

#include <functional>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace corvane {

class Spinner;

// A dialog's buttons in one row: the ones added with addLeading at the left,
// a stretch, then the others at the right, each in the order added.
class DialogButtons {
public:
    // The buttons are children of `parent`; clicks reach `onClick` while it is there.
    explicit DialogButtons(QWidget *parent);

    // A button showing `text` in `look`, named `name`.
    QPushButton *add(const QString &text, const QString &name, ButtonLook look, std::function<void()> onClick = {});
    QPushButton *addLeading(const QString &text, const QString &name, ButtonLook look,
                            std::function<void()> onClick = {});

    // The row, to add to the dialog's layout.
    QHBoxLayout *layout() const { return m_row; }

private:
    QPushButton *make(const QString &text, const QString &name, ButtonLook look, std::function<void()> onClick);

    QWidget *m_parent;
    QHBoxLayout *m_row;
    int m_leading = 0;
};

// A white spinner (16) centred in `button`, hidden until the caller shows it
// in place of the text; the button keeps at least 80 of width meanwhile.
Spinner *addButtonSpinner(QPushButton *button);

} // namespace corvane
