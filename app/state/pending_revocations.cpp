/*
 * Derives revocation entries from tokens and keeps them as a JSON list under one preference key.
 * add and remove each load the whole list, edit it and save it back. Saving an empty list removes
 * the key instead of writing [].
 */
#include "state/pending_revocations.h"

#include "utils/json_read.h"

#include <QCryptographicHash>

#include <algorithm>

namespace corvane {

namespace {

bool isDecimal(QStringView text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

std::optional<PendingRevocation> PendingRevocation::fromToken(const QString &token)
{
    const qsizetype bar = token.indexOf(u'|');
    // Rejects both a token with no '|' (index -1) and one starting with '|'. Example: "12|abc"
    // gives id 12 and the hash of "abc".
    if (bar < 1)
        return std::nullopt;
    const QStringView idPart = QStringView(token).left(bar);
    // Only ASCII digits pass, so "+12" or " 12" are rejected. toLongLong then rejects a value too
    // large for 64 bits.
    if (!isDecimal(idPart))
        return std::nullopt;
    bool ok = false;
    const qlonglong id = idPart.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // The secret is everything after the first '|'. It may itself contain '|' or be empty.
    const QByteArray secret = token.mid(bar + 1).toUtf8();
    // toHex gives lower-case hex, which is the form stored in hash.
    const QByteArray digest = QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex();
    return PendingRevocation{std::int64_t(id), QString::fromLatin1(digest)};
}

nlohmann::ordered_json PendingRevocation::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id;
    json["hash"] = hash.toStdString();
    return json;
}

PendingRevocations::PendingRevocations(std::shared_ptr<Preferences> preferences, QString key)
    : m_preferences(std::move(preferences)), m_key(std::move(key))
{
}

QCoro::Task<std::vector<PendingRevocation>> PendingRevocations::load()
{
    auto reading = m_preferences->getString(m_key);
    const std::optional<QString> text = co_await reading;
    std::vector<PendingRevocation> list;
    if (!text)
        co_return list;
    const auto json = parseJsonOrNone(text->toStdString());
    if (!json || !json->is_array())
        co_return list;
    // One malformed item empties the whole list; items are never skipped one by one.
    for (const auto &item : *json) {
        if (!item.is_object())
            co_return std::vector<PendingRevocation>{};
        const auto *id = member(item, "id");
        const auto *hash = member(item, "hash");
        if (!id || !id->is_number_integer() || !hash || !hash->is_string())
            co_return std::vector<PendingRevocation>{};
        list.push_back({id->get<std::int64_t>(), QString::fromStdString(hash->get<std::string>())});
    }
    co_return list;
}

QCoro::Task<> PendingRevocations::add(PendingRevocation revocation)
{
    auto loading = load();
    auto list = co_await loading;
    // An entry with the same id is replaced and moves to the end of the queue.
    std::erase_if(list, [&](const PendingRevocation &r) { return r.id == revocation.id; });
    list.push_back(std::move(revocation));
    auto saving = save(std::move(list));
    co_await saving;
}

QCoro::Task<> PendingRevocations::remove(std::int64_t id)
{
    auto loading = load();
    auto list = co_await loading;
    std::erase_if(list, [&](const PendingRevocation &r) { return r.id == id; });
    auto saving = save(std::move(list));
    co_await saving;
}

QCoro::Task<> PendingRevocations::save(std::vector<PendingRevocation> list)
{
    if (list.empty()) {
        auto removing = m_preferences->remove(m_key);
        co_await removing;
        co_return;
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const auto &r : list)
        json.push_back(r.toJson());
    auto writing = m_preferences->setString(m_key, QString::fromStdString(json.dump()));
    co_await writing;
}

} // namespace corvane
