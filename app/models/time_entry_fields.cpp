/*
 * Gives the text sent as "overlap"; a value outside the two enumerators also yields "reject".
 */
#include "models/time_entry_fields.h"

namespace corvane {

const char *overlapCheckName(OverlapCheck check)
{
    switch (check) {
    case OverlapCheck::reject:
        return "reject";
    case OverlapCheck::allow:
        return "allow";
    }
    return "reject";
}

} // namespace corvane
