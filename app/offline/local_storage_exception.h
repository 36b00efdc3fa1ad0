#pragma once

#include "api/api_exception.h"
#include "offline/connection.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// A failure of the offline database, told to the user in their own terms.
// It is an ApiException (status 0, code "local_storage") so that every place
// that shows an action's failure shows this one too; the database's jobs
// turn each DatabaseError into one.
class LocalStorageException : public ApiException {
public:
    // `detail` is the system's own text, for the log.
    LocalStorageException(StorageFault fault, QString message, QString detail);

    // The failure of the database file at `path`; `waiting` counts the changes
    // that have not synced as far as the file could still be read (none: they
    // could not be counted). Of a damaged file it is told as a floor only.
    static LocalStorageException fromDatabase(const DatabaseError &error, const QString &path,
                                              std::optional<std::int64_t> waiting = std::nullopt);
    // The data folder cannot be made.
    static LocalStorageException folderNotCreated(const QString &folder);

    static const QString kCode;

    StorageFault fault() const { return m_fault; }
    const QString &detail() const { return m_detail; }

    // "LocalStorageException: <detail>".
    QString toString() const override;

private:
    // The text the user sees for the fault of the database file at `path`.
    static QString messageFor(StorageFault fault, const QString &path, std::optional<std::int64_t> waiting);

    StorageFault m_fault;
    QString m_detail;
};

} // namespace corvane
