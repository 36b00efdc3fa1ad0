#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane::win32 {

// A failed Windows call; `hresult` is HRESULT_FROM_WIN32 of its error code.
class Win32Error : public std::runtime_error {
public:
    Win32Error(const std::string &what, std::int32_t hresult) : std::runtime_error(what), m_hresult(hresult) {}
    std::int32_t hresult() const { return m_hresult; }

private:
    std::int32_t m_hresult;
};

} // namespace corvane::win32
