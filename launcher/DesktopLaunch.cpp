/*
 * Turns an application identifier into a running, detached process. launchApplication drives the
 * chain: findDesktopEntry picks a file from applicationFolders, readDesktopEntry parses it into a
 * DesktopEntry, and execArguments turns its Exec text into an argument list. Text is decoded in
 * three steps whose order matters: string escapes while reading, then quotes and blanks, and field
 * codes last, inside arguments that are already split. No state is kept between calls, and a
 * failed step ends the start with false.
 */
#include "launcher/DesktopLaunch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace desktoplaunch {

namespace {

// Resolves the escapes every desktop-entry string value may hold. Other
// backslash sequences stay as written (the Exec quoting rules use them).
QString unescapeValue(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash at the very end has no partner and is copied as it is.
        if (c != QLatin1Char('\\') || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw.at(i + 1);
        switch (next.unicode()) {
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case '\\':
                out += QLatin1Char('\\');
                break;
            default:
                // Both characters are kept, so a \" in an Exec value reaches execArguments intact.
                out += c;
                out += next;
                break;
        }
        // Steps over the second character of the pair. Otherwise \\s would give a backslash and
        // then be read again as \s; this way it gives a backslash and the letter s.
        ++i;
    }
    return out;
}

// Line ends count as blanks because unescapeValue can put them into a value from \n and \r.
bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Expands the field codes inside one argument; false on an unknown code.
bool expandFieldCodes(const QString& arg, const DesktopEntry& entry, QString& out) {
    out.clear();
    for (qsizetype i = 0; i < arg.size(); ++i) {
        const QChar c = arg.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // A percent sign with nothing behind it is malformed, just like an unknown code.
        if (i + 1 >= arg.size()) return false;
        // toLatin1 gives 0 for a character outside Latin-1, which lands in the default case and is
        // refused.
        const char code = arg.at(++i).toLatin1();
        switch (code) {
            case '%':
                out += QLatin1Char('%');
                break;
            case 'c':
                out += entry.name;
                break;
            case 'k':
                out += entry.path;
                break;
            // Inside a longer argument these codes simply disappear: --file=%f becomes --file=. An
            // argument that is exactly %f, %F, %u, %U or %i is handled by execArguments and does
            // not get here.
            case 'f':
            case 'F':
            case 'u':
            case 'U':
            case 'i':
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                break;
            default:
                return false;
        }
    }
    return true;
}

// A name with a slash is checked as a path, a bare name is searched for in the PATH folders.
bool programExists(const QString& program) {
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

}  // namespace

bool readDesktopEntry(const QString& path, DesktopEntry& entry) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // The reset comes after the open, so a file that cannot be opened leaves the caller's entry
    // unchanged, while a reused entry keeps no values from an earlier file.
    entry = DesktopEntry();
    entry.path = QFileInfo(path).absoluteFilePath();

    bool inGroup = false;
    bool sawGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches reading off again, so an Exec or Name in a later
            // group cannot overwrite the main one.
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" (-1) and lines with an empty key (0).
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        // Only the first "=" separates, so the value may contain more of them. Trimming comes
        // before unescaping so that a leading or trailing blank written as \s survives.
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        // Keys must match exactly: a translated key such as Name[de] matches nothing and is
        // ignored. When a key is repeated, the last one wins.
        if (key == QLatin1String("Type"))
            entry.type = value;
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("TryExec"))
            entry.tryExec = value;
        else if (key == QLatin1String("Path"))
            entry.workingDir = value;
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
    }
    return sawGroup;
}

QStringList applicationFolders() {
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home)) home = QDir::homePath() + QStringLiteral("/.local/share");
    folders << home + QStringLiteral("/applications");

    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isRelativePath(dir)) continue;  // relative entries are invalid and ignored
        folders << dir + QStringLiteral("/applications");
    }
    return folders;
}

QString findDesktopEntry(const QString& id) {
    // The id becomes part of a path below, and a slash would let it point outside the applications
    // folder.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id == QLatin1String(".") || id == QLatin1String(".."))
        return QString();
    for (const QString& folder : applicationFolders()) {
        const QString path = folder + QLatin1Char('/') + id + QStringLiteral(".desktop");
        // The first hit ends the search, so an entry in the user's folder shadows one of the same
        // name in a system folder. If that entry is hidden, the start fails instead of falling
        // back to the other.
        if (QFileInfo(path).isFile()) return path;
    }
    return QString();
}

bool execArguments(const DesktopEntry& entry, QStringList& argv) {
    argv.clear();
    const QString& exec = entry.exec;
    QStringList raw;
    QString current;
    // Tells an empty quoted argument from no argument at all. For example, prog "a b"c "" splits
    // into prog, then a bc, then an empty string.
    bool haveArg = false;
    bool inQuote = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuote) {
            if (c == QLatin1Char('"')) {
                inQuote = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                // Takes the escaped character directly, so an escaped quote does not close the
                // quoted part.
                current += exec.at(++i);
            } else {
                current += c;
            }
        } else if (isBlank(c)) {
            if (haveArg) raw << current;
            current.clear();
            haveArg = false;
        } else if (c == QLatin1Char('"')) {
            inQuote = true;
            haveArg = true;
        } else {
            current += c;
            haveArg = true;
        }
    }
    if (inQuote) return false;
    if (haveArg) raw << current;

    // Quotes are already gone here, so a quoted "%f" is dropped like a bare one.
    for (const QString& arg : raw) {
        // Codes that stand for whole arguments.
        if (arg == QLatin1String("%f") || arg == QLatin1String("%F") || arg == QLatin1String("%u") ||
            arg == QLatin1String("%U")) {
            continue;
        }
        if (arg == QLatin1String("%i")) {
            if (!entry.icon.isEmpty()) argv << QStringLiteral("--icon") << entry.icon;
            continue;
        }
        QString expanded;
        if (!expandFieldCodes(arg, entry, expanded)) {
            argv.clear();
            return false;
        }
        // The expanded text is not split again: a name with blanks inserted by %c stays within one
        // argument.
        argv << expanded;
    }
    return true;
}

bool launchApplication(const QString& id) {
    const QString path = findDesktopEntry(id);
    if (path.isEmpty()) return false;
    DesktopEntry entry;
    if (!readDesktopEntry(path, entry)) return false;
    if (entry.hidden || entry.type != QLatin1String("Application")) return false;
    if (!entry.tryExec.isEmpty() && !programExists(entry.tryExec)) return false;
    QStringList argv;
    // An empty Exec value splits successfully into nothing, so emptiness is checked separately;
    // takeFirst below needs at least one element.
    if (!execArguments(entry, argv) || argv.isEmpty()) return false;

    QProcess process;
    process.setProgram(argv.takeFirst());
    process.setArguments(argv);
    if (!entry.workingDir.isEmpty()) process.setWorkingDirectory(entry.workingDir);
    // The started program reads end of file at once instead of sharing this process's input.
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

}  // namespace desktoplaunch
