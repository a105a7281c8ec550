#pragma once
// Starting an installed application by its identifier through its
// freedesktop desktop entry (<identifier>.desktop in the applications folders
// of the XDG data folders).

#include <QString>
#include <QStringList>

namespace desktoplaunch {

// The keys of an entry's [Desktop Entry] group that starting it needs, with
// the general escapes (\s \n \t \r \\) already resolved.
struct DesktopEntry {
    QString path;  // the file it was read from
    QString type;
    QString name;
    QString icon;
    QString exec;
    QString tryExec;
    QString workingDir;  // the Path key
    bool hidden = false;
};

// Reads the [Desktop Entry] group of `path`. False when the file cannot be
// read or has no such group.
bool readDesktopEntry(const QString& path, DesktopEntry& entry);

// The applications folders in the order they are searched:
// $XDG_DATA_HOME/applications (default ~/.local/share), then
// <dir>/applications for each dir of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share).
QStringList applicationFolders();

// The path of <id>.desktop in the first applications folder that holds it;
// "" when there is none or the id is not a plain file name.
QString findDesktopEntry(const QString& id);

// Splits the entry's Exec value into the program and its arguments: blanks
// separate arguments, double quotes group them (with \" \` \$ \\ inside),
// field codes are expanded for a start without files (%f %F %u %U and the
// deprecated codes vanish, %i gives --icon and the icon, %c the name, %k the
// entry's path, %% a percent sign). False on an unknown field code or an
// unclosed quote.
bool execArguments(const DesktopEntry& entry, QStringList& argv);

// Starts the application with identifier `id` detached from this process and
// without a shell. True when it was started; false when no usable entry
// exists (missing, hidden, not an application, its TryExec program absent,
// malformed Exec) or the program could not be started.
bool launchApplication(const QString& id);

}  // namespace desktoplaunch
