#pragma once

#include "platform/credential_vault.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// Where the bearer token is kept between runs.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    // The stored token, or none.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString token) = 0;
    // Deleting a token that is not there is silent.
    virtual QCoro::Task<> remove() = 0;

    // Memory only when CORVANE_TEST_RUN is present in the environment;
    // otherwise the platform credential vault under "Corvane/sign-in" + serverSuffix().
    static std::unique_ptr<TokenStore> platformDefault();
};

// Keeps the token for the life of the process.
class MemoryTokenStore : public TokenStore {
public:
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString token) override;
    QCoro::Task<> remove() override;

private:
    std::optional<QString> m_token;
};

// Windows Credential Manager: one generic credential per target, user name
// "Corvane", the token's UTF-8 bytes as the blob, persisted for the machine.
// Built on Windows only.
class Win32CredentialVault : public CredentialVault {
public:
    QCoro::Task<std::optional<QString>> read(QString target) override;
    QCoro::Task<> write(QString target, QString token) override;
    QCoro::Task<> remove(QString target) override;
};

// The vault of the platform the program was built for: on Linux the secure
// storage plug-in's channel on the app messenger.
std::unique_ptr<CredentialVault> makePlatformCredentialVault();

// Reads, writes and deletes the one credential named by the target.
class CredentialManagerTokenStore : public TokenStore {
public:
    CredentialManagerTokenStore(std::unique_ptr<CredentialVault> vault, QString target);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString token) override;
    QCoro::Task<> remove() override;

    const QString &target() const { return m_target; }
    CredentialVault &vault() { return *m_vault; }

private:
    std::unique_ptr<CredentialVault> m_vault;
    QString m_target;
};

// "Corvane/sign-in" followed by serverSuffix().
QString credentialTarget();
// The user name the credential is stored under.
inline const QString kCredentialUserName = QStringLiteral("Corvane");

} // namespace corvane
