// Stand-in osascript. Takes "-e" line pairs only. The program must begin
// with value lines (set <variable> to "<literal>") and continue with one of
// the bodies the playlist writer sends; anything else is a syntax error
// (exit code 2), as a real runner would refuse a program a value broke.
//
// The library lives in the JSON file named by OSASCRIPT_STANDIN_LIBRARY:
//   {"music": [paths], "folders": [names],
//    "playlists": [{"name": text, "parent": folder name or "", "tracks": [paths]}],
//    "refreshed": [paths]}
// OSASCRIPT_STANDIN_DELAY_MS makes every run wait that long first.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <optional>

namespace {

// Main compares these bodies line by line with what follows the value lines, so each space of
// indentation counts. They are matched, never interpreted: the effect of each is written by hand
// in main(), and a change to a body here needs the matching change there.
const QStringList kCreate = {
    "tell application \"iTunes\"",
    "  if not (exists folder playlist ravostFolderName) then",
    "    set ravostFolder to (make new folder playlist)",
    "    set name of ravostFolder to ravostFolderName",
    "  else",
    "    set ravostFolder to (folder playlist ravostFolderName)",
    "  end if",
    "  if not (exists user playlist playlistName) then",
    "    set pl to (make new user playlist in ravostFolder)",
    "    set name of pl to playlistName",
    "  end if",
    "end tell",
};
// The one body that answers on stdout and leaves the library file alone. It does not ask for the
// playlist's parent, so a playlist of that name in another folder also counts.
const QStringList kExist = {
    "tell application \"iTunes\"",
    "  if exists folder playlist ravostFolderName then",
    "    if exists user playlist playlistName then",
    "      yes",
    "    end if",
    "  end if",
    "end tell",
};
// Unlike the existence check, this body compares the parent, so a playlist of the same name
// outside the folder survives.
const QStringList kRemove = {
    "tell application \"iTunes\"",
    "  if exists folder playlist ravostFolderName then",
    "    set ravostFolder to (folder playlist ravostFolderName)",
    "    if exists user playlist playlistName then",
    "      set pl to user playlist playlistName",
    "      if parent of pl is equal to ravostFolder then",
    "        delete pl",
    "      end if",
    "    end if",
    "  end if",
    "end tell",
};
const QStringList kRename = {
    "tell application \"iTunes\"",
    "  if exists folder playlist ravostFolderName then",
    "    set ravostFolder to (folder playlist ravostFolderName)",
    "    if exists user playlist currentName then",
    "      set pl to user playlist currentName",
    "      if parent of pl is equal to ravostFolder then",
    "        set name of pl to newName",
    "      end if",
    "    end if",
    "  end if",
    "end tell",
};
// The loop stops at the first matching track, so one run adds the path at most once, even if the
// music list holds it twice.
const QStringList kAddTrack = {
    "tell application \"iTunes\"",
    "  if exists folder playlist ravostFolderName then",
    "    if exists user playlist playlistName then",
    "      repeat with t in (get every track in playlist \"Music\")",
    "        if trackPath is equal to POSIX path of (location of t as string) then",
    "          duplicate t to user playlist playlistName",
    "          exit repeat",
    "        end if",
    "      end repeat",
    "    end if",
    "  end if",
    "end tell",
};
const QStringList kRefresh = {
    "tell application \"iTunes\"",
    "  set ts to (every file track of playlist \"Music\")",
    "  repeat with t in ts",
    "    set trackPath to POSIX path of (location of t as string)",
    "    if trackPath is equal to lookingForPath then",
    "      refresh t",
    "    end if",
    "  end repeat",
    "end tell",
};

// Returns the exit code so that main() can report and leave in one statement. The default 2 marks
// a refused program; 1 is passed for trouble with the library.
int fail(const char* why, int code = 2) {
    std::fprintf(stderr, "osascript: %s\n", why);
    return code;
}

// The value of a string literal that makes up the whole of `text`.
std::optional<QString> literal(const QString& text) {
    // The shortest literal is the two quotes of an empty string, so anything under two characters
    // is refused.
    if (text.size() < 2 || text.front() != '"') return std::nullopt;
    QString value;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '"') {
            // An unescaped quote has to be the last character. In "a" & "b" the second quote sits
            // at index 2 of 9 characters, so the expression is refused instead of being read as
            // the value a.
            if (i != text.size() - 1) return std::nullopt;  // text after the literal
            return value;
        }
        if (c == '\\') {
            // Steps onto the escaped character, so an escaped quote can't end the literal. A text
            // whose only closing quote is escaped runs out of the loop and counts as unterminated.
            if (++i >= text.size()) return std::nullopt;
            const QChar e = text[i];
            if (e == 'n')
                value += '\n';
            else if (e == 'r')
                value += '\r';
            else if (e == 't')
                value += '\t';
            else if (e == '\\' || e == '"')
                value += e;
            else
                return std::nullopt;
        } else if (c == '\n' || c == '\r') {
            return std::nullopt;  // a literal never spans lines here
        } else {
            value += c;
        }
    }
    return std::nullopt;  // unterminated
}

