#pragma once

#include <string>

namespace corvane::probe {

// Appends one line to the report file, when there is one.
void report(const std::string &line);
// Lower-case hexadecimal of the bytes, so any text fits on a report line.
std::string hex(const std::string &bytes);

} // namespace corvane::probe
