/*
 * Turns playlist operations into short AppleScripts, runs each in a child process and judges the
 * outcome by the exit code or, for the existence check, by what the script prints. Values reach a
 * script as set lines at its top, made by valueLine(), so the lines below them are constant text.
 * The name of the current playlist is the only state kept here: create() and open() set it,
 * close() clears it, and addTrack() and rename() refuse to run without it. A script blocks the
 * calling thread until it ends; only the existence check has a time limit.
 */
#include "daemon/PlaylistGeneratorForiTunesOnMac.h"

#include "Shared/globalsettings.h"
#include "platform/StartingLimits.h"

#include <QDebug>
#include <QProcess>

namespace OVD {

const GlobalSettingsItem OSASCRIPT_PROGRAM(QStringLiteral("OsascriptProgram"), "osascript");

namespace {

// The scripts find the daemon's own playlists through this folder name, so changing it would put
// those already in iTunes out of reach of remove() and rename().
const QString kFolderName = QStringLiteral("Ravost Nuvomix");
constexpr int kExistWaitMs = 1000;

QStringList arguments(const QStringList& lines) {
    QStringList args;
    for (const QString& line : lines) args << QStringLiteral("-e") << line;
    return args;
}

// The set line has to come first, because the lines after it use ravostFolderName.
QStringList withFolderName(QStringList lines) {
    lines.prepend(PlaylistGeneratorForiTunesOnMac::valueLine(QStringLiteral("ravostFolderName"), kFolderName));
    return lines;
}

// Starts the program with the lines; it gets the open-file limit the daemon
// was started with, not the daemon's raised one.
void start(QProcess& process, const QStringList& lines) {
    // Only standard error goes to the daemon's own; standard output stays in the pipe, where
    // exist() reads the answer.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setChildProcessModifier(platform::restoreStartingOpenFileLimit);
    process.start(GlobalSettings::value(OSASCRIPT_PROGRAM), arguments(lines), QIODevice::ReadOnly);
}

// Runs the program to its end and logs its exit code under `caller`; true on exit code 0.
bool runToEnd(const char* caller, const QStringList& lines) {
    QProcess process;
    start(process, lines);
    // Stays -1 when the program can't be started or ends by a crash, so both count as failure.
    int code = -1;
    if (process.waitForStarted(-1) && process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit)
        code = process.exitCode();
    qWarning() << caller << "osascript returned" << code;
    return code == 0;
}

}  // namespace

// Builds the literal in one pass over the value, so a backslash added as an escape is not escaped
// again. The value a"b gives "a\"b" and C:\x gives "C:\\x". The variable name goes in as it is and
// has to be a plain AppleScript identifier.
QString PlaylistGeneratorForiTunesOnMac::valueLine(const QString& variable, const QString& value) {
    QString literal;
    literal.reserve(value.size() + 2);
    literal += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            literal += QLatin1Char('\\');
            literal += c;
        } else if (c == QLatin1Char('\n')) {
            literal += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\r')) {
            literal += QStringLiteral("\\r");
        } else if (c == QChar(QChar::LineSeparator) || c == QChar(QChar::ParagraphSeparator)) {
            // The Unicode line and paragraph separators become an ordinary line feed, so here the
            // value in the script differs from the one passed in.
            literal += QStringLiteral("\\n");
        } else {
            literal += c;
        }
    }
    literal += QLatin1Char('"');
    return QStringLiteral("set ") + variable + QStringLiteral(" to ") + literal;
}

// A user playlist that already has this name is left as it is, tracks included, and becomes the
// current one. The name is stored only after the script has succeeded; after a failure the earlier
// current name stays in force.
bool PlaylistGeneratorForiTunesOnMac::create(const QString& name) {
    if (name.isEmpty()) {
        qWarning() << "create"
                   << "Can't create playlist with empty name";
        return false;
    }
    const QStringList lines = withFolderName({
        valueLine(QStringLiteral("playlistName"), name),
        QStringLiteral("tell application \"iTunes\""),
        QStringLiteral("  if not (exists folder playlist ravostFolderName) then"),
        QStringLiteral("    set ravostFolder to (make new folder playlist)"),
        QStringLiteral("    set name of ravostFolder to ravostFolderName"),
        QStringLiteral("  else"),
        QStringLiteral("    set ravostFolder to (folder playlist ravostFolderName)"),
        QStringLiteral("  end if"),
        QStringLiteral("  if not (exists user playlist playlistName) then"),
        QStringLiteral("    set pl to (make new user playlist in ravostFolder)"),
        QStringLiteral("    set name of pl to playlistName"),
        QStringLiteral("  end if"),
        QStringLiteral("end tell"),
    });
    if (!runToEnd("create", lines)) return false;
    m_currentName = name;
    return true;
}

bool PlaylistGeneratorForiTunesOnMac::open(const QString& name) {
    if (name.isEmpty()) {
        qWarning() << "open"
                   << "Can't open playlist with empty name";
        return false;
    }
    // The time limits of exist() apply here too, so a slow iTunes makes open() fail even for a
    // playlist that is there.
    if (!exist(name)) {
        qWarning() << "open"
                   << "Can't open playlist" << name << ", the playlist with this name does not exist";
        return false;
    }
    m_currentName = name;
    return true;
}

void PlaylistGeneratorForiTunesOnMac::close() { m_currentName.clear(); }

