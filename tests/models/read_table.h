#pragma once

// Table-driven reading checks: each case patches a valid base object and says
// whether the reader must accept it (then optionally checks the record) or
// refuse it with a FormatError.

#include "utils/json_read.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QString>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {

using Json = nlohmann::ordered_json;

// Marks a key to remove from the base object.
inline constexpr const char *absent = "<absent>";

// `base` with every key of `patch` set to its value, or removed when the value is `absent`.
inline Json patched(Json base, const Json &patch)
{
    for (const auto &[key, value] : patch.items()) {
        if (value == absent)
            base.erase(key);
        else
            base[key] = value;
    }
    return base;
}

enum class Outcome { accepted, refused };
inline constexpr Outcome accepted = Outcome::accepted;
inline constexpr Outcome refused = Outcome::refused;

template <typename T> struct ReadCase {
    ReadCase(const char *patch, Outcome outcome, std::function<void(const T &)> check = nullptr)
        : patch(patch), outcome(outcome), check(std::move(check))
    {
    }

    const char *patch; // JSON object text applied to the base
    Outcome outcome;
    std::function<void(const T &)> check;
};

template <typename T, typename Read>
void runReadCases(const Json &base, const std::vector<ReadCase<T>> &cases, Read read)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("patch ") + c.patch);
        const Json json = patched(base, Json::parse(c.patch));
        if (c.outcome == accepted) {
            try {
                const T value = read(json);
                if (c.check)
                    c.check(value);
            } catch (const FormatError &e) {
                ADD_FAILURE() << "refused: " << e.what();
            }
        } else {
            EXPECT_THROW(read(json), FormatError);
        }
    }
}

} // namespace corvane::test
