/*
 * Splits a width among values in proportion, then raises positive values narrower than 4 units to
 * exactly 4 and shares what is left among the rest.
 */
#include "widgets/proportional_widths.h"

namespace corvane {

std::vector<double> proportionalWidths(const std::vector<double> &values, double width)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    std::vector<double> widths(values.size(), 0.0);
    // A zero, negative or NaN sum or width gives all zeros; the negated comparisons catch NaN as
    // well.
    if (!(sum > 0) || !(width > 0))
        return widths;
    for (std::size_t i = 0; i < values.size(); ++i)
        widths[i] = values[i] / sum * width;
    constexpr double least = 4;
    std::vector<bool> marked(values.size(), false);
    int markedCount = 0;
    double unmarkedSum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        marked[i] = values[i] > 0 && widths[i] < least;
        if (marked[i])
            ++markedCount;
        else
            unmarkedSum += values[i];
    }
    if (markedCount == 0)
        return widths;
    // When the raised values alone would fill the width, the plain proportional widths are kept.
    const double remaining = width - least * markedCount;
    if (!(remaining > 0))
        return widths;
    // For example, values 1 and 99 over 100 give 4 and 96.
    for (std::size_t i = 0; i < values.size(); ++i)
        widths[i] = marked[i] ? least : (unmarkedSum > 0 ? values[i] / unmarkedSum * remaining : 0.0);
    return widths;
}

} // namespace corvane
