#pragma once

class QWidget;

namespace corvane {

// A horizontal rule in the border colour; inset rules leave the row's left margin.
QWidget *listDivider(bool inset, QWidget *parent);

} // namespace corvane
