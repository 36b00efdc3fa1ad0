/*
 * Tests the token stores: one held in memory, and one that keeps a token under a single target in
 * a CredentialVault. The vaults tested are a fake, a channel vault speaking over a Messenger pair
 * to the secure storage plug-in, and that plug-in backed by a real Secret Service.
 * TokenStore::platformDefault is expected to pick the memory store whenever CORVANE_TEST_RUN is
 * set. The Secret Service tests skip themselves unless secret_service_test.sh has set its
 * variables and started its private services. test::await runs each call to completion and
 * rethrows its exception, so EXPECT_THROW sees vault failures.
 */
#include "state/token_store.h"

#include "api/server_address.h"
#include "fake_vault.h"
#include "platform/channel_credential_vault.h"
#include "secure_storage_plugin.h"
#include "support/coro.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvane;

namespace {

TEST(TokenStore, MemoryStoreHoldsReplacesAndForgets)
{
    MemoryTokenStore store;
    EXPECT_FALSE(test::await(store.read()));
    test::await(store.write(QStringLiteral("1|a")));
    // The second write replaces the first.
    test::await(store.write(QStringLiteral("2|b")));
    EXPECT_EQ(test::await(store.read()), QStringLiteral("2|b"));
    // Reading twice gives the token both times.
    EXPECT_EQ(test::await(store.read()), QStringLiteral("2|b"));
    test::await(store.remove());
    // Removing when nothing is stored does not throw.
    test::await(store.remove());
    EXPECT_FALSE(test::await(store.read()));
}

TEST(TokenStore, CredentialStoreUsesItsOneTarget)
{
    auto vault = std::make_unique<test::FakeCredentialVault>();
    auto *fake = vault.get();
    // An item under another target shows that the store reads, writes and removes only its own.
    fake->items[QStringLiteral("other")] = QStringLiteral("9|z");
    // The store takes ownership of the vault; `fake` is a raw pointer kept for inspection while
    // the store lives.
    CredentialManagerTokenStore store(std::move(vault), QStringLiteral("Corvane/sign-in (h)"));
    EXPECT_FALSE(test::await(store.read()));
    test::await(store.write(QStringLiteral("3|c")));
    EXPECT_EQ(fake->items.value(QStringLiteral("Corvane/sign-in (h)")), QStringLiteral("3|c"));
    EXPECT_EQ(test::await(store.read()), QStringLiteral("3|c"));
    test::await(store.remove());
    test::await(store.remove());
    EXPECT_FALSE(fake->items.contains(QStringLiteral("Corvane/sign-in (h)")));
    EXPECT_EQ(fake->items.value(QStringLiteral("other")), QStringLiteral("9|z"));

    // The fake vault's write failure reaches the caller as CredentialVaultError rather than being
    // swallowed.
    fake->failWrites = true;
    EXPECT_THROW(test::await(store.write(QStringLiteral("4|d"))), CredentialVaultError);
}

// Sets or clears an environment variable for one scope.
class EnvGuard {
public:
    EnvGuard(const char *name, const char *value) : m_name(name)
    {
        // The old value is copied into a QByteArray before the variable changes, so the destructor
        // can put it back.
        if (const char *old = std::getenv(name))
            m_old = QByteArray(old);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvGuard()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; string literals do.
    const char *m_name;
    std::optional<QByteArray> m_old;
};

TEST(TokenStore, PlatformDefaultIsMemoryOnlyInATestRun)
{
    {
        // Presence alone counts, even with an empty value.
        EnvGuard marker("CORVANE_TEST_RUN", "");
        auto store = TokenStore::platformDefault();
        EXPECT_NE(dynamic_cast<MemoryTokenStore *>(store.get()), nullptr);
    }
    {
        // A null value unsets the variable, so the platform's credential store is chosen.
        EnvGuard marker("CORVANE_TEST_RUN", nullptr);
        auto store = TokenStore::platformDefault();
        auto *credential = dynamic_cast<CredentialManagerTokenStore *>(store.get());
        ASSERT_NE(credential, nullptr);
        EXPECT_EQ(credential->target(), QStringLiteral("Corvane/sign-in") + serverSuffix());
        EXPECT_NE(dynamic_cast<ChannelCredentialVault *>(&credential->vault()), nullptr);
    }
}

// The secure storage plug-in on one side of a messenger pair, and a vault
// over its channel on the other, as the host and the application have them.
struct ChannelledVault {
    ChannelledVault()
    {
        // The two ends are connected: the plug-in registers on the `plugins` end and vaults speak
        // through the `app` end.
        auto pair = Messenger::makePair();
        app = std::move(pair.first);
        plugins = std::move(pair.second);
        PluginRegistrar registrar(*plugins, nullptr, QString());
        registerSecureStoragePlugin(registrar);
    }
    // Each call gives a new vault over the same `app` messenger, so several vaults share the one
    // registered plug-in.
    std::unique_ptr<CredentialVault> make() { return std::make_unique<ChannelCredentialVault>(app.get()); }

