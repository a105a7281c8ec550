#pragma once
// Environment-style folder names, folders of the plug-in process and fresh
// message ids. All of these run on the GUI thread.

#include <QString>

namespace KxShared {

// The folder or environment value for `name`. "APPDIR" (any letter case) is
// the folder of the running program; "QOSPLUGINDIR", "DLNAPLUGINDIR",
// "TESTPLUGINDIR" and "PLUGINDIR" (any letter case) are the plug-ins folder,
// which is the program's folder as well. Every other name is read from the
// process environment under exactly that name; an unset variable gives "".
QString getenv(const QString& name);

// `text` with every %NAME% and $NAME reference (a name starts with an ASCII
// letter and goes on with letters, digits or underscores) replaced by
// getenv(NAME).
QString expandEnv(const QString& text);

// The folder of the running program.
QString getPluginsDir();

// "/Library/Application Support/<organisation>/Ravost Dockhub/plug-ins";
// also written to the debug output.
QString getPlugInDir();

// The folder for data shared by the plug-in's helpers: a private folder
// (mode 0700) of this process inside the system temporary folder, made on
// first use and removed when the process ends. Empty when it cannot be made.
QString getCommonDataDir();

// getCommonDataDir() + "/<organisation>/<application>", made with all
// missing parents on first use; empty when it can be neither found nor made.
QString getDownloadDir();

// A new random UUID as 36 lower-case characters without braces.
QString getNewUuid();

// This platform has no system error texts: always "", `code` is unchanged.
QString getLastWin32ErrorMsg(int* code);

}  // namespace KxShared
