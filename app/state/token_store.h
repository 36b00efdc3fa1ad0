#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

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
    std::optional<QString> token_;
};

// A failure of the platform's credential vault. `code` is the platform's
// error code (an HRESULT on Windows, a GError code on Linux).
class CredentialVaultError : public std::runtime_error {
public:
    CredentialVaultError(const std::string &what, std::int64_t code) : std::runtime_error(what), code_(code) {}
    std::int64_t code() const { return code_; }

private:
    std::int64_t code_;
};

// A store of one secret text per target name. Calls are synchronous.
class CredentialVault {
public:
    virtual ~CredentialVault() = default;

    // The secret, or none when there is no such credential or it cannot be read.
    virtual std::optional<QString> read(const QString &target) = 0;
    // Creates or replaces the credential; throws CredentialVaultError.
    virtual void write(const QString &target, const QString &token) = 0;
    // Deleting a credential that does not exist is silent.
    virtual void remove(const QString &target) = 0;
};

// Windows Credential Manager: one generic credential per target, user name
// "Corvane", the token's UTF-8 bytes as the blob, persisted for the machine.
// Built on Windows only.
class Win32CredentialVault : public CredentialVault {
public:
    std::optional<QString> read(const QString &target) override;
    void write(const QString &target, const QString &token) override;
    void remove(const QString &target) override;
};

// The Secret Service (libsecret): one item in the default collection per
// target, found by the attributes "target" and "user" ("Corvane"). Built on
// Linux only.
class SecretServiceVault : public CredentialVault {
public:
    std::optional<QString> read(const QString &target) override;
    void write(const QString &target, const QString &token) override;
    void remove(const QString &target) override;
};

// The vault of the platform the program was built for.
std::unique_ptr<CredentialVault> makePlatformCredentialVault();

// Reads, writes and deletes the one credential named by the target.
class CredentialManagerTokenStore : public TokenStore {
public:
    CredentialManagerTokenStore(std::unique_ptr<CredentialVault> vault, QString target);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString token) override;
    QCoro::Task<> remove() override;

    const QString &target() const { return target_; }
    CredentialVault &vault() { return *vault_; }

private:
    std::unique_ptr<CredentialVault> vault_;
    QString target_;
};

// "Corvane/sign-in" followed by serverSuffix().
QString credentialTarget();
// The user name the credential is stored under.
inline const QString credentialUserName = QStringLiteral("Corvane");

} // namespace corvane
