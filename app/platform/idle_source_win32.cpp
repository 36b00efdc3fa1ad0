// GetLastInputInfo against GetTickCount, and the input desktop's lock probe.
#include "platform/idle_source.h"

#include "platform/idle_time_win32.h"

namespace corvane {

namespace {

class WindowsIdleSource : public IdleSource {
public:
    std::chrono::milliseconds idleTime() override { return std::chrono::milliseconds(win32::idleMilliseconds()); }
    bool isLocked() override { return win32::isInputDesktopLocked(); }
};

} // namespace

std::unique_ptr<IdleSource> IdleSource::forPlatform()
{
    return std::make_unique<WindowsIdleSource>();
}

} // namespace corvane
