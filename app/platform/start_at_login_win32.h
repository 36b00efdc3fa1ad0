#pragma once

// Start at login through the per-user Run key and its StartupApproved companion.

#include <string>

namespace corvane::win32 {

inline constexpr wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kStartupApprovedKeyPath[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value `name` under HKEY_CURRENT_USER holding `executablePath`.
class StartAtLogin {
public:
    StartAtLogin(std::wstring name, std::wstring executablePath);

    // On when the Run value holds the path, quoted or not, and the approved
    // value is missing, shorter than 2 bytes or has bit 0 of its first byte clear
    // (the user has not switched the entry off).
    bool isEnabled() const;
    // Writes the quoted path and the approved value (12 bytes, first byte 2);
    // throws Win32Error.
    void enable() const;
    // Deletes both values; values already gone are no failure. Throws Win32Error.
    void disable() const;

    // The Run value's text: the path in double quotes, so that a path with
    // spaces cannot start another program.
    std::wstring runCommand() const;

private:
    std::wstring m_name;
    std::wstring m_executablePath;
};

} // namespace corvane::win32
