/*
 * Default change read: ignores the token and returns getTimeEntries' whole list in `all`.
 */
#include "api/workspace_api.h"

namespace corvane {

QCoro::Task<EntryListUpdate> WorkspaceApi::getTimeEntryChanges(std::int64_t workspaceId, std::optional<std::uint64_t>)
{
    auto fetching = getTimeEntries(workspaceId);
    EntryListUpdate update;
    update.all = co_await std::move(fetching);
    co_return update;
}

} // namespace corvane
