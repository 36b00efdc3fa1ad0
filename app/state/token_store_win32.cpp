// The Windows Credential Manager behind the CredentialVault interface; the
// Win32 calls live in platform/credential_vault_win32.cpp.
#include "state/token_store.h"

#include "platform/credential_vault_win32.h"

namespace corvane {

std::optional<QString> Win32CredentialVault::read(const QString &target)
{
    std::optional<std::string> secret = win32::readCredential(target.toStdWString());
    if (!secret)
        return std::nullopt;
    return QString::fromStdString(*secret);
}

void Win32CredentialVault::write(const QString &target, const QString &token)
{
    try {
        win32::writeCredential(target.toStdWString(), token.toStdString());
    } catch (const win32::Win32Error &error) {
        throw CredentialVaultError(error.what(), error.hresult());
    }
}

void Win32CredentialVault::remove(const QString &target)
{
    win32::deleteCredential(target.toStdWString());
}

std::unique_ptr<CredentialVault> makePlatformCredentialVault()
{
    return std::make_unique<Win32CredentialVault>();
}

} // namespace corvane
