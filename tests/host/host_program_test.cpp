// The Corvane host program, started as a user would start it, with a probe in
// place of the application.
#include "desktop_session.h"

#include "support/coro.h"
#include "support/temp_dir.h"
#include "utils/qstring_print.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

class HostProgramTest : public test::DesktopSessionTest {
protected:
    void SetUp() override
    {
        test::DesktopSessionTest::SetUp();
        // The base fixture can skip the test or fail while setting up the session, and building
        // the installed tree then would only add noise.
        if (IsSkipped() || HasFailure())
            return;
        root = QDir(dir.path());
        // The installed tree: the program, its engine and data/app.so.
        ASSERT_TRUE(root.mkpath(QStringLiteral("install/data")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("elsewhere/data")));
        // The program, its engine and its data/app.so are copied together under install/, so the
        // only app.so beside the program is the one it is expected to load.
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_HOST), path("install/Corvane")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_ENGINE),
                                path("install/") + QFileInfo(QStringLiteral(CORVANE_ENGINE)).fileName()));
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_PROBE_OWN), path("install/data/app.so")));
        // The working directory holds a data/app.so of its own that must not load.
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_PROBE_PLANTED), path("elsewhere/data/app.so")));
    }

    QString path(const char *relative) const { return root.filePath(QString::fromUtf8(relative)); }

    // Starts the program from the other folder.
    void start(const QStringList &arguments, const QStringList &environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Forcing the X11 platform puts the window on the X server, where xdotool can find and
        // measure it.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("CORVANE_PROBE_OUT"), path("probe.txt"));
        env.insert(QStringLiteral("CORVANE_PROBE_CLOSE"), path("close"));
        for (const QString &pair : environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        program.setProcessEnvironment(env);
        // The working directory is elsewhere/, which holds the planted app.so that must never
        // load.
        program.setWorkingDirectory(path("elsewhere"));
        // The child's output goes straight to the test's own output, so nothing has to be read
        // from the process.
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(path("install/Corvane"), arguments);
        ASSERT_TRUE(program.waitForStarted(10'000));
    }

    // Exit code, or -1 when it did not end in time.
    int finish()
    {
        if (!program.waitForFinished(60'000)) {
            program.kill();
            // The wait after kill() lets the killed process be reaped before the exit code is
            // reported.
            program.waitForFinished();
            return -1;
        }
        // A crash or other abnormal end gives -2, kept apart from both a real exit code and the -1
        // timeout.
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    }

    QStringList probeLines() const
    {
        QFile file(path("probe.txt"));
        // A probe that never ran leaves no file, giving an empty list, so value(0) is an empty
        // string.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline, while a line such as "args
        // " is kept.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The mapped window titled exactly "Corvane", as the X server sees it.
    QMap<QString, int> windowGeometry()
    {
        QProcess xdotool;
        // --sync makes xdotool wait until a matching window exists; the anchored pattern excludes
        // titles that merely contain the name, and --shell prints KEY=value lines such as X=15.
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), QStringLiteral("^Corvane$"), QStringLiteral("getwindowgeometry"),
                       QStringLiteral("--shell")});
        QMap<QString, int> values;
        // On timeout the map stays empty, which the close test checks for.
        if (!xdotool.waitForFinished(30'000)) {
            xdotool.kill();
            xdotool.waitForFinished();
            return values;
        }
        // The multiline option lets ^ and $ match at each line of xdotool's output; non-numeric
        // lines are simply skipped.
        static const QRegularExpression line(QStringLiteral("^(\\w+)=(\\d+)$"), QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromUtf8(xdotool.readAllStandardOutput()));
        while (it.hasNext()) {
            const auto m = it.next();
            values[m.captured(1)] = m.captured(2).toInt();
        }
        return values;
    }

    // Written whole or not at all: the probe polls for the file and must
    // never read it empty.
    void requestClose(const QByteArray &how)
    {
        // QSaveFile writes to a temporary file and renames it on commit, which is how the close
        // file appears complete in one step.
        QSaveFile file(path("close"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(how);
        ASSERT_TRUE(file.commit());
    }

    test::TempDir dir;
    QDir root;
    QProcess program;
};

TEST_F(HostProgramTest, HandsOnTheWordsLoadsItsOwnDataAndPlacesItsWindowAtScale)
{
    // The second argument holds a space, so the probe's output shows whether it arrived as one
    // word.
    start({QStringLiteral("a"), QStringLiteral("b c")}, {QStringLiteral("QT_SCALE_FACTOR=1.5")});
    const QMap<QString, int> geometry = windowGeometry();
    // (10, 10) and 560 x 820 logical pixels on a 150 % screen.
    EXPECT_EQ(geometry.value(QStringLiteral("X"), -1), 15);
    EXPECT_EQ(geometry.value(QStringLiteral("Y"), -1), 15);
    EXPECT_EQ(geometry.value(QStringLiteral("WIDTH"), -1), 840);
    EXPECT_EQ(geometry.value(QStringLiteral("HEIGHT"), -1), 1230);
    requestClose("close");
    EXPECT_EQ(finish(), 0);
    // The probe joins the arguments with U+241F, so "a" and "b c" read as "a␟b c", with the space
    // kept inside the second word.
    EXPECT_EQ(probeLines(), (QStringList{QStringLiteral("kind own"), QStringLiteral("args a\u241Fb c")}));
}

TEST_F(HostProgramTest, EndsWithZeroAfterACloseOrTheApplicationsQuit)
{
    for (const char *how : {"close", "quit"}) {
        SCOPED_TRACE(how);
        // Both files are removed before each round: a leftover close file would close the new run
        // at once, and a leftover probe.txt would be read as this round's output.
        QFile::remove(path("close"));
        QFile::remove(path("probe.txt"));
        start({});
        // Waiting for the window makes sure the program is up before the close request is written.
        EXPECT_FALSE(windowGeometry().isEmpty());
        requestClose(how);
        EXPECT_EQ(finish(), 0);
        const QStringList lines = probeLines();
        EXPECT_EQ(lines.value(0), QStringLiteral("kind own"));
        // An empty argument list arrives as no words at all.
        EXPECT_EQ(lines.value(1), QStringLiteral("args "));
        if (QByteArray(how) == "quit") {
            EXPECT_EQ(lines.value(2), QStringLiteral("destroy 0")); // answered with a value
        }
    }
}

TEST_F(HostProgramTest, EndsWithOneWhenTheViewCannotBeMade)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QStringList environment;
        bool probeRan;
    };
    const QString app = path("install/data/app.so");
    // The cases depend on their order: the second removes app.so, so the third's QFile::copy,
    // which does not overwrite, can put the probe without an entry symbol in its place.
    const Case cases[] = {
        {"the application refuses its view", [] {}, {QStringLiteral("CORVANE_PROBE_REFUSE=1")}, true},
        {"no app.so beside the program", [&] { QFile::remove(app); }, {}, false},
        {"an app.so without the entry symbol",
         [&] { QFile::copy(QStringLiteral(CORVANE_PROBE_NO_ENTRY), app); },
         {},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("probe.txt"));
        // Changes made by arrange are not undone, so each later case starts from the tree the
        // earlier ones left.
        c.arrange();
        start({QStringLiteral("x")}, c.environment);
        EXPECT_EQ(finish(), 1);
        // The planted app.so of the working directory never ran.
        EXPECT_EQ(probeLines().value(0), c.probeRan ? QStringLiteral("kind own") : QString());
    }
}

} // namespace
