#pragma once

// Checks a downloaded installer's Authenticode signer through PowerShell and
// starts the installer detached.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::win32 {

// The script run by PowerShell; it reads the installer's path from CORVANE_UPDATE,
// so the path never becomes part of the script text.
inline constexpr wchar_t kSignerScript[] = L"$s = Get-AuthenticodeSignature -LiteralPath $env:CORVANE_UPDATE; "
                                           L"if ($s.Status -eq 'Valid') { $s.SignerCertificate.Subject }";

// The switches the installer is started with, in order.
inline const std::vector<std::wstring> kInstallerSwitches = {L"/SILENT", L"/SUPPRESSMSGBOXES", L"/NORESTART",
                                                             L"/CLOSEAPPLICATIONS", L"/RELAUNCH"};

// "powershell.exe" by its full path in the system folder.
std::wstring systemPowerShellPath();

// One command-line word quoted the way CommandLineToArgvW reads it back.
std::wstring quoteArgument(std::wstring_view word);

// True when `subject` (a certificate subject as PowerShell prints it, such as
// "CN=Corvane Studio Ltd, O=Corvane Studio Ltd, C=GB") has an organisation
// component "O=" whose whole value is `organisation`. A longer organisation, or
// "O=" inside another component's value, does not count.
bool subjectHasOrganisation(std::string_view subject, std::string_view organisation);

struct ProcessResult {
    bool started = false;
    unsigned long exitCode = 0;
    std::string output; // standard output as bytes
};

// Runs `program` with `arguments` and the inherited environment plus
// `name`=`value`, without a console window, and waits for it to exit.
ProcessResult runAndCapture(const std::wstring &program, const std::vector<std::wstring> &arguments,
                            const std::wstring &name, const std::wstring &value);

// PowerShell with "-NoProfile -NonInteractive -Command" and the signer script,
// CORVANE_UPDATE set to the installer's path in the child's environment: true
// when it exits with 0 and prints a subject of `organisation`.
bool isSignedBy(const std::wstring &installerPath, std::string_view organisation,
                const std::wstring &powerShell = systemPowerShellPath());

// Starts the installer with the switches and does not wait for it; false
// when it cannot be started.
bool launchInstallerDetached(const std::wstring &installerPath);

} // namespace corvane::win32
