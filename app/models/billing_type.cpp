/*
 * Finds the BillingType whose API text matches the value by checking each value in declared order;
 * a non-text value or unknown text gives none.
 */
#include "models/billing_type.h"

namespace corvane {

std::optional<BillingType> BillingType::fromApi(const nlohmann::ordered_json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const auto &text = value.get_ref<const std::string &>();
    for (const BillingType type : values()) {
        if (text == type.apiValue())
            return type;
    }
    return std::nullopt;
}

} // namespace corvane
