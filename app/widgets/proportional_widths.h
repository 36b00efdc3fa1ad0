#pragma once

#include <vector>

namespace corvane {

// Shares the width among the values in proportion, giving every value above 0
// at least 4 units when the rest still has room.
std::vector<double> proportionalWidths(const std::vector<double> &values, double width);

} // namespace corvane
