// The Windows Credential Manager behind the CredentialVault interface; the
// Win32 calls live in platform/credential_vault_win32.cpp.
#include "state/token_store.h"

#include "platform/credential_vault_win32.h"

namespace corvane {

QCoro::Task<std::optional<QString>> Win32CredentialVault::read(QString target)
{
    // A credential that is not found reads as none rather than as an error.
    std::optional<std::string> secret = win32::readCredential(target.toStdWString());
    if (!secret)
        co_return std::nullopt;
    // fromStdString decodes the bytes as UTF-8, matching the toStdString encoding used by write.
    co_return QString::fromStdString(*secret);
}

QCoro::Task<> Win32CredentialVault::write(QString target, QString token)
{
    try {
        win32::writeCredential(target.toStdWString(), token.toStdString());
    } catch (const win32::Win32Error &error) {
        // Rethrown as CredentialVaultError with the message and hresult, so callers handle one
        // error type on every platform.
        throw CredentialVaultError(error.what(), error.hresult());
    }
    co_return;
}

QCoro::Task<> Win32CredentialVault::remove(QString target)
{
    win32::deleteCredential(target.toStdWString());
    co_return;
}

std::unique_ptr<CredentialVault> makePlatformCredentialVault()
{
    return std::make_unique<Win32CredentialVault>();
}

} // namespace corvane
