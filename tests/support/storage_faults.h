#pragma once

// Real storage faults for the tests of the offline data: a small disk that
// fills up, a folder this process cannot write to, a damaged database file.
// Nothing is faked: SQLite meets each fault through the file system.

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace corvane::test {

// A tmpfs of `bytes` mounted over `folder` (which must exist) for the object's
// life. Mounting needs root (CI runs as root); elsewhere mounted() is false.
class SmallDisk {
public:
    SmallDisk(const QString &folder, std::size_t bytes) : m_folder(folder)
    {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        m_mounted = ::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, options.c_str()) == 0;
        if (!m_mounted)
            m_why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk()
    {
        // Detached, not unmounted: files still open on it close later.
        if (m_mounted)
            ::umount2(m_folder.toLocal8Bit().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    const std::string &whyNot() const { return m_why; }

    // Writes a file until the disk has no room left.
    void fill() const
    {
        QFile filler(QDir(m_folder).filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // The last block may have gone in part: fill the rest byte by byte.
        while (filler.write("x", 1) == 1 && filler.flush()) {
        }
    }

    // Removes what fill() wrote.
    void free() const { QFile::remove(QDir(m_folder).filePath(QStringLiteral("filler"))); }

private:
    QString m_folder;
    bool m_mounted = false;
    std::string m_why;
};

// Makes a folder one that this process cannot add files to, for the object's
// life. Root ignores permission bits, so as root the folder is made immutable
// (no entry can be added or removed, even by root); otherwise its write bits
// are taken away.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &folder) : m_path(folder.toLocal8Bit().constData())
    {
        if (::geteuid() == 0) {
            m_immutable = setImmutable(true);
            if (!m_immutable)
                m_why = std::string("cannot make the folder immutable: ") + std::strerror(errno);
        } else {
            struct stat info {};
            m_changedMode = ::stat(m_path.c_str(), &info) == 0 && ::chmod(m_path.c_str(), 0555) == 0;
            m_mode = info.st_mode & 07777;
            if (!m_changedMode)
                m_why = std::string("cannot take the folder's write bits: ") + std::strerror(errno);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_immutable)
            setImmutable(false);
        if (m_changedMode)
            ::chmod(m_path.c_str(), m_mode);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool made() const { return m_immutable || m_changedMode; }
    const std::string &whyNot() const { return m_why; }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return done;
    }

    std::string m_path;
    bool m_immutable = false;
    bool m_changedMode = false;
    mode_t m_mode = 0;
    std::string m_why;
};

// Cuts the file to its first 64 KiB, as a disk that lost the rest would.
inline void truncateTo64KiB(const QString &path)
{
    ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), 65536), 0) << std::strerror(errno);
}

// Overwrites everything after the first 64 KiB with zeros, keeping the size:
// the file still opens, but the pages written later are gone.
inline void zeroAfter64KiB(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << file.errorString().toStdString();
    ASSERT_GT(file.size(), 65536);
    ASSERT_TRUE(file.seek(65536));
    ASSERT_EQ(file.write(QByteArray(int(file.size() - 65536), '\0')), file.size() - 65536);
}

// Writes bytes that make no sense to SQLite over the file from `from` on
// (`length` bytes of it, or all the rest), keeping its size: a disk that
// returns garbage for those blocks.
inline void writeGarbageOver(const QString &path, qint64 from = 0, qint64 length = -1)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << file.errorString().toStdString();
    ASSERT_GT(file.size(), from);
    if (length < 0 || from + length > file.size())
        length = file.size() - from;
    QByteArray garbage(int(length), '\0');
    // A fixed sequence, so a failure repeats.
    quint32 state = 0x2545F491;
    for (char &byte : garbage) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    ASSERT_TRUE(file.seek(from));
    ASSERT_EQ(file.write(garbage), garbage.size());
}

// The bytes of the file from `from` on, `length` of them: a block as it is
// now, to be written back over itself later as a disk that lost the writes
// in between would return it.
inline QByteArray bytesAt(const QString &path, qint64 from, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return {};
    return file.read(length);
}

inline void writeBytesAt(const QString &path, qint64 from, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << file.errorString().toStdString();
    ASSERT_GE(file.size(), from + bytes.size());
    ASSERT_TRUE(file.seek(from));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace corvane::test
