#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace corvane {

// A scrolling page on the page colour whose content sits in a column at most
// PageBody::maxWidth wide; `column` receives the content's layout.
QScrollArea *scrollingPage(QVBoxLayout *&column, QWidget *parent);

} // namespace corvane
