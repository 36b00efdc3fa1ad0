/*
 * In-memory CredentialVault keyed by target that counts every read, write and remove. failWrites
 * makes write throw CredentialVaultError without storing anything.
 */
#pragma once

#include "state/token_store.h"

#include <QMap>

#include <optional>

namespace corvane::test {

// A credential vault in memory that counts its calls and can be made to fail.
class FakeCredentialVault : public CredentialVault {
public:
    QCoro::Task<std::optional<QString>> read(QString target) override
    {
        ++reads;
        const auto it = items.find(target);
        if (it == items.end())
            co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<> write(QString target, QString token) override
    {
        // Counted before the failure check, so a refused write still shows in writes.
        ++writes;
        if (failWrites)
            throw CredentialVaultError("vault write refused", 5);
        items[target] = token;
        co_return;
    }
    QCoro::Task<> remove(QString target) override
    {
        ++removes;
        // Removing a missing target is allowed and still counted.
        items.remove(target);
        co_return;
    }

    QMap<QString, QString> items;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;
    int removes = 0;
};

} // namespace corvane::test
