#pragma once

#include "platform/preferences.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// A token still to be revoked on the service: its id and the lower-case hex
// SHA-256 of its secret part. The secret itself is never kept.
struct PendingRevocation {
    std::int64_t id = 0;
    QString hash;

    // None unless the token is "<decimal id>|<secret>" with at least one
    // character before the first "|".
    static std::optional<PendingRevocation> fromToken(const QString &token);
    // {"id", "hash"}.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const PendingRevocation &, const PendingRevocation &) = default;
};

// The persisted queue of pending revocations: JSON text of a list of
// {"id", "hash"} in queue order under one preference key, removed when empty.
// Every operation loads the stored list afresh.
class PendingRevocations {
public:
    PendingRevocations(std::shared_ptr<Preferences> preferences, QString key);

    const QString &key() const { return m_key; }

    // Absent or unreadable text gives an empty list.
    QCoro::Task<std::vector<PendingRevocation>> load();
    // Drops entries with the same id and appends the new one.
    QCoro::Task<> add(PendingRevocation revocation);
    QCoro::Task<> remove(std::int64_t id);

private:
    QCoro::Task<> save(std::vector<PendingRevocation> list);

    std::shared_ptr<Preferences> m_preferences;
    QString m_key;
};

} // namespace corvane