// A file that is missing, is not JSON or holds no object at the top gives an empty object, so the
// run goes on with an empty library.
QJsonObject loadLibrary(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool saveLibrary(const QString& path, const QJsonObject& library) {
    // QSaveFile writes to a temporary file and puts it in place on commit(), so the old library
    // stays whole if something fails. A failed write also makes commit() return false, which is
    // why write() is not checked on its own.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QJsonDocument(library).toJson());
    return file.commit();
}

bool contains(const QJsonArray& array, const QString& text) {
    for (const QJsonValue& value : array)
        if (value.toString() == text) return true;
    return false;
}

// Index of the first user playlist of that name, -1 when none.
int playlistIndex(const QJsonArray& playlists, const QString& name) {
    // Looks through the playlists of all folders. Callers that care about the folder compare the
    // parent of the result themselves.
    for (int i = 0; i < playlists.size(); ++i)
        if (playlists[i].toObject().value("name").toString() == name) return i;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() % 2 != 0) return fail("usage: osascript -e line [-e line ...]");
    QStringList lines;
    for (qsizetype i = 0; i < args.size(); i += 2) {
        if (args[i] != "-e") return fail("only -e lines are understood");
        // osascript joins the lines with line breaks: a break inside one is a new line.
        lines += args[i + 1].split('\n');
    }

    QHash<QString, QString> vars;
    qsizetype body = 0;
    // Value lines end at the first line that does not start with "set ". The set lines inside the
    // bodies are indented and come after a tell line, so they are not taken for values.
    for (; body < lines.size() && lines[body].startsWith("set "); ++body) {
        const QString& line = lines[body];
        // The first " to " splits the line, so one inside the value does no harm: in set a to "x
        // to y" it is found at index 5, the name is the one character at index 4 and the literal
        // starts at index 9.
        const qsizetype to = line.indexOf(" to ");
        if (to < 0) return fail("syntax error in a set line");
        const QString name = line.mid(4, to - 4);
        const std::optional<QString> value = literal(line.mid(to + 4));
        // The space test also catches a line with no name at all: in set to "x" the split is at
        // index 3, the length passed to mid() is -1, and the name becomes the whole rest of the
        // line.
        if (!value || name.isEmpty() || name.contains(' ')) return fail("syntax error in a value");
        vars.insert(name, *value);
    }
    const QStringList rest = lines.mid(body);

    const QByteArray delay = qgetenv("OSASCRIPT_STANDIN_DELAY_MS");
    // The wait comes before the library is read, so the run works on the library as it is after
    // the delay. A syntax error in the values has already returned by then. Text that is not a
    // number counts as 0.
    if (!delay.isEmpty()) QThread::msleep(delay.toULong());

    const QString libraryPath = qEnvironmentVariable("OSASCRIPT_STANDIN_LIBRARY");
    if (libraryPath.isEmpty()) return fail("OSASCRIPT_STANDIN_LIBRARY is not set", 1);
    QJsonObject library = loadLibrary(libraryPath);
    QJsonArray folders = library.value("folders").toArray();
    QJsonArray playlists = library.value("playlists").toArray();
    const QJsonArray music = library.value("music").toArray();
    const QString folder = vars.value("ravostFolderName");
    // An empty or unset folder name never counts as existing, whatever the library holds.
    const bool folderExists = !folder.isEmpty() && contains(folders, folder);

    // Checked before a branch reads vars[...], because operator[] would quietly insert an empty
    // value for a missing name. A known body that lacks one of its variables ends as an unknown
    // program; extra variables are ignored.
    auto need = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (!vars.contains(QString::fromLatin1(name))) return false;
        return true;
    };

    if (rest == kExist && need({"ravostFolderName", "playlistName"})) {
        // "No" is told by empty output with exit code 0, not by an error.
        if (folderExists && playlistIndex(playlists, vars["playlistName"]) >= 0) std::printf("yes\n");
        return 0;
    }
    if (rest == kCreate && need({"ravostFolderName", "playlistName"})) {
        // Folder and playlist are each added only when absent, so a second run changes nothing. A
        // playlist of that name in another folder also prevents a new one.
        if (!folderExists) folders.append(folder);
        if (playlistIndex(playlists, vars["playlistName"]) < 0)
            playlists.append(QJsonObject{{"name", vars["playlistName"]}, {"parent", folder}, {"tracks", QJsonArray()}});
    } else if (rest == kRemove && need({"ravostFolderName", "playlistName"})) {
        const int i = playlistIndex(playlists, vars["playlistName"]);
        if (folderExists && i >= 0 && playlists[i].toObject().value("parent").toString() == folder)
            playlists.removeAt(i);
    } else if (rest == kRename && need({"ravostFolderName", "currentName", "newName"})) {
        const int i = playlistIndex(playlists, vars["currentName"]);
        if (folderExists && i >= 0 && playlists[i].toObject().value("parent").toString() == folder) {
            // toObject() returns a copy, so the changed object has to be stored back into the
            // array.
            QJsonObject pl = playlists[i].toObject();
            pl["name"] = vars["newName"];
            playlists[i] = pl;
        }
    } else if (rest == kAddTrack && need({"ravostFolderName", "playlistName", "trackPath"})) {
        const int i = playlistIndex(playlists, vars["playlistName"]);
        // A path the music list does not hold is no error: nothing is added and the run still ends
        // with 0. Adding the same track in a later run appends it again.
        if (folderExists && i >= 0 && contains(music, vars["trackPath"])) {
            QJsonObject pl = playlists[i].toObject();
            QJsonArray tracks = pl.value("tracks").toArray();
            tracks.append(vars["trackPath"]);
            pl["tracks"] = tracks;
            playlists[i] = pl;
        }
    } else if (rest == kRefresh && need({"lookingForPath"})) {
        // Keeps the paths of earlier runs, so the list is a log in order of refreshing, with
        // repeats.
        QJsonArray refreshed = library.value("refreshed").toArray();
        if (contains(music, vars["lookingForPath"])) refreshed.append(vars["lookingForPath"]);
        library["refreshed"] = refreshed;
    } else {
        return fail("unknown program");
    }
    // The branches changed local copies, which reach the file only through these assignments.
    library["folders"] = folders;
    library["playlists"] = playlists;
    if (!saveLibrary(libraryPath, library)) return fail("can't write the library", 1);
    return 0;
}
