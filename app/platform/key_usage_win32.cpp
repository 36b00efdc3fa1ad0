#include "platform/key_usage.h"

namespace corvane {

std::optional<std::uint32_t> hidUsageForNativeScanCode(std::uint32_t nativeScanCode)
{
    // The scan code of the key message, bit 8 set for an E0-prefixed key.
    const std::uint32_t code = nativeScanCode & 0xFF;
    const bool extended = (nativeScanCode & 0x100) != 0;
    // Windows reports Pause as the plain 0x45 and Num Lock as the extended one.
    if (code == 0x45 && !extended)
        return (7u << 16) | 0x48;
    return hidUsageForSet1ScanCode(code, extended);
}

} // namespace corvane
