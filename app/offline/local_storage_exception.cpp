/*
 * Turns failures of the offline database into messages a user can act on. fromDatabase sends the
 * DatabaseError's fault through messageFor to pick the text, which names the file or its folder,
 * and keeps the error's own text as the detail for the log. folderNotCreated does the same when
 * the data folder cannot be made. Each exception is built with status 0 and kCode, so it travels
 * as an ApiException. For a damaged file, waitingInFile adds a line about the unsynced changes
 * that would be left behind when the file is moved aside.
 */
#include "offline/local_storage_exception.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace corvane {

const QString LocalStorageException::kCode = QStringLiteral("local_storage");

// Status 0 marks a failure that never reached the service. The message is what the user sees; the
// detail only reaches toString.
LocalStorageException::LocalStorageException(StorageFault fault, QString message, QString detail)
    : ApiException(0, std::move(message), kCode), m_fault(fault), m_detail(std::move(detail))
{
}

LocalStorageException LocalStorageException::fromDatabase(const DatabaseError &error, const QString &path,
                                                          std::optional<std::int64_t> waiting)
{
    // The error's own text, decoded as UTF-8, is kept only as the detail for the log, never as the
    // user's message.
    const QString detail = QString::fromUtf8(error.what());
    return LocalStorageException(error.fault(), messageFor(error.fault(), path, waiting), detail);
}

LocalStorageException LocalStorageException::folderNotCreated(const QString &folder)
{
    // Native separators show the path as the system writes it, with backslashes on Windows.
    const QString shown = QDir::toNativeSeparators(folder);
    // This is filed as cannotOpen, so code that switches on fault() treats it like a data file
    // that cannot be opened.
    return LocalStorageException(StorageFault::cannotOpen,
                                 QStringLiteral("Corvane can't create its data folder, ") + shown +
                                     QStringLiteral(". Make sure no file has taken its name and the folder above it "
                                                    "can be written to."),
                                 QStringLiteral("cannot create the folder ") + shown);
}

namespace {

// What moving a damaged file aside costs: the changes in it that have not
// synced. The count was read from the damaged file, so it is no more than a
// floor: none counted is no sign that none are there.
QString waitingInFile(std::optional<std::int64_t> waiting)
{
    // An absent, zero or negative count gets the hedged sentence, because the count is only a
    // floor. For example, 3 gives " At least 3 changes that haven't synced are in that file…".
    if (!waiting || *waiting <= 0)
        return QStringLiteral(" Changes that haven't synced may be in that file; they won't sync once it's moved.");
    if (*waiting == 1)
        return QStringLiteral(" At least 1 change that hasn't synced is in that file and won't sync once it's moved.");
    return QStringLiteral(" At least ") + QString::number(*waiting) +
           QStringLiteral(" changes that haven't synced are in that file and won't sync once it's moved.");
}

} // namespace

QString LocalStorageException::messageFor(StorageFault fault, const QString &path, std::optional<std::int64_t> waiting)
{
    const QString file = QDir::toNativeSeparators(path);
    // The readOnly text names this folder, the absolute parent of the file, because the fix lies
    // there rather than in the file.
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    switch (fault) {
    case StorageFault::full:
        return QStringLiteral("The disk is full, so Corvane couldn't save this on your computer. Free up some disk "
                              "space and try again.");
    case StorageFault::readOnly:
        return QStringLiteral("Corvane can't write to its data folder, ") + folder +
               QStringLiteral(". Make sure the folder can be written to.");
    case StorageFault::cannotOpen:
        return QStringLiteral("Corvane can't open its data file, ") + file +
               QStringLiteral(". Make sure it's a file in a folder Corvane can write to.");
    case StorageFault::damaged:
        return QStringLiteral("Corvane's data on this computer is damaged and can't be read: ") + file +
               QStringLiteral(". To download your workspaces again, quit Corvane and move that file aside.") +
               waitingInFile(waiting);
    case StorageFault::io:
        return QStringLiteral("The disk failed while Corvane was reading or writing its data. Try again; if it keeps "
                              "happening, check the disk.");
    // Neither `other` nor any value outside the listed cases returns inside the switch, so both
    // fall through to the general message below.
    case StorageFault::other:
        break;
    }
    return QStringLiteral("Corvane couldn't read or save its data on this computer. Try again; if it keeps "
                          "happening, restart Corvane.");
}

QString LocalStorageException::toString() const
{
    // This uses the detail, not the user's message, so the log keeps the system's wording.
    return QStringLiteral("LocalStorageException: ") + m_detail;
}

} // namespace corvane
