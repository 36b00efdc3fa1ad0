/*
 * Wraps the Credential Manager calls for generic credentials. Reading copies the blob and keeps it
 * only if it decodes as UTF-8. Writing fills a CREDENTIALW from local copies of the target, user
 * name and secret, and deleting ignores the result. Blobs go back through CredFree, and copies of
 * the secret that are dropped are zeroed first.
 */
#include "platform/credential_vault_win32.h"

#include "platform/text_win32.h"

#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace corvane::win32 {

namespace {

struct CredentialDeleter {
    void operator()(CREDENTIALW *credential) const { CredFree(credential); }
};

} // namespace

std::optional<std::string> readCredential(const std::wstring &target)
{
    PCREDENTIALW raw = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw))
        return std::nullopt;
    const std::unique_ptr<CREDENTIALW, CredentialDeleter> credential(raw);
    std::string bytes(reinterpret_cast<const char *>(credential->CredentialBlob), credential->CredentialBlobSize);
    // Only validity is checked; the wide result is discarded and the UTF-8 bytes themselves are
    // returned.
    const bool utf8 = utf8ToWide(bytes).has_value();
    if (!utf8) {
        SecureZeroMemory(bytes.data(), bytes.size());
        return std::nullopt;
    }
    return bytes;
}

void writeCredential(const std::wstring &target, const std::string &secret)
{
    // CREDENTIALW takes non-const pointers, so the target and user name are copied into mutable
    // strings rather than cast.
    std::wstring name = target;
    std::wstring user = kCredentialUserName;
    std::vector<BYTE> blob(secret.begin(), secret.end());

    CREDENTIALW credential{};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.CredentialBlobSize = DWORD(blob.size());
    credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    credential.Comment = nullptr;
    credential.TargetAlias = nullptr;
    credential.UserName = user.data();

    const BOOL ok = CredWriteW(&credential, 0);
    // GetLastError is read right after CredWriteW, while it still describes that call.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    // Clear our copy of the secret before the buffer goes.
    if (!blob.empty())
        SecureZeroMemory(blob.data(), blob.size());
    if (!ok) {
        const HRESULT hr = HRESULT_FROM_WIN32(error);
        char text[64];
        std::snprintf(text, sizeof text, "Credential Manager write failed (HRESULT 0x%08lX)", (unsigned long)hr);
        throw Win32Error(text, std::int32_t(hr));
    }
}

void deleteCredential(const std::wstring &target)
{
    CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
}

} // namespace corvane::win32
