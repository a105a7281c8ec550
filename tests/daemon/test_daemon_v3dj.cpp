// DJ definition files as the daemon reads and rewrites them.
#include "daemon/V3Dj.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <random>
#include <string>

namespace {

// Writes a file into the temporary folder and gives its path as the QString that V3Dj takes.
QString write(const testsupport::TempDir& dir, const std::string& name, const std::string& text) {
    return QString::fromStdString(dir.write(name, text));
}

// The defaults are what V3Dj must report for anything a file leaves out, so a case names only what
// differs. Energy and popularity run from 0 to 2, with 1 as the neutral middle.
struct Values {
    QString name = "Unnamed Playlist";
    bool enabled = false, canned = false;
    unsigned seed = 0;
    int songStyle = 4, artistStyle = 100, energy = 1, popularity = 1, era = 5;
};

// Uses EXPECT throughout, so one run reports every value that is off and not just the first.
void expectValues(const V3Dj& dj, const Values& v) {
    EXPECT_EQ(dj.getName(), v.name);
    EXPECT_EQ(dj.isEnabled(), v.enabled);
    EXPECT_EQ(dj.isCanned(), v.canned);
    EXPECT_EQ(dj.getSeed(), v.seed);
    EXPECT_EQ(dj.getSongStyle(), v.songStyle);
    EXPECT_EQ(dj.getArtistStyle(), v.artistStyle);
    EXPECT_EQ(dj.getEnergy(), v.energy);
    EXPECT_EQ(dj.getPopularity(), v.popularity);
    EXPECT_EQ(dj.getEra(), v.era);
}

struct ReadCase {
    const char* text;
    Values expected;
};

TEST(V3DjFile, ReadsTheValuesItKnowsAndDefaultsTheRest) {
    // Starts from the defaults, applies one change and returns the result, which lets each case
    // below be a single expression.
    const auto with = [](auto change) {
        Values v;
        change(v);
        return v;
    };
    // An empty name counts as no name, and "TRUE" in capitals does not enable. Text that breaks
    // off or is empty gives the defaults throughout: the unfinished name "Broken" is not kept.
    const ReadCase cases[] = {
        {"<dj><name>Evening</name></dj>", with([](Values& v) { v.name = "Evening"; })},
        {"<dj><name></name><enabled>TRUE</enabled><canned>true</canned></dj>",
         with([](Values& v) { v.canned = true; })},
        {"<dj><enabled>true</enabled><seed>42</seed><variety>300</variety><style>x</style></dj>", with([](Values& v) {
             v.enabled = true;
             v.seed = 42;
             // The variety is kept modulo 256, so 300 reads as 44. A style that is not a number
             // reads as 0, not as the default 100.
             v.songStyle = 300 % 256;
             v.artistStyle = 0;
         })},
        {"<dj><recipe><tweak index=\"energy\" more=\"true\"/><popularity type=\"fringe\"/>"
         "<era type=\"lock\" range=\"9\"/></recipe></dj>",
         with([](Values& v) {
             // For energy, more="true" gives 2, more="false" gives 0 and no tweak leaves 1. For
             // popularity, "fringe" gives 2 and "hits" gives 0.
             v.energy = 2;
             v.popularity = 2;
             v.era = 9;
         })},
        {"<dj><recipe><tweak index=\"energy\" more=\"false\"/><popularity type=\"hits\"/><era/></recipe></dj>",
         with([](Values& v) {
             // The era element in this case has no range, so the era stays at 5.
             v.energy = 0;
             v.popularity = 0;
         })},
        // Only the first tweak counts.
        {"<dj><recipe><tweak index=\"mood\" more=\"true\"/><tweak index=\"energy\" more=\"true\"/></recipe></dj>",
         Values{}},
        {"<dj><name>Broken", Values{}},
        {"", Values{}},
    };
    testsupport::TempDir dir;
    int i = 0;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a file of its own: dj0.v3dj, dj1.v3dj and so on.
        const V3Dj dj(write(dir, "dj" + std::to_string(i++) + ".v3dj", c.text));
        expectValues(dj, c.expected);
    }
}

TEST(V3DjFile, NamingAFileThatDoesNotExistCreatesNothing) {
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("nowhere.v3dj"));
    const V3Dj dj(path);
    EXPECT_EQ(dj.getName(), "Unnamed Playlist");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(dj.canonicalFilePath(), "");
    EXPECT_EQ(dj.fileName(), "nowhere.v3dj");

    // Things that are not regular files, or far too big to be one, read as defaults.
    const std::string fifo = dir.file("pipe.v3dj");
    // Opening a pipe that has no writer blocks the reader, so the kind of file must be checked
    // before it is opened; otherwise this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(V3Dj(QString::fromStdString(fifo)).getName(), "Unnamed Playlist");
    EXPECT_EQ(V3Dj(QString::fromStdString(dir.path())).getName(), "Unnamed Playlist");
    // The text is well formed and its name comes first, so only a limit on the size, somewhere
    // below 2 MiB, can turn "Big" into the default.
    const std::string big = "<dj><name>Big</name><pad>" + std::string(2 * 1024 * 1024, 'x') + "</pad></dj>";
    EXPECT_EQ(V3Dj(write(dir, "big.v3dj", big)).getName(), "Unnamed Playlist");
}

