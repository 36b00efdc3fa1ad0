/*
 * Implements the two token stores and the choice between them. MemoryTokenStore keeps the token in
 * an optional for the life of the process. CredentialManagerTokenStore forwards each call to its
 * vault under its fixed target. platformDefault picks memory when CORVANE_TEST_RUN exists in the
 * environment, whatever its value, and the platform vault under credentialTarget() otherwise.
 */
#include "state/token_store.h"

#include "api/server_address.h"

#include <QProcessEnvironment>

namespace corvane {

QCoro::Task<std::optional<QString>> MemoryTokenStore::read()
{
    // None until a write, and again after remove().
    co_return std::optional<QString>(m_token);
}

QCoro::Task<> MemoryTokenStore::write(QString token)
{
    m_token = std::move(token);
    co_return;
}

QCoro::Task<> MemoryTokenStore::remove()
{
    m_token.reset();
    co_return;
}

CredentialManagerTokenStore::CredentialManagerTokenStore(std::unique_ptr<CredentialVault> vault, QString target)
    : m_vault(std::move(vault)), m_target(std::move(target))
{
}

QCoro::Task<std::optional<QString>> CredentialManagerTokenStore::read()
{
    co_return co_await m_vault->read(m_target);
}

QCoro::Task<> CredentialManagerTokenStore::write(QString token)
{
    co_await m_vault->write(m_target, std::move(token));
}

QCoro::Task<> CredentialManagerTokenStore::remove()
{
    co_await m_vault->remove(m_target);
}

QString credentialTarget()
{
    return QStringLiteral("Corvane/sign-in") + serverSuffix();
}

std::unique_ptr<TokenStore> TokenStore::platformDefault()
{
    // Only the variable's presence is tested, so an empty value still selects the memory store.
    if (QProcessEnvironment::systemEnvironment().contains(QStringLiteral("CORVANE_TEST_RUN")))
        return std::make_unique<MemoryTokenStore>();
    return std::make_unique<CredentialManagerTokenStore>(makePlatformCredentialVault(), credentialTarget());
}

} // namespace corvane
