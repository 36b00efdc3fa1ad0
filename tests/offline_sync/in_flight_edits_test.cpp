// Local edits made while a push request is at the service: the pushed
// change's answer must neither undo the newer edit nor send anything twice.
#include "sync_fixture.h"

#include "utils/async.h"

#include <future>

namespace corvane::test {
namespace {

// Holds the first push request at the service until a local edit has run, so the push's answer
// lands on records changed after the push was sent.
class InFlightEdits : public SyncTest {
protected:
    // The service's id for the website project in the model.
    std::int64_t projectId() { return model.record(website)["id"]; }

    // The first push request waits at the service until `edit` has run on the
    // UI loop; then the model answers it as usual.
    void duringFirstPush(std::function<QCoro::Task<>()> edit)
    {
        // The handler blocks until the edit finishes, while the edit is queued to the
        // application's loop. This only returns because the handler is called off that loop; run
        // on it, the queued edit could never start.
        service.setHandler(kPush, [this, edit](const dev::LoggedRequest &logged, const std::vector<std::string> &) {
            // Only the first push is held; every later push is answered at once.
            if (logged.call == 1) {
                // The promise is shared, so it stays alive for both this handler and the spawned
                // coroutine that fulfils it.
                auto done = std::make_shared<std::promise<void>>();
                auto finished = done->get_future();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [edit, done] { spawn(runEdit(edit, done)); }, Qt::QueuedConnection);
                finished.wait();
            }
            // The model's answer is computed only after the local edit has been made.
            return modelAnswer(logged);
        });
    }

    // Awaits a task that yields a value and drops it, so a call such as updateEntry fits a
    // callback that must return QCoro::Task<>.
    template <typename T> static QCoro::Task<> ignoring(QCoro::Task<T> task) { co_await task; }

    static QCoro::Task<> runEdit(std::function<QCoro::Task<>()> edit, std::shared_ptr<std::promise<void>> done)
    {
        try {
            auto editing = edit();
            co_await editing;
        } catch (...) {
            ADD_FAILURE() << "the edit during the push failed";
        }
        // Reached whether or not the edit threw, so the held push is always released.
        done->set_value();
    }
};

TEST_F(InFlightEdits, TheNewerEditWinsAndIsSentOnce)
{
    download();
    // An entry created here is edited while its creation is being sent.
    const TimeEntry created = await(store->createEntry(ws, TimeEntryFields{}
                                                               .withDescription(QStringLiteral("One"))
                                                               .withStartedAt(Instant::fromMs(kT0 - 2 * kHour))
                                                               .withEndedAt(Instant::fromMs(kT0 - kHour))
                                                               .withProjectId(projectId())
                                                               .withOverlap(OverlapCheck::allow)));
    // The creation is the only queued change, so its row gives the entry's uuid.
    const std::string uuid = outbox()[0].uuid;
    duringFirstPush([this, created] {
        return ignoring(store->updateEntry(ws, created.id,
                                           TimeEntryFields{}
                                               .withDescription(QStringLiteral("Two"))
                                               .withStartedAt(created.startedAt)
                                               .withEndedAt(Instant::fromMs(kT0 - kHour + 60'000))
                                               .withProjectId(projectId())));
    });
    advance(1000);
    // This run pushes the creation, and "Two" is written while that push is held.
    sync();
    // The creation's answer gave the entry its server id but kept the edit.
    auto row = entryRow(uuid);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->serverId.has_value());
    // The creation's answer set the server id but did not overwrite the newer description.
    EXPECT_EQ(row->description, std::optional<std::string>("Two"));
    // The edit made during the push stays queued as one pending change, to go out on the next run.
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0].status, "pending");
    advance(1000);
    sync();
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(entryRow(uuid)->description, std::optional<std::string>("Two"));
    EXPECT_EQ(model.record(uuid)["description"], "Two");
    // One entry on the service shows that the creation was not sent a second time.
    EXPECT_EQ(model.entryCount(ws), 1);
    EXPECT_TRUE(notices.empty());
}

