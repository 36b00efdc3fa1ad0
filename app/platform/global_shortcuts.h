#pragma once

#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {

struct ShortcutKeys {
    std::uint32_t hidUsage = 0;
    bool control = false, alt = false, shift = false, meta = false;
};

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

std::unique_ptr<GlobalShortcuts> systemGlobalShortcuts(); // X11 on Linux

} // namespace corvane
