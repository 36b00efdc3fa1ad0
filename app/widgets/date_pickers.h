#pragma once

#include <QCoroTask>
#include <QDate>

#include <optional>

class QWidget;

namespace corvane {

// A span of whole days, both ends included.
struct DateRange {
    QDate start;
    QDate end;
    friend bool operator==(const DateRange &, const DateRange &) = default;
};

// A calendar dialog offering the days from `first` to `last`, opened at
// `initial` (held inside the offered days). The chosen day, or none.
QCoro::Task<std::optional<QDate>> showAppDatePicker(QWidget *context, QDate initial, QDate first, QDate last);

// A calendar dialog in which a first tap picks the start and a second the end
// (a tap before the start begins again), within `first` to `last`, starting
// from `initial` when given. The chosen range, or none.
QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget *context, QDate first, QDate last,
                                                          std::optional<DateRange> initial);

} // namespace corvane
