// Retrying and discarding refused changes.
#include "offline/local_store.h"

#include "utils/json_read.h"

#include <algorithm>

namespace corvane {

// An unknown seq does nothing. Otherwise the op returns to pending with zero attempts and its
// error code, message and detail cleared, in a single UPDATE.
void LocalStore::retry(Connection &db, std::int64_t seq, bool allowOverlap) const
{
    const auto row = m_outbox.op(db, seq);
    if (!row)
        return;
    Json payload = parseJson(row->payload);
    // Passing false does not remove an "overlap" key added by an earlier retry.
    if (allowOverlap)
        payload["overlap"] = "allow";
    db.execute("UPDATE outbox SET payload = ?, status = 'pending', code = NULL, message = NULL, detail = NULL, "
               "attempts = 0 WHERE seq = ?",
               dumpJson(payload), seq);
}

void LocalStore::markDependants(Connection &db, const std::string &uuid, const std::string &kind,
                                const std::string &name) const
{
    // For example, kind "project" and name "Acme" give: The project "Acme" wasn't created. Choose
    // another project for this entry.
    const std::string message = "The " + kind + " \"" + name + "\" wasn't created. Choose another " + kind +
                                " for this entry.";
    std::vector<std::int64_t> seqs;
    {
        // Matches any op whose raw payload text contains the uuid anywhere. The seqs are
        // collected, and the query is closed, before any op is marked.
        Query q(db, "SELECT seq FROM outbox WHERE instr(payload, ?) > 0");
        q.bindAll(uuid);
        while (q.next())
            seqs.push_back(q.integer(0));
    }
    for (const auto seq : seqs)
        m_outbox.markAttention(db, seq, "dependency", message);
}

void LocalStore::discard(Connection &db, std::int64_t workspaceId, std::int64_t seq) const
{
    // The whole discard runs in one transaction. The op is removed first, and then its local
    // effect is undone according to its kind and action.
    db.transaction([&] {
        const auto row = m_outbox.op(db, seq);
        if (!row)
            return;
        m_outbox.removeOp(db, seq);
        const Json payload = parseJson(row->payload);
        // The name is empty when the payload has no string "name". It is used only in the message
        // for dependent ops.
        std::string name;
        if (payload.is_object()) {
            const auto n = payload.find("name");
            if (n != payload.end() && n->is_string())
                name = n->get<std::string>();
        }

        const auto kind = recordKindOf(row->type);
        if (kind == RecordKind::timeEntry) {
            const auto entry = Entries::selectOne(db, "uuid = ?", row->uuid);
            // An entry is reverted only once no other ops remain for it. An entry that never
            // reached the server is deleted; otherwise it is restored from the last server copy.
            if (entry && !m_outbox.hasOps(db, row->uuid)) {
                if (!entry->serverJson)
                    db.execute("DELETE FROM local_entries WHERE uuid = ?", row->uuid);
                else
                    m_serverChanges.putServerEntry(db, workspaceId, parseJson(*entry->serverJson), true);
            }
            return;
        }
        if (row->action == "complete" || row->action == "reopen") {
            const auto project = Projects::selectOne(db, "uuid = ?", row->uuid);
            if (project) {
                Json json = parseJson(project->json);
                // Discarding "complete" restores active status and clears completed_at. Discarding
                // "reopen" sets the status back to completed without touching completed_at.
                if (row->action == "complete") {
                    json["status"] = "active";
                    json["completed_at"] = nullptr;
                } else {
                    json["status"] = "completed";
                }
                LocalProjectsCompanion values;
                values.json = dumpJson(json);
                Projects::update(db, values, "uuid = ?", row->uuid);
            }
            return;
        }
        if (kind == RecordKind::project) {
            // A project no entry uses is deleted, but only if it never got a server id. A used
            // project is kept so entries still resolve, and is renamed and completed instead. For
            // example, "Acme" becomes "Acme (not created)".
            const bool used =
                db.scalar("SELECT 1 FROM local_entries WHERE project_uuid = ? LIMIT 1", row->uuid).has_value();
            if (!used) {
                db.execute("DELETE FROM local_projects WHERE uuid = ? AND server_id IS NULL", row->uuid);
            } else if (const auto project = Projects::selectOne(db, "uuid = ?", row->uuid)) {
                Json json = parseJson(project->json);
                const auto old = json.find("name");
                const std::string oldName = old != json.end() && old->is_string() ? old->get<std::string>() : "";
                json["name"] = oldName + " (not created)";
                json["status"] = "completed";
                LocalProjectsCompanion values;
                values.json = dumpJson(json);
                Projects::update(db, values, "uuid = ?", row->uuid);
            }
            markDependants(db, row->uuid, "project", name);
        } else if (kind == RecordKind::task) {
            // Task and tag rows are deleted only when they have no server id.
            db.execute("DELETE FROM local_tasks WHERE uuid = ? AND server_id IS NULL", row->uuid);
            markDependants(db, row->uuid, "task", name);
        } else if (kind == RecordKind::tag) {
            db.execute("DELETE FROM local_tags WHERE uuid = ? AND server_id IS NULL", row->uuid);
            // The tag is first removed from the entries' tags. Then every queued payload that
            // mentions it is rewritten.
            m_serverChanges.rewriteEntryTags(db, row->uuid, std::nullopt);
            std::vector<std::pair<std::int64_t, std::string>> rewritten;
            {
                Query q(db, "SELECT seq, payload FROM outbox WHERE instr(payload, ?) > 0");
                q.bindAll(row->uuid);
                while (q.next()) {
                    Json changed = parseJson(q.text(1));
                    std::vector<std::string> kept;
                    // Keeps the other string tag uuids in their first-seen order and drops
                    // repeats. A matched payload with no tag_uuids array ends up with an empty
                    // one.
                    if (const auto tags = changed.find("tag_uuids"); tags != changed.end() && tags->is_array())
                        for (const auto &t : *tags)
                            if (t.is_string() && t != row->uuid &&
                                std::find(kept.begin(), kept.end(), t.get<std::string>()) == kept.end())
                                kept.push_back(t.get<std::string>());
                    changed["tag_uuids"] = kept;
                    rewritten.emplace_back(q.integer(0), dumpJson(changed));
                }
            }
            // The rewritten payloads are written only after the reading query has finished.
            for (const auto &[changedSeq, text] : rewritten)
                db.execute("UPDATE outbox SET payload = ? WHERE seq = ?", text, changedSeq);
        }
    });
}

QCoro::Task<> LocalStore::retry(std::int64_t seq, bool allowOverlap)
{
    // Runs retry on m_database with copies of the arguments.
    return m_database.run([=, this](Connection &c) { retry(c, seq, allowOverlap); });
}

QCoro::Task<> LocalStore::discard(std::int64_t workspaceId, std::int64_t seq)
{
    // Runs discard on m_database with copies of the arguments.
    return m_database.run([=, this](Connection &c) { discard(c, workspaceId, seq); });
}

} // namespace corvane