TEST(V3DjFile, SaveWritesTheShortFormThatReadsBackTheSame) {
    testsupport::TempDir dir;
    // The unknown element is there to be lost: save writes the whole file anew from the values it
    // knows, and the exact text below has no place for it.
    const QString path = write(dir, "mix.v3dj", "<dj><name>Old</name><extra/></dj>");
    V3Dj dj(path);
    // Characters that XML reserves, to show that they are escaped on writing and come back
    // unchanged on reading.
    dj.setName("Rock & <Roll>");
    dj.setSeed(7);
    dj.setEnabled(true);
    dj.setSongStyle(12);
    dj.setArtistStyle(3);
    dj.setEnergy(2);
    dj.setPopularity(0);
    dj.setEra(6);
    ASSERT_TRUE(dj.save());
    // A second object reads the file from disk, so the comparison does not rest on values still
    // held by `dj`.
    const V3Dj again(path);
    expectValues(again, [] {
        Values v;
        v.name = "Rock & <Roll>";
        v.seed = 7;
        v.enabled = true;
        v.songStyle = 12;
        v.artistStyle = 3;
        v.energy = 2;
        v.popularity = 0;
        v.era = 6;
        return v;
    }());
    // Compares the complete text, so the order of the elements and the indentation are fixed too.
    // The song style goes out as variety and the artist style as style; the jitter block appears
    // although nothing here sets it.
    EXPECT_EQ(QString::fromStdString(testsupport::readFile(path.toStdString())),
              "<dj>\n    <name>Rock &amp; &lt;Roll&gt;</name>\n    <seed>7</seed>\n    <enabled>true</enabled>\n"
              "    <canned>false</canned>\n    <variety>12</variety>\n    <style>3</style>\n    <recipe>\n"
              "        <jitter low=\".9\" high=\"1.1\">\n            <fixed/>\n        </jitter>\n"
              "        <tweak index=\"energy\" more=\"true\"/>\n        <popularity type=\"hits\"/>\n"
              "        <era type=\"lock\" range=\"6\"/>\n    </recipe>\n</dj>\n");

    // No seed, no energy tweak, no popularity line for the neutral values.
    V3Dj plain(write(dir, "plain.v3dj", "<dj/>"));
    // Leaving out seed 0, energy 1 and popularity 1 loses nothing, because a reader gives the same
    // values for missing elements.
    ASSERT_TRUE(plain.save());
    const QString text = QString::fromStdString(testsupport::readFile(dir.file("plain.v3dj")));
    EXPECT_FALSE(text.contains("<seed>"));
    EXPECT_FALSE(text.contains("<tweak"));
    EXPECT_FALSE(text.contains("<popularity"));
    EXPECT_TRUE(plain.remove());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("plain.v3dj"))));
}

}  // namespace

namespace {

// Damaged files: a seeded mutation loop over a full DJ file. Whatever the
// bytes, reading ends, the enumerated values stay in their ranges and the
// file is left as it was.
TEST(V3DjFile, DamagedFilesGiveValuesInTheirRanges) {
    const std::string seed =
        "<dj>\n    <name>Evening &amp; night</name>\n    <seed>17</seed>\n    <enabled>true</enabled>\n"
        "    <canned>false</canned>\n    <variety>7</variety>\n    <style>40</style>\n    <recipe>\n"
        "        <jitter low=\".9\" high=\"1.1\"><fixed/></jitter>\n"
        "        <tweak index=\"energy\" more=\"true\"/>\n        <popularity type=\"fringe\"/>\n"
        "        <era type=\"lock\" range=\"9\"/>\n    </recipe>\n</dj>\n";
    // The entity declaration and its reference are separate pieces, so a round may insert either
    // or both. The null byte needs the explicit length 1, as a plain literal would end at it and
    // give an empty string.
    const std::string pieces[] = {
        "<", ">", "&", "\"", "<!DOCTYPE dj [<!ENTITY a \"aaaa\">]>", "&a;", "\xff", std::string("\0", 1)};
    testsupport::TempDir dir;
    // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
    std::mt19937 random(36);
    for (int round = 0; round < 500; ++round) {
        std::string bytes = seed;
        const int edits = 1 + static_cast<int>(random() % 6);
        // A cut at position 0 leaves no bytes, and the modulo below would then divide by zero, so
        // the edits end there.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0:
                    bytes[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    // May ask for more bytes than are left; erase then stops at the end of the
                    // string.
                    bytes.erase(at, 1 + random() % 16);
                    break;
                case 2:
                    bytes.insert(at, pieces[random() % std::size(pieces)]);
                    break;
                default:
                    // Cuts the file off at this point, like a write that was broken off.
                    bytes.resize(at);
                    break;
            }
        }
        const QString path = write(dir, "damaged.v3dj", bytes);
        const V3Dj dj(path);
        EXPECT_GE(dj.getEnergy(), 0);
        EXPECT_LE(dj.getEnergy(), 2);
        EXPECT_GE(dj.getPopularity(), 0);
        EXPECT_LE(dj.getPopularity(), 2);
        // A name lost to the damage must fall back to the default name, never to an empty one.
        EXPECT_FALSE(dj.getName().isEmpty());
        EXPECT_EQ(testsupport::readFile(path.toStdString()), bytes);
    }
}

}  // namespace
