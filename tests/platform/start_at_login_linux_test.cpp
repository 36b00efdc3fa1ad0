/*
 * Tests the Linux start-at-login backend, which writes, reads and removes a desktop entry under
 * the autostart folder of the configuration home. ConfigHome points XDG_CONFIG_HOME and HOME into
 * a temporary folder for each case, so the real user's files are never touched, and it gives read
 * and write access to the raw entry text. execLine pulls the Exec value out of that text. The
 * tests cover Exec quoting, switching the entry on and off, the folder chosen when XDG_CONFIG_HOME
 * is empty or relative, how existing files are judged, and failures thrown as std::runtime_error.
 */
#include "platform/start_at_login.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using namespace corvane;

namespace {

// Points XDG_CONFIG_HOME (or HOME) at a folder of the test's own for its lifetime.
class ConfigHome {
public:
    // The old values are read in the initializer list, before the body overwrites both variables.
    ConfigHome() : m_oldConfig(qgetenv("XDG_CONFIG_HOME")), m_oldHome(qgetenv("HOME"))
    {
        setenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.file(QStringLiteral("config"))).constData(), 1);
        setenv("HOME", QFile::encodeName(m_dir.file(QStringLiteral("home"))).constData(), 1);
    }
    ~ConfigHome()
    {
        setenv("XDG_CONFIG_HOME", m_oldConfig.constData(), 1);
        setenv("HOME", m_oldHome.constData(), 1);
    }
    // Where the entry is expected while XDG_CONFIG_HOME points at the test's config folder, as the
    // constructor sets it.
    QString entry() const { return m_dir.file(QStringLiteral("config/autostart/Corvane.desktop")); }
    QString path(const QString &name) const { return m_dir.file(name); }

    // A file that cannot be opened reads as an empty string, so a missing entry and an empty one
    // look alike here.
    static QString read(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }
    // Parent folders are made first; a failed open ends only this helper, through ASSERT.
    static void write(const QString &file, const QString &text)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

private:
    test::TempDir m_dir;
    QByteArray m_oldConfig;
    QByteArray m_oldHome;
};

// Returns everything after the first line starting with "Exec=", untrimmed, or an empty string.
// For example, the line Exec="/a b" gives "/a b" with its quotes.
QString execLine(const QString &entryText)
{
    for (const QString &line : entryText.split(u'\n'))
        if (line.startsWith(QStringLiteral("Exec=")))
            return line.mid(5);
    return {};
}

} // namespace

