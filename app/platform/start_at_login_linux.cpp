// Start at login as an XDG autostart entry: <config home>/autostart/<name>.desktop.
#include "platform/start_at_login.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace corvane {

namespace {

// Errors carry the message as UTF-8 in std::runtime_error, the type the StartAtLogin interface
// declares.
std::runtime_error failure(const QString &what)
{
    return std::runtime_error(what.toStdString());
}

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is unset or not absolute.
QString autostartFolder()
{
    // A relative XDG_CONFIG_HOME is treated as unset, so the path is never taken relative to the
    // working directory.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/autostart");
}

// A value of the Desktop Entry "string" type: backslash and line breaks escaped.
QString escapeValue(const QString &text)
{
    // Only these four characters are escaped. Every other character, spaces included, is copied as
    // is, and unescapeValue reads it back unchanged.
    QString out;
    for (QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A lone trailing backslash has nothing to escape and is kept as written.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        // \s is read as a space even though escapeValue never writes it.
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else if (next == u'\\')
            out += u'\\';
        else
            out += QString(c) + next; // not a string escape: left to the Exec rules
    }
    return out;
}

// One Exec argument in double quotes, with " ` $ \ escaped and % doubled.
QString quoteExecArgument(const QString &argument)
{
    // Example: the path /opt/a$b becomes "/opt/a\$b". escapeValue then doubles that backslash in
    // the file, unescapeValue halves it on reading, and execProgram drops the one left, giving
    // /opt/a$b back.
    QString out = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        // Doubling % keeps a literal percent from being read as an Exec field code such as %f.
        // execProgram reads %% back as %.
        if (c == u'%')
            out += u'%';
        out += c;
    }
    out += u'"';
    return out;
}

// The first word of an Exec command line (already unescaped as a string):
// quoted or bare, with %% read as %. None when a quote is left open.
std::optional<QString> execProgram(const QString &command)
{
    QString word;
    bool quoted = false;
    bool started = false;
    // Leading blanks are skipped, and the first blank after the word ends it. A quote may open
    // mid-word, so ab"c d" gives abc d.
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < command.size() && QStringView(u"\"`$\\").contains(command[i + 1])) {
                word += command[++i];
            } else if (c == u'%' && i + 1 < command.size() && command[i + 1] == u'%') {
                word += command[++i];
            } else {
                word += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t') {
            if (started)
                break;
            continue;
        }
        started = true;
        if (c == u'"')
            quoted = true;
        else if (c == u'%' && i + 1 < command.size() && command[i + 1] == u'%')
            word += command[++i];
        else
            word += c;
    }
    // An unclosed quote makes the Exec value unreadable, and isEnabled then reports off.
    if (quoted)
        return std::nullopt;
    return word;
}

class XdgStartAtLogin : public StartAtLogin {
public:
    XdgStartAtLogin(QString entryName, QString executablePath)
        : m_entryName(std::move(entryName)), m_executablePath(std::move(executablePath))
    {
    }

    // Returns false when no entry file exists. Throws only when the file exists but cannot be
    // opened.
    bool isEnabled() override
    {
        const QString path = entryPath();
        QFile file(path);
        if (!file.exists())
            return false;
        if (!file.open(QIODevice::ReadOnly))
            throw failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        const QString text = QString::fromUtf8(file.readAll());

        bool inEntry = false;
        std::optional<QString> exec;
        bool hidden = false;
        bool disabled = false;
        // Only keys inside [Desktop Entry] count, and when a key repeats, the last one wins.
        for (const QString &raw : text.split(u'\n')) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            if (line.startsWith(u'[')) {
                inEntry = line == QStringLiteral("[Desktop Entry]");
                continue;
            }
            const qsizetype equals = line.indexOf(u'=');
            if (!inEntry || equals < 0)
                continue;
            const QString key = line.left(equals).trimmed();
            const QString value = unescapeValue(line.mid(equals + 1).trimmed());
            if (key == QStringLiteral("Exec"))
                exec = value;
            else if (key == QStringLiteral("Hidden"))
                hidden = value == QStringLiteral("true");
            else if (key == QStringLiteral("X-GNOME-Autostart-enabled"))
                disabled = value == QStringLiteral("false");
        }
        // Hidden=true or X-GNOME-Autostart-enabled=false mean the entry is switched off even
        // though the file is there.
        if (!exec || hidden || disabled)
            return false;
        const std::optional<QString> program = execProgram(*exec);
        // The entry counts as on only when its program equals our executable path once both are
        // cleaned of redundant separators and dot segments. An entry pointing at another program
        // reads as off.
        return program && !program->isEmpty() && QDir::cleanPath(*program) == QDir::cleanPath(m_executablePath);
    }

    void setEnabled(bool enabled) override
    {
        const QString path = entryPath();
        // Disabling when no entry file exists is not a failure.
        if (!enabled) {
            QFile file(path);
            if (file.exists() && !file.remove())
                throw failure(QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()));
            return;
        }
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(autostartFolder()))
            throw failure(QStringLiteral("cannot create %1").arg(autostartFolder()));
        // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
        // write leaves any earlier entry in place.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        // The path is quoted for Exec first and then escaped as a string value, the reverse of the
        // order isEnabled reads it back in.
        const QString exec = escapeValue(quoteExecArgument(m_executablePath));
        // The delay and the panel hints let the tray exist before the program asks for it.
        const QString entry = QStringLiteral("[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Name=%1\n"
                                             "Exec=%2\n"
                                             "Terminal=false\n"
                                             "X-GNOME-Autostart-enabled=true\n"
                                             "X-GNOME-Autostart-Delay=2\n"
                                             "X-KDE-autostart-after=panel\n"
                                             "X-LXQt-Need-Tray=true\n")
                                  .arg(escapeValue(m_entryName), exec);
        file.write(entry.toUtf8());
        if (!file.commit())
            throw failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }

private:
    // The entry name is used as the file name exactly as given.
    QString entryPath() const { return autostartFolder() + u'/' + m_entryName + QStringLiteral(".desktop"); }

    QString m_entryName;
    QString m_executablePath;
};

} // namespace

// Each call returns a new XdgStartAtLogin. It holds only the two strings and rereads the file on
// every isEnabled.
std::unique_ptr<StartAtLogin> systemStartAtLogin(QString entryName, QString executablePath)
{
    return std::make_unique<XdgStartAtLogin>(std::move(entryName), std::move(executablePath));
}

} // namespace corvane
