#include "platform/key_usage.h"

#include <array>

namespace corvane {

namespace {

struct KeyCode {
    std::uint16_t evdev;
    std::uint32_t usage;
};

// Linux input codes above the set-1 range (KEY_KPENTER and on).
constexpr std::array<KeyCode, 31> kEvdevUsages = {{
    {96, 0x58},  {97, 0xE4},  {98, 0x54},  {99, 0x46},  {100, 0xE6}, {102, 0x4A}, {103, 0x52}, {104, 0x4B},
    {105, 0x50}, {106, 0x4F}, {107, 0x4D}, {108, 0x51}, {109, 0x4E}, {110, 0x49}, {111, 0x4C}, {117, 0x67},
    {119, 0x48}, {125, 0xE3}, {126, 0xE7}, {127, 0x65}, {183, 0x68}, {184, 0x69}, {185, 0x6A}, {186, 0x6B},
    {187, 0x6C}, {188, 0x6D}, {189, 0x6E}, {190, 0x6F}, {191, 0x70}, {192, 0x71}, {193, 0x72},
}};

} // namespace

std::optional<std::uint32_t> hidUsageForNativeScanCode(std::uint32_t nativeScanCode)
{
    // An X key code is the Linux input code plus 8; input codes 1 to 88 are
    // the set-1 scan codes.
    if (nativeScanCode < 8)
        return std::nullopt;
    const std::uint32_t evdev = nativeScanCode - 8;
    if (evdev <= 88)
        return hidUsageForSet1ScanCode(evdev, false);
    if (evdev == 194)
        return (7u << 16) | 0x73; // F24
    for (const KeyCode &k : kEvdevUsages) {
        if (k.evdev == evdev)
            return (7u << 16) | k.usage;
    }
    return std::nullopt;
}

} // namespace corvane