TEST(StartAtLogin, WritesTheProgramQuotedByDesktopEntryRules)
{
    struct Case {
        const char *executable;
        const char *exec; // the Exec value as it must stand in the file
    };
    // Expected values follow the desktop entry quoting rules: the path is double-quoted and '%' is
    // doubled. Quote, backtick, dollar and backslash get a backslash, and the general string
    // escaping of the file then doubles every backslash. So a single " in the path becomes \\" in
    // the file, and a single backslash becomes four.
    const Case cases[] = {
        {"/opt/Corvane/Corvane", R"("/opt/Corvane/Corvane")"},
        {"/home/ann lee/100% sure/Corvane", R"("/home/ann lee/100%% sure/Corvane")"},
        {"/tmp/a\"b/c`d/$HOME/Corvane", R"("/tmp/a\\"b/c\\`d/\\$HOME/Corvane")"},
        {"/tmp/back\\slash/Corvane", R"("/tmp/back\\\\slash/Corvane")"},
        {"/tmp/%f and %%/Corvane", R"("/tmp/%%f and %%%%/Corvane")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.executable);
        ConfigHome home;
        auto entry = systemStartAtLogin(QStringLiteral("Corvane"), QString::fromUtf8(c.executable));
        // Each case has a fresh home, so no entry exists yet.
        EXPECT_FALSE(entry->isEnabled());
        entry->setEnabled(true);
        const QString text = ConfigHome::read(home.entry());
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
        for (const char *line : {"Type=Application", "Name=Corvane", "X-GNOME-Autostart-enabled=true"})
            EXPECT_TRUE(text.split(u'\n').contains(QString::fromLatin1(line))) << line;
        EXPECT_EQ(execLine(text), QString::fromUtf8(c.exec));
        EXPECT_TRUE(entry->isEnabled());
        // Another program's path does not count as this one's entry.
        EXPECT_FALSE(systemStartAtLogin(QStringLiteral("Corvane"), QStringLiteral("/opt/Corvane/Other"))->isEnabled());
    }
}

TEST(StartAtLogin, TogglesTheEntryInTheUsersAutostartFolder)
{
    ConfigHome home;
    auto entry = systemStartAtLogin(QStringLiteral("Corvane"), QStringLiteral("/opt/Corvane/Corvane"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        entry->setEnabled(true);
        EXPECT_TRUE(QFile::exists(home.entry()));
        EXPECT_TRUE(entry->isEnabled());
        entry->setEnabled(false);
        EXPECT_FALSE(QFile::exists(home.entry()));
        EXPECT_FALSE(entry->isEnabled());
    }
    entry->setEnabled(false); // nothing there: nothing to do

    // Without XDG_CONFIG_HOME, or with a relative one, the folder is ~/.config/autostart.
    for (const char *config : {"", "relative/config"}) {
        SCOPED_TRACE(config);
        // An empty value is still a set variable, not an unset one; both it and a relative path
        // must fall back to HOME.
        setenv("XDG_CONFIG_HOME", config, 1);
        entry->setEnabled(true);
        EXPECT_TRUE(QFile::exists(home.path(QStringLiteral("home/.config/autostart/Corvane.desktop"))));
        // Nothing may land under the XDG folder set by the constructor, now that the variable has
        // changed.
        EXPECT_FALSE(QFile::exists(home.entry()));
        EXPECT_TRUE(entry->isEnabled());
        entry->setEnabled(false);
    }
}

TEST(StartAtLogin, ReadsAnExistingEntry)
{
    struct Case {
        const char *what;
        const char *executable;
        const char *text;
        bool enabled;
    };
    // Each text is written as is. The cases show that only an Exec in a [Desktop Entry] group
    // counts, that arguments after the program and spaces around '=' are accepted, that a quoted
    // path is unescaped before it is compared, and that Hidden=true or
    // X-GNOME-Autostart-enabled=false read as off.
    const Case cases[] = {
        {"unquoted", "/opt/Corvane/Corvane", "[Desktop Entry]\nType=Application\nExec=/opt/Corvane/Corvane\n", true},
        {"quoted", "/opt/Corvane/Corvane", "[Desktop Entry]\nExec=\"/opt/Corvane/Corvane\"\n", true},
        {"with arguments", "/opt/Corvane/Corvane", "[Desktop Entry]\nExec=/opt/Corvane/Corvane --hidden %U\n", true},
        {"spaces around the sign", "/opt/Corvane/Corvane", "[Desktop Entry]\nExec = \"/opt/Corvane/Corvane\"\n", true},
        {"quoted with spaces", "/home/ann lee/Corvane", "[Desktop Entry]\nExec=\"/home/ann lee/Corvane\"\n", true},
        {"quoted with an escaped percent", "/srv/100%/Corvane", "[Desktop Entry]\nExec=\"/srv/100%%/Corvane\"\n", true},
        {"another group first", "/opt/Corvane/Corvane",
         "# comment\n[Desktop Entry]\nName=Corvane\n[Desktop Action x]\nExec=/bin/true\n[Desktop Entry]\n"
         "Exec=/opt/Corvane/Corvane\n",
         true},
        // An unquoted path with a space starts "/home/ann", not this program.
        {"unquoted with spaces", "/home/ann lee/Corvane", "[Desktop Entry]\nExec=/home/ann lee/Corvane\n", false},
        {"another program", "/opt/Corvane/Corvane", "[Desktop Entry]\nExec=/opt/Other/Corvane\n", false},
        {"a longer name", "/opt/Corvane/Corvane", "[Desktop Entry]\nExec=/opt/Corvane/Corvane2\n", false},
        {"hidden", "/opt/Corvane/Corvane", "[Desktop Entry]\nExec=/opt/Corvane/Corvane\nHidden=true\n", false},
        {"switched off", "/opt/Corvane/Corvane",
         "[Desktop Entry]\nExec=/opt/Corvane/Corvane\nX-GNOME-Autostart-enabled=false\n", false},
        {"only in an action", "/opt/Corvane/Corvane", "[Desktop Action x]\nExec=/opt/Corvane/Corvane\n", false},
        {"open quote", "/opt/Corvane/Corvane", "[Desktop Entry]\nExec=\"/opt/Corvane/Corvane\n", false},
        {"no Exec", "/opt/Corvane/Corvane", "[Desktop Entry]\nType=Application\n", false},
        {"empty file", "/opt/Corvane/Corvane", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ConfigHome home;
        ConfigHome::write(home.entry(), QString::fromUtf8(c.text));
        auto entry = systemStartAtLogin(QStringLiteral("Corvane"), QString::fromUtf8(c.executable));
        EXPECT_EQ(entry->isEnabled(), c.enabled);
        // Switching on an entry read as off writes a sound one.
        entry->setEnabled(true);
        EXPECT_TRUE(entry->isEnabled());
    }
}

TEST(StartAtLogin, FailuresAreThrown)
{
    ConfigHome home;
    auto entry = systemStartAtLogin(QStringLiteral("Corvane"), QStringLiteral("/opt/Corvane/Corvane"));
    // The entry's name taken by a folder with something in it.
    ASSERT_TRUE(QDir().mkpath(home.entry() + QStringLiteral("/inside")));
    // A folder with content at the entry's path can neither be read nor removed as a file, so all
    // three calls must throw.
    EXPECT_THROW(entry->isEnabled(), std::runtime_error);
    EXPECT_THROW(entry->setEnabled(true), std::runtime_error);
    EXPECT_THROW(entry->setEnabled(false), std::runtime_error);
    // The autostart folder's name taken by a file.
    ASSERT_TRUE(QDir(home.path(QStringLiteral("config/autostart"))).removeRecursively());
    ConfigHome::write(home.path(QStringLiteral("config/autostart")), QStringLiteral("x"));
    EXPECT_THROW(entry->setEnabled(true), std::runtime_error);
}
