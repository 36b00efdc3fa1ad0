#pragma once

// How long the user has been away from the keyboard and mouse, and whether the
// screen is locked. Plain C++ so the Windows build compiles it without Qt.

#include <chrono>
#include <memory>

namespace corvane {

class IdleSource {
public:
    virtual ~IdleSource() = default;
    // Time since the last keyboard or mouse input; zero when the platform cannot tell.
    virtual std::chrono::milliseconds idleTime() = 0;
    virtual bool isLocked() = 0;

    // The source of this platform: MIT-SCREEN-SAVER and the session's screen
    // saver on X11, GetLastInputInfo and the input desktop on Windows.
    static std::unique_ptr<IdleSource> forPlatform();
};

} // namespace corvane