// osascript prints the script's last result, which is yes only when both the folder and a user
// playlist of that name are found; any other output, or none, means false.
bool PlaylistGeneratorForiTunesOnMac::exist(const QString& name) const {
    if (name.isEmpty()) {
        qWarning() << "exist"
                   << "Playlist name is unexpectadly empty";
        return false;
    }
    const QStringList lines = withFolderName({
        valueLine(QStringLiteral("playlistName"), name),
        QStringLiteral("tell application \"iTunes\""),
        QStringLiteral("  if exists folder playlist ravostFolderName then"),
        QStringLiteral("    if exists user playlist playlistName then"),
        QStringLiteral("      yes"),
        QStringLiteral("    end if"),
        QStringLiteral("  end if"),
        QStringLiteral("end tell"),
    });
    QProcess process;
    start(process, lines);
    // Start and end each get up to 1000 ms, so the two waits together take about two seconds at
    // most.
    if (!process.waitForStarted(kExistWaitMs)) return false;
    if (!process.waitForFinished(kExistWaitMs)) {
        // Still running (iTunes starting, say): counts as "no".
        process.kill();
        process.waitForFinished(-1);
        return false;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed() == QLatin1String("yes");
}

void PlaylistGeneratorForiTunesOnMac::remove(const QString& name) const {
    if (name.isEmpty()) {
        qWarning() << "remove"
                   << "Playlist name is unexpectedly empty";
        return;
    }
    // The parent check keeps a playlist of the same name outside the daemon's folder from being
    // deleted.
    runToEnd("remove", withFolderName({
                           valueLine(QStringLiteral("playlistName"), name),
                           QStringLiteral("tell application \"iTunes\""),
                           QStringLiteral("  if exists folder playlist ravostFolderName then"),
                           QStringLiteral("    set ravostFolder to (folder playlist ravostFolderName)"),
                           QStringLiteral("    if exists user playlist playlistName then"),
                           QStringLiteral("      set pl to user playlist playlistName"),
                           QStringLiteral("      if parent of pl is equal to ravostFolder then"),
                           QStringLiteral("        delete pl"),
                           QStringLiteral("      end if"),
                           QStringLiteral("    end if"),
                           QStringLiteral("  end if"),
                           QStringLiteral("end tell"),
                       }));
}

void PlaylistGeneratorForiTunesOnMac::deletePlaylistsOlderThanDays(int) const {}

bool PlaylistGeneratorForiTunesOnMac::rename(const QString& newName) {
    if (m_currentName.isEmpty()) {
        qWarning() << "rename"
                   << "Can't rename unopened playlist";
        return false;
    }
    // Only a playlist directly inside the daemon's folder is renamed. When there is none, the
    // script still ends normally and the result is true.
    return runToEnd("rename", withFolderName({
                                  valueLine(QStringLiteral("currentName"), m_currentName),
                                  valueLine(QStringLiteral("newName"), newName),
                                  QStringLiteral("tell application \"iTunes\""),
                                  QStringLiteral("  if exists folder playlist ravostFolderName then"),
                                  QStringLiteral("    set ravostFolder to (folder playlist ravostFolderName)"),
                                  QStringLiteral("    if exists user playlist currentName then"),
                                  QStringLiteral("      set pl to user playlist currentName"),
                                  QStringLiteral("      if parent of pl is equal to ravostFolder then"),
                                  QStringLiteral("        set name of pl to newName"),
                                  QStringLiteral("      end if"),
                                  QStringLiteral("    end if"),
                                  QStringLiteral("  end if"),
                                  QStringLiteral("end tell"),
                              }));
}

bool PlaylistGeneratorForiTunesOnMac::addTrack(const QString& path) {
    if (m_currentName.isEmpty()) {
        qWarning() << "addTrack"
                   << "Can't add tracks to unopened playlist";
        return false;
    }
    // Tracks are found by their file: the text form of a location has colons, such as
    // Disk:Music:a.mp3, and POSIX path turns it into the slash form that the path argument must
    // have. The search stops at the first match, so one call adds at most one entry, and its time
    // grows with the library. A path that matches no track adds nothing and still gives true.
    return runToEnd("addTrack",
                    withFolderName({
                        valueLine(QStringLiteral("playlistName"), m_currentName),
                        valueLine(QStringLiteral("trackPath"), path),
                        QStringLiteral("tell application \"iTunes\""),
                        QStringLiteral("  if exists folder playlist ravostFolderName then"),
                        QStringLiteral("    if exists user playlist playlistName then"),
                        QStringLiteral("      repeat with t in (get every track in playlist \"Music\")"),
                        QStringLiteral("        if trackPath is equal to POSIX path of (location of t as string) then"),
                        QStringLiteral("          duplicate t to user playlist playlistName"),
                        QStringLiteral("          exit repeat"),
                        QStringLiteral("        end if"),
                        QStringLiteral("      end repeat"),
                        QStringLiteral("    end if"),
                        QStringLiteral("  end if"),
                        QStringLiteral("end tell"),
                    }));
}

// Searches the library as a whole, so it needs neither an open playlist nor the folder. The
// refresh command has iTunes read the track's information from its file again; the loop has no
// early exit, so each entry with this path is refreshed.
bool PlaylistGeneratorForiTunesOnMac::updateTrackFromFile(const QString& path) const {
    return runToEnd("updateTrackFromFile",
                    {
                        valueLine(QStringLiteral("lookingForPath"), path),
                        QStringLiteral("tell application \"iTunes\""),
                        QStringLiteral("  set ts to (every file track of playlist \"Music\")"),
                        QStringLiteral("  repeat with t in ts"),
                        QStringLiteral("    set trackPath to POSIX path of (location of t as string)"),
                        QStringLiteral("    if trackPath is equal to lookingForPath then"),
                        QStringLiteral("      refresh t"),
                        QStringLiteral("    end if"),
                        QStringLiteral("  end repeat"),
                        QStringLiteral("end tell"),
                    });
}

void PlaylistGeneratorForiTunesOnMac::activatePlaylist(const QString&) const {}

}  // namespace OVD
