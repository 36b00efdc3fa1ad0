#pragma once

// Time since the last keyboard or mouse input, and the lock state.

#include <cstdint>

namespace corvane::win32 {

// Milliseconds from the last-input tick to `now`, both 32-bit millisecond tick
// counts that wrap after about 49.7 days, so the difference is taken modulo 2^32.
constexpr std::uint32_t ticksSince(std::uint32_t lastInputTick, std::uint32_t now)
{
    return now - lastInputTick;
}

// The system calls behind idleMilliseconds(), replaceable for tests.
struct IdleCalls {
    // Fills the last-input tick; false when the call fails.
    bool (*lastInputTick)(std::uint32_t *tick);
    std::uint32_t (*tickCount)();
};
IdleCalls systemIdleCalls();

// GetLastInputInfo against GetTickCount; 0 when the last input cannot be read.
std::uint64_t idleMilliseconds(const IdleCalls &calls = systemIdleCalls());

// True when no input desktop can be opened, or it cannot be switched to (the
// lock screen or a secure desktop has the input).
bool isInputDesktopLocked();

} // namespace corvane::win32
