#pragma once

// The Windows Credential Manager (advapi32), one generic credential per target.

#include "platform/error_win32.h"

#include <optional>
#include <string>

namespace corvane::win32 {

// The user name every credential is written with.
inline constexpr wchar_t kCredentialUserName[] = L"Corvane";

// The credential's blob as UTF-8 text; none when there is no such credential,
// it cannot be read, or its bytes are not UTF-8.
std::optional<std::string> readCredential(const std::wstring &target);
// Creates or replaces the credential (persisted for the local machine) with the
// UTF-8 bytes of `secret`; throws Win32Error when CredWriteW fails.
void writeCredential(const std::wstring &target, const std::string &secret);
// Deleting a credential that does not exist is silent.
void deleteCredential(const std::wstring &target);

} // namespace corvane::win32
