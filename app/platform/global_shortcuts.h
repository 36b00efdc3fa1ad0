#pragma once

#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {

// A key combination: the physical key as a USB HID keyboard usage (usage
// page 7 shifted left by 16 bits plus the usage id) and the modifiers held.
struct ShortcutKeys {
    std::uint32_t hidUsage = 0;
    bool control = false, alt = false, shift = false, meta = false;
};

// System-wide keyboard shortcuts of this process.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Grabs the combination system-wide; onPressed runs on the UI loop at each key-down.
    // False when the key is unknown or the grab is refused (nothing stays grabbed then).
    virtual bool registerShortcut(const QUuid &id, const ShortcutKeys &keys, std::function<void()> onPressed) = 0;
    virtual void unregisterShortcut(const QUuid &id) = 0;
    virtual void unregisterAll() = 0;
    // While suspended no grab is held (the settings screen records a shortcut); resuming grabs again.
    virtual void setSuspended(bool suspended) = 0;
};

// The desktop's shortcut service: key grabs on the X display named by DISPLAY
// on Linux. Without a display every registration is refused.
std::unique_ptr<GlobalShortcuts> systemGlobalShortcuts();

} // namespace corvane
