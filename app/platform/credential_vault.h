#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane {

// A failure of the platform's credential vault. `code` is the platform's
// error code (an HRESULT on Windows, a GError code on Linux).
class CredentialVaultError : public std::runtime_error {
public:
    CredentialVaultError(const std::string &what, std::int64_t code) : std::runtime_error(what), m_code(code) {}
    std::int64_t code() const { return m_code; }

private:
    std::int64_t m_code;
};

// A store of one secret text per target name.
class CredentialVault {
public:
    virtual ~CredentialVault() = default;

    // The secret, or none when there is no such credential or it cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString target) = 0;
    // Creates or replaces the credential; throws CredentialVaultError.
    virtual QCoro::Task<> write(QString target, QString token) = 0;
    // Deleting a credential that does not exist is silent.
    virtual QCoro::Task<> remove(QString target) = 0;
};

} // namespace corvane
