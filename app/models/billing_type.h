#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace corvane {

// How a project is billed. Used like an enumeration (BillingType::daily,
// switch (type) { case BillingType::hourly: ... }), with its API text.
class BillingType {
public:
    enum Value { hourly, daily, fixed, nonBillable };

    constexpr BillingType() = default; // hourly
    constexpr BillingType(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    // "hourly", "daily", "fixed", "non_billable".
    constexpr const char *apiValue() const
    {
        switch (m_value) {
        case hourly:
            return "hourly";
        case daily:
            return "daily";
        case fixed:
            return "fixed";
        case nonBillable:
            return "non_billable";
        }
        return "hourly";
    }

    // The values in their declared order.
    static constexpr std::array<BillingType, 4> values() { return {hourly, daily, fixed, nonBillable}; }

    // The type whose API text equals `value`; none for any other text or a non-text value.
    static std::optional<BillingType> fromApi(const nlohmann::ordered_json &value);

private:
    Value m_value = hourly;
};

} // namespace corvane
