/*
 * Declares the CredentialVault backed by the secure storage plug-in's channel, with ChannelClient
 * as a private base so its calls stay internal.
 */
#pragma once

#include "platform/app_channels.h"
#include "platform/credential_vault.h"

namespace corvane {

// The secure storage plug-in's vault.
class ChannelCredentialVault : public CredentialVault, private ChannelClient {
public:
    explicit ChannelCredentialVault(Messenger *messenger);

    QCoro::Task<std::optional<QString>> read(QString target) override;
    QCoro::Task<> write(QString target, QString token) override;
    QCoro::Task<> remove(QString target) override;
};

} // namespace corvane