TEST_F(InFlightEdits, AnEntryDeletedWhileItsEditIsSentStaysDeleted)
{
    const auto seeded = model.seedEntries(ws, user, website, 1, kT0 - 5 * kHour);
    advance(1000);
    download();
    const std::int64_t id = model.record(seeded[0])["id"];
    await(store->updateEntry(ws, id,
                             TimeEntryFields{}
                                 .withDescription(QStringLiteral("Edit"))
                                 .withStartedAt(Instant::fromMs(kT0 - 5 * kHour))
                                 .withEndedAt(Instant::fromMs(kT0 - 4 * kHour))
                                 .withProjectId(projectId())));
    // The entry is deleted while its update is at the service.
    duringFirstPush([this, id] { return store->deleteEntry(ws, id); });
    advance(1000);
    sync();
    // The update's answer does not bring the deleted entry back.
    EXPECT_TRUE(await(store->entries(ws)).empty());
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0].action, "delete");
    advance(1000);
    sync();
    EXPECT_TRUE(outbox().empty());
    EXPECT_FALSE(entryRow(seeded[0]));
    // The queued delete reached the service on the second run.
    EXPECT_TRUE(model.isDeleted(seeded[0]));
}

TEST_F(InFlightEdits, RecordsMadeInAProjectWhileItIsMergedFollowTheMerge)
{
    download();
    // A local project with the same name as the service's website project, which the push merges
    // into it.
    const Project local = await(store->createProject(ws, std::nullopt, std::nullopt, QStringLiteral("website"),
                                                     ProjectRate{BillingType::nonBillable, 0, 7.5, std::nullopt}));
    duringFirstPush([this, local]() -> QCoro::Task<> {
        // The store pointer and ids are passed as parameters rather than captures: the lambda is a
        // temporary, and only the parameters are copied into the coroutine frame that outlives it.
        return [](LocalStore *s, std::int64_t workspace, std::int64_t projectId) -> QCoro::Task<> {
            auto creatingTask = s->createTask(workspace, projectId, QStringLiteral("Copy"));
            // The task is created first because the entry names its id.
            const Task task = co_await creatingTask;
            auto creatingEntry = s->createEntry(workspace, TimeEntryFields{}
                                                               .withDescription(QStringLiteral("Draft"))
                                                               .withStartedAt(Instant::fromMs(kT0 - 2 * kHour))
                                                               .withEndedAt(Instant::fromMs(kT0 - kHour))
                                                               .withProjectId(projectId)
                                                               .withTaskId(task.id)
                                                               .withOverlap(OverlapCheck::allow));
            co_await creatingEntry;
        }(store.get(), ws, local.id);
    });
    // This run pushes the project and merges it; the task and the entry are queued while that push
    // is held.
    sync();
    // The task and the entry were queued after the project was sent: their
    // changes now name the service's project.
    for (const auto &row : outbox())
        EXPECT_TRUE(LocalOutbox::dependenciesOf(row).count(website)) << row.payload;
    sync();
    EXPECT_TRUE(outbox().empty());
    const auto projects = await(store->projects(ws));
    // A single project on this computer shows that the local one was folded into the service's
    // one.
    ASSERT_EQ(projects.size(), 1u);
    const auto tasks = await(store->tasks(ws, projects[0].id));
    ASSERT_EQ(tasks.size(), 1u);
    const auto entries = await(store->entries(ws));
    ASSERT_EQ(entries.size(), 1u);
    // The entry and its task point at the surviving project and task, not at the merged local ids.
    EXPECT_EQ(entries[0].projectId, projects[0].id);
    ASSERT_TRUE(entries[0].task.has_value());
    EXPECT_EQ(entries[0].task->id, tasks[0].id);
    EXPECT_EQ(model.entryCount(ws), 1);
}

} // namespace
} // namespace corvane::test
