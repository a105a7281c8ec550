/*
 * Tests how a desktop entry becomes a command line. readDesktopEntry fills a DesktopEntry from the
 * file's [Desktop Entry] group and undoes the escapes in its values; execArguments then splits the
 * exec field into arguments and expands percent codes from the other fields. applicationFolders
 * and findDesktopEntry locate the file for an id. That search depends on HOME, XDG_DATA_HOME and
 * XDG_DATA_DIRS, so the last test sets them through ScopedEnv first.
 */
#include "launcher/DesktopLaunch.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using desktoplaunch::DesktopEntry;
using testsupport::ScopedEnv;
using testsupport::TempDir;

QString qs(const std::string& s) { return QString::fromStdString(s); }

TEST(ExecLine, SplitsQuotesAndExpandsFieldCodes) {
    DesktopEntry entry;
    entry.name = QStringLiteral("Torrent Client");
    entry.icon = QStringLiteral("torrent-icon");
    entry.path = QStringLiteral("/apps/client.desktop");

    // The rows hold some finer rules. A lone %U vanishes, but --file=%u keeps its argument, and
    // the run %d%D%n%N%v%m leaves an empty one. %i turns into two arguments, --icon and the icon
    // name. Quotes may open in mid-word: a"b c"d is one argument, ab cd. An unknown code, a single
    // % at the end and an unclosed quote fail, while an empty line succeeds with no arguments.
    const struct {
        const char* exec;
        bool ok;
        QStringList argv;
    } cases[] = {
        {"client", true, {"client"}},
        {"  client   --a\tb  ", true, {"client", "--a", "b"}},
        {"\"/opt/My Client/run\" -x", true, {"/opt/My Client/run", "-x"}},
        {"client \"a \\\"quoted\\\" word\"", true, {"client", "a \"quoted\" word"}},
        {"client \"\\$HOME\" \"\\`x\\`\" \"a\\\\b\"", true, {"client", "$HOME", "`x`", "a\\b"}},
        {"client \"\"", true, {"client", ""}},
        {"client a\"b c\"d", true, {"client", "ab cd"}},
        {"client %U", true, {"client"}},
        {"client %f --later", true, {"client", "--later"}},
        {"client --file=%u", true, {"client", "--file="}},
        {"client %i", true, {"client", "--icon", "torrent-icon"}},
        {"client %c", true, {"client", "Torrent Client"}},
        {"client %k", true, {"client", "/apps/client.desktop"}},
        {"client 100%%", true, {"client", "100%"}},
        {"client %d%D%n%N%v%m", true, {"client", ""}},
        {"client %z", false, {}},
        {"client 50%", false, {}},
        {"client \"unclosed", false, {}},
        {"", true, {}},
    };
    for (const auto& c : cases) {
        entry.exec = QString::fromUtf8(c.exec);
        // Starts out filled to show that the list is replaced, and left empty on failure.
        QStringList argv{QStringLiteral("stale")};
        EXPECT_EQ(desktoplaunch::execArguments(entry, argv), c.ok) << c.exec;
        EXPECT_EQ(argv, c.argv) << c.exec;
    }

    // With no icon the code drops out altogether; a leftover --icon would take the next argument
    // as its value.
    entry.icon.clear();
    entry.exec = QStringLiteral("client %i");
    QStringList argv;
    ASSERT_TRUE(desktoplaunch::execArguments(entry, argv));
    EXPECT_EQ(argv, QStringList{QStringLiteral("client")});
}

