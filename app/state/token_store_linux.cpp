// The Secret Service vault through libsecret.
// glib headers come before Qt's, whose "signals" macro clashes with them.
#include <libsecret/secret.h>

#include "state/token_store.h"

#include <memory>

namespace corvane {

namespace {

const SecretSchema *tokenSchema()
{
    static const SecretSchema schema = {
        "com.corvane.Token",
        SECRET_SCHEMA_NONE,
        {
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

struct ErrorFree {
    void operator()(GError *e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

} // namespace

std::optional<QString> SecretServiceVault::read(const QString &target)
{
    const QByteArray t = target.toUtf8();
    const QByteArray user = credentialUserName.toUtf8();
    GError *raw = nullptr;
    gchar *secret = secret_password_lookup_sync(tokenSchema(), nullptr, &raw, "target", t.constData(), "user",
                                                user.constData(), nullptr);
    ErrorPtr error(raw);
    if (error || !secret)
        return std::nullopt;
    const QByteArray bytes(secret);
    secret_password_free(secret);
    // libsecret hands back text; bytes that are not UTF-8 read as no token.
    if (!g_utf8_validate(bytes.constData(), bytes.size(), nullptr))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

void SecretServiceVault::write(const QString &target, const QString &token)
{
    const QByteArray t = target.toUtf8();
    const QByteArray user = credentialUserName.toUtf8();
    const QByteArray secret = token.toUtf8();
    GError *raw = nullptr;
    const gboolean ok = secret_password_store_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT, t.constData(),
                                                   secret.constData(), nullptr, &raw, "target", t.constData(), "user",
                                                   user.constData(), nullptr);
    ErrorPtr error(raw);
    if (!ok || error) {
        const std::string message = error ? error->message : "unknown failure";
        throw CredentialVaultError("Secret Service write failed: " + message, error ? error->code : -1);
    }
}

void SecretServiceVault::remove(const QString &target)
{
    const QByteArray t = target.toUtf8();
    const QByteArray user = credentialUserName.toUtf8();
    GError *raw = nullptr;
    // Not finding the item, or failing, is ignored like the Windows delete.
    secret_password_clear_sync(tokenSchema(), nullptr, &raw, "target", t.constData(), "user", user.constData(),
                               nullptr);
    ErrorPtr error(raw);
}

std::unique_ptr<CredentialVault> makePlatformCredentialVault()
{
    return std::make_unique<SecretServiceVault>();
}

} // namespace corvane
