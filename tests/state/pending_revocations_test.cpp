/*
 * Tests PendingRevocation, which turns a token into an id and a SHA-256 hash, and
 * PendingRevocations, a list of such entries stored as one JSON string under a preferences key.
 * The queue tests read the raw preference text, so order and formatting are checked along with the
 * contents.
 */
#include "state/pending_revocations.h"

#include "support/coro.h"
#include "token_hash.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::sha256Hex;

namespace {

TEST(PendingRevocation, FromTokenTakesIdAndHashesTheSecretAfterTheFirstBar)
{
    // Only the first bar splits: the secret keeps its later bar and is hashed as UTF-8 bytes, so
    // the accented character matters.
    const auto r = PendingRevocation::fromToken(QStringLiteral("42|s3cr\u00e9t|tail"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, 42);
    EXPECT_EQ(r->hash, sha256Hex(QStringLiteral("s3cr\u00e9t|tail").toUtf8()));
    // The known digest of "abc", lower-case hex.
    EXPECT_EQ(PendingRevocation::fromToken(QStringLiteral("7|abc"))->hash,
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(PendingRevocation, FromTokenRejectsTokensWithoutADecimalIdPart)
{
    // The id part must be plain digits; an empty part, letters, a trailing letter, a sign or a
    // leading space all give nothing.
    for (const char *token : {"|abc", "word|abc", "abc", "", "12a|x", "-3|x", " 3|x", "+3|x"})
        EXPECT_FALSE(PendingRevocation::fromToken(QString::fromUtf8(token))) << token;
}

TEST(PendingRevocation, ToJsonKeepsKeyOrder)
{
    EXPECT_EQ((PendingRevocation{5, QStringLiteral("ab")}.toJson().dump()), R"({"id":5,"hash":"ab"})");
}

class PendingRevocationsTest : public testing::Test {
protected:
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    PendingRevocations queue{prefs, QStringLiteral("auth.pendingRevocations (host)")};

    std::optional<QString> stored() const
    {
        const auto it = prefs->values().find(queue.key());
        if (it == prefs->values().end())
            return std::nullopt;
        return std::get<QString>(it->second);
    }
};

TEST_F(PendingRevocationsTest, AddReplacesTheSameIdAndMovesItToTheEnd)
{
    test::await(queue.add({1, QStringLiteral("a")}));
    test::await(queue.add({2, QStringLiteral("b")}));
    // Adding id 1 again replaces its hash and moves it behind id 2.
    test::await(queue.add({1, QStringLiteral("c")}));
    EXPECT_EQ(stored(), QStringLiteral(R"([{"id":2,"hash":"b"},{"id":1,"hash":"c"}])"));
    const auto list = test::await(queue.load());
    EXPECT_EQ(list, (std::vector<PendingRevocation>{{2, QStringLiteral("b")}, {1, QStringLiteral("c")}}));
}

TEST_F(PendingRevocationsTest, RemovingTheLastEntryRemovesTheKey)
{
    test::await(queue.add({1, QStringLiteral("a")}));
    test::await(queue.add({2, QStringLiteral("b")}));
    test::await(queue.remove(1));
    EXPECT_EQ(stored(), QStringLiteral(R"([{"id":2,"hash":"b"}])"));
    // Removing the last entry deletes the key instead of leaving an empty list.
    test::await(queue.remove(2));
    EXPECT_FALSE(stored());
    // Removing from an empty queue is harmless.
    test::await(queue.remove(2));
    EXPECT_TRUE(test::await(queue.load()).empty());
}

TEST_F(PendingRevocationsTest, UnreadableTextLoadsAsEmpty)
{
    for (const char *text :
         {"not json", "{}", R"([{"id":"1","hash":"a"}])", R"([{"id":1.0,"hash":"a"}])", R"([{"id":1}])", R"([1])"}) {
        prefs->put(queue.key(), QString::fromUtf8(text));
        EXPECT_TRUE(test::await(queue.load()).empty()) << text;
    }
}

} // namespace