TEST(DesktopEntryFile, ReadsOnlyTheDesktopEntryGroup) {
    TempDir dir;
    const std::string path = dir.write("client.desktop",
                                       "# comment\n"
                                       "Exec=outside-any-group\n"
                                       "[Desktop Entry]\n"
                                       "Type = Application\n"
                                       "Name=Client\n"
                                       "Name[de]=Klient\n"
                                       "Icon=client-icon\n"
                                       "Exec=run\\sit \"a\\\\\\\\b\" line\\nbreak\n"
                                       "TryExec=run\n"
                                       "Path=/srv/work\n"
                                       "\n"
                                       "[Desktop Action other]\n"
                                       "Exec=other\n"
                                       "Hidden=true\n");
    DesktopEntry entry;
    ASSERT_TRUE(desktoplaunch::readDesktopEntry(qs(path), entry));
    EXPECT_EQ(entry.path, qs(path));
    EXPECT_EQ(entry.type, QStringLiteral("Application"));
    EXPECT_EQ(entry.name, QStringLiteral("Client"));
    EXPECT_EQ(entry.icon, QStringLiteral("client-icon"));
    // First of two rounds of unescaping: in the file the quoted part is a, four backslashes, b.
    // Reading the value halves them to two, and turns \s into a space and \n into a line break.
    EXPECT_EQ(entry.exec, QStringLiteral("run it \"a\\\\b\" line\nbreak"));
    EXPECT_EQ(entry.tryExec, QStringLiteral("run"));
    EXPECT_EQ(entry.workingDir, QStringLiteral("/srv/work"));
    // Hidden=true stands in the later action group and must not leak into this entry.
    EXPECT_FALSE(entry.hidden);

    QStringList argv;
    ASSERT_TRUE(desktoplaunch::execArguments(entry, argv));
    // The second round halves the backslashes inside the quotes again, to one, and the line break
    // separates arguments as a space does.
    EXPECT_EQ(argv, (QStringList{"run", "it", "a\\b", "line", "break"}));

    dir.write("hidden.desktop", "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
    ASSERT_TRUE(desktoplaunch::readDesktopEntry(qs(dir.file("hidden.desktop")), entry));
    EXPECT_TRUE(entry.hidden);

    dir.write("nogroup.desktop", "[Other]\nExec=x\n");
    EXPECT_FALSE(desktoplaunch::readDesktopEntry(qs(dir.file("nogroup.desktop")), entry));
    EXPECT_FALSE(desktoplaunch::readDesktopEntry(qs(dir.file("missing.desktop")), entry));
}

TEST(DesktopEntryFile, SearchFollowsTheXdgDataFolders) {
    TempDir dir;
    ScopedEnv home("HOME", dir.file("home"));

    {
        ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
        ScopedEnv dataDirs("XDG_DATA_DIRS", std::nullopt);
        EXPECT_EQ(desktoplaunch::applicationFolders(),
                  (QStringList{qs(dir.file("home")) + "/.local/share/applications", "/usr/local/share/applications",
                               "/usr/share/applications"}));
    }

    ScopedEnv dataHome("XDG_DATA_HOME", dir.file("data"));
    // The relative item and the empty one are skipped, which leaves sys1 and sys2 in their order
    // after the data folder.
    ScopedEnv dataDirs("XDG_DATA_DIRS", dir.file("sys1") + ":relative/ignored::" + dir.file("sys2"));
    EXPECT_EQ(desktoplaunch::applicationFolders(),
              (QStringList{qs(dir.file("data/applications")), qs(dir.file("sys1/applications")),
                           qs(dir.file("sys2/applications"))}));

    dir.write("sys2/applications/org.example.Client.desktop", "[Desktop Entry]\n");
    dir.write("sys2/applications/org.example.Both.desktop", "[Desktop Entry]\n");
    dir.write("data/applications/org.example.Both.desktop", "[Desktop Entry]\n");
    // This file and the next exist where sub/x and ../x would lead, so the empty results below
    // show that such ids are refused, not just absent.
    dir.write("sys1/applications/sub/x.desktop", "[Desktop Entry]\n");
    dir.write("data/x.desktop", "[Desktop Entry]\n");

    const struct {
        const char* id;
        std::string expected;
    } cases[] = {
        {"org.example.Client", dir.file("sys2/applications/org.example.Client.desktop")},
        {"org.example.Both", dir.file("data/applications/org.example.Both.desktop")},
        {"org.example.Missing", ""},
        {"sub/x", ""},
        {"../x", ""},
        {"", ""},
    };
    // org.example.Both lies in data and in sys2, and the earlier folder of the list wins.
    for (const auto& c : cases)
        EXPECT_EQ(desktoplaunch::findDesktopEntry(QString::fromUtf8(c.id)), qs(c.expected)) << c.id;
}

}  // namespace
