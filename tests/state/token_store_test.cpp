#include "state/token_store.h"

#include "api/server_address.h"
#include "fake_vault.h"
#include "support/coro.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvane;

namespace {

TEST(TokenStore, MemoryStoreHoldsReplacesAndForgets)
{
    MemoryTokenStore store;
    EXPECT_FALSE(test::await(store.read()));
    test::await(store.write(QStringLiteral("1|a")));
    test::await(store.write(QStringLiteral("2|b")));
    EXPECT_EQ(test::await(store.read()), QStringLiteral("2|b"));
    // Reading twice gives the token both times.
    EXPECT_EQ(test::await(store.read()), QStringLiteral("2|b"));
    test::await(store.remove());
    test::await(store.remove());
    EXPECT_FALSE(test::await(store.read()));
}

TEST(TokenStore, CredentialStoreUsesItsOneTarget)
{
    auto vault = std::make_unique<test::FakeCredentialVault>();
    auto *fake = vault.get();
    fake->items[QStringLiteral("other")] = QStringLiteral("9|z");
    CredentialManagerTokenStore store(std::move(vault), QStringLiteral("Corvane/sign-in (h)"));
    EXPECT_FALSE(test::await(store.read()));
    test::await(store.write(QStringLiteral("3|c")));
    EXPECT_EQ(fake->items.value(QStringLiteral("Corvane/sign-in (h)")), QStringLiteral("3|c"));
    EXPECT_EQ(test::await(store.read()), QStringLiteral("3|c"));
    test::await(store.remove());
    test::await(store.remove());
    EXPECT_FALSE(fake->items.contains(QStringLiteral("Corvane/sign-in (h)")));
    EXPECT_EQ(fake->items.value(QStringLiteral("other")), QStringLiteral("9|z"));

    fake->failWrites = true;
    EXPECT_THROW(test::await(store.write(QStringLiteral("4|d"))), CredentialVaultError);
}

// Sets or clears an environment variable for one scope.
class EnvGuard {
public:
    EnvGuard(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = QByteArray(old);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvGuard()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    std::optional<QByteArray> old_;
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
        EnvGuard marker("CORVANE_TEST_RUN", nullptr);
        auto store = TokenStore::platformDefault();
        auto *credential = dynamic_cast<CredentialManagerTokenStore *>(store.get());
        ASSERT_NE(credential, nullptr);
        EXPECT_EQ(credential->target(), QStringLiteral("Corvane/sign-in") + serverSuffix());
        EXPECT_NE(dynamic_cast<SecretServiceVault *>(&credential->vault()), nullptr);
    }
}

// These run only inside the private Secret Service that secret_service_test.sh
// starts; the plain test run skips them.
class SecretServiceVaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("CORVANE_SECRET_SERVICE_TEST"))
            GTEST_SKIP() << "needs the private Secret Service of secret_service_test.sh";
    }
    SecretServiceVault vault;
};

TEST_F(SecretServiceVaultTest, WritesReadsReplacesAndDeletes)
{
    const QString target = QStringLiteral("Corvane/sign-in (vault.test)");
    const QString other = QStringLiteral("Corvane/sign-in (other.test)");
    EXPECT_FALSE(vault.read(target));
    vault.write(target, QStringLiteral("11|s\u00e9cret"));
    vault.write(other, QStringLiteral("12|x"));
    EXPECT_EQ(vault.read(target), QStringLiteral("11|s\u00e9cret"));
    // Other Secret Service clients find it by the target and user attributes.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("target"), target,
                                                 QStringLiteral("user"), QStringLiteral("Corvane")});
    ASSERT_TRUE(lookup.waitForFinished(10'000));
    EXPECT_EQ(QString::fromUtf8(lookup.readAllStandardOutput()), QStringLiteral("11|s\u00e9cret"));
    vault.write(target, QStringLiteral("13|new"));
    EXPECT_EQ(vault.read(target), QStringLiteral("13|new"));
    EXPECT_EQ(vault.read(other), QStringLiteral("12|x"));
    vault.remove(target);
    EXPECT_FALSE(vault.read(target));
    EXPECT_NO_THROW(vault.remove(target));
    EXPECT_EQ(vault.read(other), QStringLiteral("12|x"));
    vault.remove(other);
}

TEST_F(SecretServiceVaultTest, TokenStoreSurvivesANewStoreObject)
{
    const QString target = QStringLiteral("Corvane/sign-in (restart.test)");
    {
        CredentialManagerTokenStore store(std::make_unique<SecretServiceVault>(), target);
        test::await(store.write(QStringLiteral("21|kept")));
    }
    CredentialManagerTokenStore again(std::make_unique<SecretServiceVault>(), target);
    EXPECT_EQ(test::await(again.read()), QStringLiteral("21|kept"));
    test::await(again.remove());
    EXPECT_FALSE(test::await(again.read()));
}

} // namespace
