#pragma once

#include <QString>

#include <memory>

namespace corvane {

class StartAtLogin {
public:
    virtual ~StartAtLogin() = default;
    virtual bool isEnabled() = 0;              // throws std::runtime_error on failure
    virtual void setEnabled(bool enabled) = 0; // throws std::runtime_error on failure
};

std::unique_ptr<StartAtLogin> systemStartAtLogin(QString entryName, QString executablePath);

} // namespace corvane
