#pragma once

// Physical keys as USB HID keyboard usages (usage page 7 shifted left by 16
// bits plus the usage id), read from the native scan code a key event carries.

#include <cstdint>
#include <optional>

namespace corvane {

// The usage of a PC/AT set-1 scan code; `extended` for the codes sent after
// the E0 prefix. None for a code this table does not know.
std::optional<std::uint32_t> hidUsageForSet1ScanCode(std::uint32_t code, bool extended);

// The usage of the key that a key event's native scan code names on this
// platform (the X key code on Linux, the scan code with its extended bit
// 0x100 on Windows). None for an unknown key.
std::optional<std::uint32_t> hidUsageForNativeScanCode(std::uint32_t nativeScanCode);

} // namespace corvane
