#pragma once

#include <QColor>
#include <QIcon>

namespace corvane {

// Icons of the list screens' rows that the shared set lacks, drawn on the
// same 24-unit grid.
enum class ListIcon { moreHoriz, starFilled, starOutline, checkCircle, replay };

QIcon listIcon(ListIcon icon, QColor colour);

} // namespace corvane
