/*
 * Gives the Linux build its vault: a ChannelCredentialVault that talks over the app messenger.
 */
#include "platform/channel_credential_vault.h"
#include "state/token_store.h"

namespace corvane {

std::unique_ptr<CredentialVault> makePlatformCredentialVault()
{
    return std::make_unique<ChannelCredentialVault>(appMessenger());
}

} // namespace corvane
