// The Windows Credential Manager vault (advapi32).
#include "state/token_store.h"

#include <windows.h>
#include <wincred.h>

#include <QStringDecoder>

#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

namespace {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

std::optional<QString> readCredential(const QString &target)
{
    const std::wstring name = wide(target);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return std::nullopt;
    const QByteArray bytes(reinterpret_cast<const char *>(credential->CredentialBlob),
                           qsizetype(credential->CredentialBlobSize));
    CredFree(credential);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void writeCredential(const QString &target, const QString &token)
{
    std::wstring name = wide(target);
    std::wstring user = wide(credentialUserName);
    QByteArray blob = token.toUtf8();

    CREDENTIALW credential{};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.CredentialBlobSize = DWORD(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    credential.Comment = nullptr;
    credential.TargetAlias = nullptr;
    credential.UserName = user.data();

    const BOOL ok = CredWriteW(&credential, 0);
    // Clear the copy of the secret before the buffers go.
    SecureZeroMemory(blob.data(), size_t(blob.size()));
    if (!ok) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        char text[64];
        std::snprintf(text, sizeof text, "Credential Manager write failed (HRESULT 0x%08lX)", (unsigned long)hr);
        throw CredentialVaultError(text, std::int64_t(hr));
    }
}

void removeCredential(const QString &target)
{
    const std::wstring name = wide(target);
    CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0);
}

} // namespace

// The Credential Manager answers at once; the calls run on the UI loop.
QCoro::Task<std::optional<QString>> Win32CredentialVault::read(QString target)
{
    co_return readCredential(target);
}

QCoro::Task<> Win32CredentialVault::write(QString target, QString token)
{
    writeCredential(target, token);
    co_return;
}

QCoro::Task<> Win32CredentialVault::remove(QString target)
{
    removeCredential(target);
    co_return;
}

std::unique_ptr<CredentialVault> makePlatformCredentialVault()
{
    return std::make_unique<Win32CredentialVault>();
}

} // namespace corvane
