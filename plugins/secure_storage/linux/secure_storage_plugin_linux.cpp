// The Secret Service through libsecret's asynchronous calls: the UI loop
// keeps turning while the keyring answers (or asks to be unlocked).
// glib headers come before Qt's, whose "signals" macro clashes with them.
#include <libsecret/secret.h>

#include "secure_storage_plugin.h"

#include <memory>

namespace corvane {

namespace {

const QString channel = QStringLiteral("corvane/secure_storage");
// Items are found by the target and this user name.
const QByteArray userName = QByteArrayLiteral("Corvane");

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
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct ErrorFree {
    void operator()(GError *e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// What a pending call needs when libsecret answers.
struct Pending {
    std::shared_ptr<MethodResponder> responder;
};

void lookupDone(GObject *, GAsyncResult *result, gpointer data)
{
    std::unique_ptr<Pending> pending(static_cast<Pending *>(data));
    GError *raw = nullptr;
    gchar *secret = secret_password_lookup_finish(result, &raw);
    ErrorPtr error(raw);
    if (error || !secret) {
        // A missing or unreadable credential reads as none.
        pending->responder->success(QVariant());
        return;
    }
    const QByteArray bytes(secret);
    secret_password_free(secret);
    // Bytes that are not UTF-8 read as no secret.
    if (!g_utf8_validate(bytes.constData(), bytes.size(), nullptr))
        pending->responder->success(QVariant());
    else
        pending->responder->success(QString::fromUtf8(bytes));
}

void storeDone(GObject *, GAsyncResult *result, gpointer data)
{
    std::unique_ptr<Pending> pending(static_cast<Pending *>(data));
    GError *raw = nullptr;
    const gboolean ok = secret_password_store_finish(result, &raw);
    ErrorPtr error(raw);
    if (!ok || error) {
        const QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown failure");
        pending->responder->error(QStringLiteral("write_failed"),
                                  QStringLiteral("Secret Service write failed: ") + message,
                                  qlonglong(error ? error->code : -1));
        return;
    }
    pending->responder->success(QVariant());
}

void clearDone(GObject *, GAsyncResult *result, gpointer data)
{
    std::unique_ptr<Pending> pending(static_cast<Pending *>(data));
    GError *raw = nullptr;
    // Not finding the item, or failing, is ignored like the Windows delete.
    secret_password_clear_finish(result, &raw);
    ErrorPtr error(raw);
    pending->responder->success(QVariant());
}

void handle(const MethodCall &call, std::shared_ptr<MethodResponder> responder)
{
    const QVariantMap args = call.arguments.toMap();
    const QByteArray target = args.value(QStringLiteral("target")).toString().toUtf8();
    if (call.method == QLatin1String("read")) {
        secret_password_lookup(tokenSchema(), nullptr, lookupDone, new Pending{std::move(responder)}, "target",
                               target.constData(), "user", userName.constData(), nullptr);
    } else if (call.method == QLatin1String("write")) {
        const QByteArray secret = args.value(QStringLiteral("secret")).toString().toUtf8();
        secret_password_store(tokenSchema(), SECRET_COLLECTION_DEFAULT, target.constData(), secret.constData(), nullptr,
                              storeDone, new Pending{std::move(responder)}, "target", target.constData(), "user",
                              userName.constData(), nullptr);
    } else if (call.method == QLatin1String("delete")) {
        secret_password_clear(tokenSchema(), nullptr, clearDone, new Pending{std::move(responder)}, "target",
                              target.constData(), "user", userName.constData(), nullptr);
    } else {
        responder->notImplemented();
    }
}

} // namespace

void registerSecureStoragePlugin(PluginRegistrar &registrar)
{
    registrar.messenger().setHandler(channel, handle);
}

} // namespace corvane
