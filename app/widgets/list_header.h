#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace corvane {

// The card's header: the count in small secondary-grey capitals and, at its
// right, a filled button with a plus icon.
QWidget *listHeader(const QString &count, const QString &buttonText, const QString &buttonName,
                    std::function<void()> onPress, QWidget *parent);

} // namespace corvane
