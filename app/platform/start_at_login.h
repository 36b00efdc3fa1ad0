#pragma once

#include <QString>

#include <memory>

namespace corvane {

// The entry that starts this program when the user signs in.
class StartAtLogin {
public:
    virtual ~StartAtLogin() = default;
    virtual bool isEnabled() = 0;              // throws std::runtime_error on failure
    virtual void setEnabled(bool enabled) = 0; // throws std::runtime_error on failure
};

// The entry named entryName that runs the program at executablePath (an
// absolute path): an XDG autostart file on Linux.
std::unique_ptr<StartAtLogin> systemStartAtLogin(QString entryName, QString executablePath);

} // namespace corvane
