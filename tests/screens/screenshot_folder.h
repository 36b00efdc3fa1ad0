#pragma once

// Where the screenshot tests put their pictures: $CORVANE_SCREENSHOT_DIR when
// set (see scripts/screenshots), else a temporary folder.

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvane::test {

class ScreenshotFolder {
public:
    ScreenshotFolder()
    {
        const QByteArray chosen = qgetenv("CORVANE_SCREENSHOT_DIR");
        m_path = chosen.isEmpty() ? m_temp.path() : QString::fromLocal8Bit(chosen);
        QDir().mkpath(m_path);
    }

    // Saves the widget's picture as <name>.png and checks it is not blank: it
    // holds the given colour somewhere.
    void save(QWidget *widget, const QString &name, QColor expected) const
    {
        QCoreApplication::processEvents();
        save(widget->grab().toImage(), name, expected);
    }

    void save(const QImage &image, const QString &name, QColor expected) const
    {
        const QString file = QDir(m_path).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(file)) << file.toStdString();
        bool found = false;
        for (int y = 0; y < image.height() && !found; y += 2) {
            for (int x = 0; x < image.width() && !found; x += 2)
                found = QColor(image.pixel(x, y)) == expected;
        }
        EXPECT_TRUE(found) << name.toStdString() << " shows no " << expected.name().toStdString();
    }

private:
    QTemporaryDir m_temp;
    QString m_path;
};

} // namespace corvane::test
