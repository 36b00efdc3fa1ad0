#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace corvane {

// The dark bar of a pushed page: a back button and the title on one line.
QWidget *pageBar(const QString &title, std::function<void()> onBack, QWidget *parent);

} // namespace corvane
