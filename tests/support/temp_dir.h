#pragma once

#include <QString>
#include <QTemporaryDir>

namespace corvane::test {

// A temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace corvane::test
