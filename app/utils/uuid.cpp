/*
 * Checks for the exact 36-character form: hyphens at offsets 8, 13, 18 and 23, lower-case
 * hexadecimal digits everywhere else.
 */
#include "utils/uuid.h"

#include <cstddef>

namespace corvane {

bool isCanonicalUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (ch != '-')
                return false;
        } else if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace corvane
