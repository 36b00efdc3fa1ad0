#pragma once

class QAbstractButton;

namespace corvane {

// A push button in one of the theme's looks.
enum class ButtonLook { outlined, filled, danger, dangerOutline, text };
void setButtonLook(QAbstractButton *button, ButtonLook look);

} // namespace corvane
