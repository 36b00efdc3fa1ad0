#pragma once

#include "widgets/icons.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace corvane {

// Centred: the icon (40, hint), the title (secondary text, 15, semi-bold) and
// the message below in the hint colour when given.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(Icon icon, const QString &title, const std::optional<QString> &message = std::nullopt,
               QWidget *parent = nullptr);
};

} // namespace corvane
