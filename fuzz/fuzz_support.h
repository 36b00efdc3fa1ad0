#pragma once

// Shared pieces of the fuzz targets: the input as bytes and text, and an abort
// that names the broken rule (libFuzzer records the input that reached it).

#include "support/coro.h"
#include "utils/json_read.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace corvane::fuzz {

using Json = nlohmann::ordered_json;

[[noreturn]] inline void fail(const char *rule)
{
    std::fprintf(stderr, "broken rule: %s\n", rule);
    std::abort();
}

inline void require(bool holds, const char *rule)
{
    if (!holds)
        fail(rule);
}

// Consumes the input front to back: a few selector bytes, then the rest.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t byte()
    {
        if (m_size == 0)
            return 0;
        --m_size;
        return *m_data++;
    }
    std::int64_t int64()
    {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | byte();
        return std::int64_t(v);
    }
    std::string_view rest()
    {
        const std::string_view all(reinterpret_cast<const char *>(m_data), m_size);
        m_data += m_size;
        m_size = 0;
        return all;
    }
    bool empty() const { return m_size == 0; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
};

inline QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Coroutines run to their end on a nested event loop (a QCoreApplication must exist).
using corvane::test::await;

} // namespace corvane::fuzz
