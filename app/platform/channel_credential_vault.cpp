/*
 * Adapts the secure storage plug-in channel to CredentialVault by sending read, write and delete
 * calls with an argument map holding the target and, for write, the secret. read and remove only
 * log failures, while write turns each non-value reply into a CredentialVaultError.
 */
#include "platform/channel_credential_vault.h"

#include <QDebug>

namespace corvane {

namespace {

QVariantMap targetArguments(const QString &target)
{
    return {{QStringLiteral("target"), target}};
}

QVariantMap writeArguments(const QString &target, const QString &secret)
{
    return {{QStringLiteral("target"), target}, {QStringLiteral("secret"), secret}};
}

} // namespace

ChannelCredentialVault::ChannelCredentialVault(Messenger *messenger)
    : ChannelClient(messenger, QStringLiteral("corvane/secure_storage"))
{
}

QCoro::Task<std::optional<QString>> ChannelCredentialVault::read(QString target)
{
    const MethodReply reply = co_await call(QStringLiteral("read"), targetArguments(target));
    if (reply.kind != MethodReply::Kind::value) {
        // A vault that cannot be read holds no token for us.
        qDebug().noquote() << "Secure storage read failed:" << MethodCallError(reply).what();
        co_return std::nullopt;
    }
    // A reply whose value is not a string, such as an empty QVariant, reads as no token.
    if (reply.value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return reply.value.toString();
}

QCoro::Task<> ChannelCredentialVault::write(QString target, QString token)
{
    const MethodReply reply = co_await call(QStringLiteral("write"), writeArguments(target, token));
    if (reply.kind == MethodReply::Kind::value)
        co_return;
    // Code -1 marks failures that carry no platform error code: no plug-in, no messenger, or a
    // cancelled call.
    if (reply.kind == MethodReply::Kind::notImplemented)
        throw CredentialVaultError("no secure storage", -1);
    if (reply.kind == MethodReply::Kind::cancelled)
        throw CredentialVaultError(MethodCallError(reply).what(), -1);
    // The code comes from the error details when they parse as an integer, so details "5" give
    // code 5 and details like "denied" give -1.
    bool numeric = false;
    const qlonglong code = reply.errorDetails.toLongLong(&numeric);
    throw CredentialVaultError(reply.errorMessage.toStdString(), numeric ? code : -1);
}

QCoro::Task<> ChannelCredentialVault::remove(QString target)
{
    const MethodReply reply = co_await call(QStringLiteral("delete"), targetArguments(target));
    // Deleting is silent, like the Windows delete.
    if (reply.kind != MethodReply::Kind::value)
        qDebug().noquote() << "Secure storage delete failed:" << MethodCallError(reply).what();
}

} // namespace corvane
