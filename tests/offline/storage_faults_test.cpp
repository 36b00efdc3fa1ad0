// The database's failures reach its callers as LocalStorageExceptions that
// tell the user what happened. Each fault is made for real: a cut file, a
// file that is not a database, a full disk, a folder that cannot be written,
// a folder where the file should be.
#include "db_fixture.h"
#include "offline/local_storage_exception.h"
#include "offline/tables.h"
#include "support/storage_faults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// A user's database with a few hundred entries (well over 64 KiB), closed.
void writeEntries(const QString &path)
{
    LocalDatabase db(path.toStdString());
    test::await(db.transaction([](Connection &c) {
        for (int i = 0; i < 400; ++i) {
            auto values = LocalEntriesCompanion::insert("e" + std::to_string(i), 1, 9, -1 - i, "p1", 1000 + i, 2000);
            values.description = OptText("Design review of the landing page, part " + std::to_string(i));
            Entries::insert(c, values);
        }
    }));
}

std::int64_t countEntries(Connection &c)
{
    std::int64_t n = 0;
    for (const EntryRow &row : Entries::select(c, "1"))
        n += row.description ? 1 : 0;
    return n;
}

void writeOneMore(Connection &c)
{
    c.transaction([&] {
        auto values = LocalEntriesCompanion::insert("late", 1, 9, -1000, "p1", 5000, 6000);
        values.description = OptText(std::string(64 * 1024, 'x'));
        Entries::insert(c, values);
    });
}

struct Made {
    // The database file.
    QString path{};
    // Keeps the fault in place until the case has run.
    std::shared_ptr<void> holder{};
    // Where this machine cannot make the fault, why.
    std::string cannot{};
    // Made without a mount: the page limit of the connection stands for the full disk.
    bool pageLimit = false;
};

struct FaultCase {
    const char *name;
    std::function<Made(const QString &folder)> make;
    // The job that meets the fault: reading every entry, or writing one more.
    bool writes;
    StorageFault fault;
    // What the user's text names: the file, its folder, or neither.
    enum { file, folder, neither } names;
    const char *says;
};

TEST(StorageFaults, EachFaultIsToldInTheUsersTermsWithWhatToDo)
{
    const FaultCase cases[] = {
        {"a file cut to 64 KiB",
         [](const QString &folder) {
             const QString path = QDir(folder).filePath(QStringLiteral("user.sqlite"));
             writeEntries(path);
             truncateTo64KiB(path);
             return Made{.path = path};
         },
         false, StorageFault::damaged, FaultCase::file, "is damaged and can't be read"},
        {"a file whose first page was overwritten",
         [](const QString &folder) {
             const QString path = QDir(folder).filePath(QStringLiteral("user.sqlite"));
             writeEntries(path);
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::ReadWrite));
             file.write(QByteArray(4096, '\x5a'));
             return Made{.path = path};
         },
         false, StorageFault::damaged, FaultCase::file, "is damaged and can't be read"},
        {"a full disk",
         [](const QString &folder) {
             const QString disk = QDir(folder).filePath(QStringLiteral("disk"));
             QDir().mkpath(disk);
             auto small = std::make_shared<SmallDisk>(disk, 1024 * 1024);
             if (!small->mounted()) {
                 // Without root: the same SQLITE_FULL from the connection's page limit.
                 const QString path = QDir(folder).filePath(QStringLiteral("user.sqlite"));
                 writeEntries(path);
                 return Made{.path = path, .pageLimit = true};
             }
             const QString path = QDir(disk).filePath(QStringLiteral("user.sqlite"));
             writeEntries(path);
             small->fill();
             return Made{.path = path, .holder = small};
         },
         true, StorageFault::full, FaultCase::neither, "The disk is full"},
        {"a folder this process may not write to",
         [](const QString &folder) {
             const QString data = QDir(folder).filePath(QStringLiteral("offline"));
             QDir().mkpath(data);
             const QString path = QDir(data).filePath(QStringLiteral("user.sqlite"));
             writeEntries(path);
             auto locked = std::make_shared<ReadOnlyFolder>(data);
             return Made{.path = path, .holder = locked, .cannot = locked->made() ? std::string() : locked->whyNot()};
         },
         false, StorageFault::readOnly, FaultCase::folder, "can't write to its data folder"},
        {"a folder where the file should be",
         [](const QString &folder) {
             const QString path = QDir(folder).filePath(QStringLiteral("user.sqlite"));
             QDir().mkpath(path);
             return Made{.path = path};
         },
         false, StorageFault::cannotOpen, FaultCase::file, "can't open its data file"},
    };
    for (const FaultCase &each : cases) {
        SCOPED_TRACE(each.name);
        TempDir dir;
        const Made made = each.make(dir.path());
        if (!made.cannot.empty()) {
            ADD_FAILURE() << "this machine cannot make the fault: " << made.cannot;
            continue;
        }
        LocalDatabase db(made.path.toStdString());
        const bool pageLimit = made.pageLimit;
        try {
            if (each.writes) {
                test::await(db.run([pageLimit](Connection &c) {
                    if (pageLimit)
                        c.scalar("PRAGMA max_page_count = " + std::to_string(*c.scalar("PRAGMA page_count")));
                    writeOneMore(c);
                }));
            } else {
                test::await(db.run(&countEntries));
            }
            ADD_FAILURE() << "no failure";
        } catch (const LocalStorageException &e) {
            EXPECT_EQ(e.fault(), each.fault) << e.toString().toStdString();
            EXPECT_EQ(e.code(), LocalStorageException::kCode);
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(each.says))) << e.message().toStdString();
            QString named;
            if (each.names == FaultCase::file)
                named = QDir::toNativeSeparators(made.path);
            else if (each.names == FaultCase::folder)
                named = QDir::toNativeSeparators(QFileInfo(made.path).absolutePath());
            EXPECT_TRUE(e.message().contains(named)) << e.message().toStdString();
            // SQLite's own words stay for the log.
            EXPECT_FALSE(e.detail().isEmpty());
        }
    }
}

} // namespace
