#include "state/token_store.h"

#include "api/server_address.h"

#include <QProcessEnvironment>

namespace corvane {

QCoro::Task<std::optional<QString>> MemoryTokenStore::read()
{
    co_return std::optional<QString>(token_);
}

QCoro::Task<> MemoryTokenStore::write(QString token)
{
    token_ = std::move(token);
    co_return;
}

QCoro::Task<> MemoryTokenStore::remove()
{
    token_.reset();
    co_return;
}

CredentialManagerTokenStore::CredentialManagerTokenStore(std::unique_ptr<CredentialVault> vault, QString target)
    : vault_(std::move(vault)), target_(std::move(target))
{
}

QCoro::Task<std::optional<QString>> CredentialManagerTokenStore::read()
{
    co_return co_await vault_->read(target_);
}

QCoro::Task<> CredentialManagerTokenStore::write(QString token)
{
    co_await vault_->write(target_, std::move(token));
}

QCoro::Task<> CredentialManagerTokenStore::remove()
{
    co_await vault_->remove(target_);
}

QString credentialTarget()
{
    return QStringLiteral("Corvane/sign-in") + serverSuffix();
}

std::unique_ptr<TokenStore> TokenStore::platformDefault()
{
    if (QProcessEnvironment::systemEnvironment().contains(QStringLiteral("CORVANE_TEST_RUN")))
        return std::make_unique<MemoryTokenStore>();
    return std::make_unique<CredentialManagerTokenStore>(makePlatformCredentialVault(), credentialTarget());
}

} // namespace corvane
