#pragma once

#include <string_view>

namespace corvane {

// A canonical lower-case 8-4-4-4-12 hexadecimal uuid.
bool isCanonicalUuid(std::string_view text);

} // namespace corvane
