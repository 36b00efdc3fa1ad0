#pragma once

#include "state/token_store.h"

#include <QMap>

#include <optional>

namespace corvane::test {

// A credential vault in memory that counts its calls and can be made to fail.
class FakeCredentialVault : public CredentialVault {
public:
    std::optional<QString> read(const QString &target) override
    {
        ++reads;
        const auto it = items.find(target);
        if (it == items.end())
            return std::nullopt;
        return *it;
    }
    void write(const QString &target, const QString &token) override
    {
        ++writes;
        if (failWrites)
            throw CredentialVaultError("vault write refused", 5);
        items[target] = token;
    }
    void remove(const QString &target) override
    {
        ++removes;
        items.remove(target);
    }

    QMap<QString, QString> items;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;
    int removes = 0;
};

} // namespace corvane::test