    std::unique_ptr<Messenger> app;
    std::unique_ptr<Messenger> plugins;
};

TEST(TokenStore, ChannelVaultWithoutThePlugInReadsNoneAndRefusesWrites)
{
    // Nothing is registered on this pair: reads give none, removes succeed, and writes throw so
    // the caller learns the token was not kept.
    auto [app, plugins] = Messenger::makePair();
    ChannelCredentialVault vault(app.get());
    EXPECT_FALSE(test::await(vault.read(QStringLiteral("t"))));
    EXPECT_THROW(test::await(vault.write(QStringLiteral("t"), QStringLiteral("1|a"))), CredentialVaultError);
    EXPECT_NO_THROW(test::await(vault.remove(QStringLiteral("t"))));
    // A vault with no messenger at all behaves the same way.
    ChannelCredentialVault detached(nullptr);
    EXPECT_FALSE(test::await(detached.read(QStringLiteral("t"))));
    EXPECT_THROW(test::await(detached.write(QStringLiteral("t"), QStringLiteral("1|a"))), CredentialVaultError);
}

// These run only inside the private Secret Service that secret_service_test.sh
// starts; the plain test run skips them.
class SecretServiceVaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Only the variable's presence is checked.
        if (!std::getenv("CORVANE_SECRET_SERVICE_TEST"))
            GTEST_SKIP() << "needs the private Secret Service of secret_service_test.sh";
        vault = channel.make();
    }
    ChannelledVault channel;
    std::unique_ptr<CredentialVault> vault;
};

TEST_F(SecretServiceVaultTest, WritesReadsReplacesAndDeletes)
{
    const QString target = QStringLiteral("Corvane/sign-in (vault.test)");
    const QString other = QStringLiteral("Corvane/sign-in (other.test)");
    EXPECT_FALSE(test::await(vault->read(target)));
    // The non-ASCII character checks the text's encoding both through the vault and in
    // secret-tool's output, read as UTF-8.
    test::await(vault->write(target, QStringLiteral("11|s\u00e9cret")));
    // A second target checks that replacing and removing touch only their own entry.
    test::await(vault->write(other, QStringLiteral("12|x")));
    EXPECT_EQ(test::await(vault->read(target)), QStringLiteral("11|s\u00e9cret"));
    // Other Secret Service clients find it by the target and user attributes.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("target"), target,
                                                 QStringLiteral("user"), QStringLiteral("Corvane")});
    // Waits at most 10 s for secret-tool to exit.
    ASSERT_TRUE(lookup.waitForFinished(10'000));
    EXPECT_EQ(QString::fromUtf8(lookup.readAllStandardOutput()), QStringLiteral("11|s\u00e9cret"));
    test::await(vault->write(target, QStringLiteral("13|new")));
    EXPECT_EQ(test::await(vault->read(target)), QStringLiteral("13|new"));
    EXPECT_EQ(test::await(vault->read(other)), QStringLiteral("12|x"));
    test::await(vault->remove(target));
    EXPECT_FALSE(test::await(vault->read(target)));
    EXPECT_NO_THROW(test::await(vault->remove(target)));
    EXPECT_EQ(test::await(vault->read(other)), QStringLiteral("12|x"));
    // Removes the second entry so it does not stay in the private keyring for later tests.
    test::await(vault->remove(other));
}

TEST_F(SecretServiceVaultTest, TokenStoreSurvivesANewStoreObject)
{
    const QString target = QStringLiteral("Corvane/sign-in (restart.test)");
    {
        // The inner scope destroys this store and its vault first, so the later read can only find
        // the token in the keyring.
        CredentialManagerTokenStore store(channel.make(), target);
        test::await(store.write(QStringLiteral("21|kept")));
    }
    CredentialManagerTokenStore again(channel.make(), target);
    EXPECT_EQ(test::await(again.read()), QStringLiteral("21|kept"));
    test::await(again.remove());
    EXPECT_FALSE(test::await(again.read()));
}

// A Secret Service of the test's own whose first answer takes 1.5 s
// (secret_service_test.sh starts it on a bus of its own).
class SlowKeyringTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("CORVANE_SLOW_SECRET_SERVICE_TEST"))
            GTEST_SKIP() << "needs the slow Secret Service of secret_service_test.sh";
    }
};

TEST_F(SlowKeyringTest, TheUiLoopKeepsTurningWhileTheKeyringAnswers)
{
    ChannelledVault channel;
    auto vault = channel.make();
    int ticks = 0;
    // A 20 ms timer counts the event loop's turns while the read waits on the keyring.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    // Starts non-empty so the later EXPECT_FALSE proves the read assigned none.
    std::optional<QString> value = QStringLiteral("unset");
    auto read = [&]() -> QCoro::Task<> {
        value = co_await vault->read(QStringLiteral("Corvane/sign-in (slow.test)"));
        done = true;
    };
    // The coroutine suspends on the keyring's answer and returns at once; `task` keeps it alive
    // while waitUntil processes events for up to 30 s.
    auto task = read();
    // The read has not finished inside the call: the UI loop goes on meanwhile.
    EXPECT_FALSE(done);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(30)));
    // Nothing was stored under this target, so the read finishes with none.
    EXPECT_FALSE(value);
    // The keyring's delay really was waited out, with the loop turning throughout.
    EXPECT_GE(clock.elapsed(), 1400);
    // 20 ticks of 20 ms take 400 ms, a fraction of the wait, yet the count shows the loop kept
    // turning rather than blocking.
    EXPECT_GE(ticks, 20);
}

} // namespace
