// A library adds real MP3 files: encoded at test time by sox and lame,
// tagged by TagLib (ID3v2.3 and 2.4) or by hand (ID3v2.2, ID3v1, ID3v1.1),
// found by a folder scan and filled from their tags and audio frames.
// TagLib's audio properties are the second opinion on every file.
#include <gtest/gtest.h>

#include <taglib/fileref.h>
#include <taglib/mpegfile.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/audio/TagLibTagging.h"
#include "tests/engine/AddMusic.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using namespace audiotest;

namespace {

// The encoder's input and the expected audio values of one file. nominalKbps is what a constant
// rate file must report exactly.
struct Encoding {
    const char* name;
    int sampleRate;
    int channels;
    std::vector<std::string> lameArgs;
    bool vbr;
    int nominalKbps;  // 0 for VBR
};

// Rows are matched by index with the encoded paths, and the refresh test relies on row 0 for its
// single file.
const Encoding ENCODINGS[] = {
    {"cbr", 44100, 2, {"-b", "128"}, false, 128},
    {"vbr", 44100, 2, {"-V", "2"}, true, 0},
    {"mpeg2", 22050, 2, {"-b", "64"}, false, 64},
    {"mono", 44100, 1, {"-m", "m", "-b", "96"}, false, 96},
};

std::string textOf(const Song* song, int field) {
    // The cast is right only for fields whose value is wide text. A field without a value comes
    // back as an empty string, so a test can compare it with "" directly.
    const auto* text = static_cast<const wchar_t*>(song->getCustomField(field));
    return text != nullptr ? squash(text) : std::string();
}

// A missing artist gives "(none)", which keeps it apart from an artist whose name is empty.
std::string nameOf(const Artist* artist) { return artist != nullptr ? squash(artist->name) : std::string("(none)"); }

// Keeps the comment text with the songs while a test runs.
class KeepComments {
public:
    // The old setting is saved before the flag is switched on. Create this object before any song
    // is added, because the flag has to be set while tags are read.
    KeepComments() : saved(archiveComments) { archiveComments = true; }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT, so
    // the setting does not leak into later tests.
    ~KeepComments() { archiveComments = saved; }

private:
    bool saved;
};

class EngineAddsMp3 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources = new testsupport::TempDir();
        // Encoding is done once for the suite. The tests copy these files into folders of their
        // own and tag only the copies.
        for (const Encoding& e : ENCODINGS)
            encoded.push_back(encodeMp3(sources->path(), e.name, 5, e.sampleRate, e.channels, e.lameArgs));
        registerMp3Format();
    }
    static void TearDownTestSuite() {
        delete sources;
        sources = nullptr;
        // Emptied so that a repeated run in the same process fills it from index 0 again, in step
        // with ENCODINGS.
        encoded.clear();
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use
        // encoded[i] without checking for an empty path.
        for (size_t i = 0; i < encoded.size(); ++i)
            ASSERT_FALSE(encoded[i].empty()) << "the encoder failed for " << ENCODINGS[i].name;
    }

    // The library's song for a file of the music folder.
    Song* songAt(Engine& engine, const std::string& path) { return engine.getSong(wide(path)); }

    // Checks the audio values the library took from the file against TagLib.
    void expectAudio(const Song* song, const std::string& path, const Encoding& e) {
        TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Accurate);
        // A failed ASSERT here leaves only this helper. The calling test goes on with its next
        // statement.
        ASSERT_FALSE(ref.isNull());
        const TagLib::AudioProperties* props = ref.audioProperties();
        ASSERT_NE(props, nullptr);
        // Five seconds of sound plus the encoder's delay and padding.
        EXPECT_NEAR(song->seconds, props->lengthInMilliseconds() / 1000.0, 1.0);
        // The library's length may be cut to whole seconds: 5.07 s kept as 5 is off by 0.07, and
        // 4.99 s kept as 4 is off by 0.99. That is why the limit above is a full second and both 4
        // and 5 pass.
        EXPECT_GE(song->seconds, 4);
        EXPECT_LE(song->seconds, 5);
        EXPECT_EQ(song->channels, e.channels);
        EXPECT_EQ(song->channels, props->channels());
        EXPECT_EQ((song->flags & kSongVBR) != 0, e.vbr);
        // A variable rate file has no nominal rate, so its average is only held near TagLib's. A
        // constant rate must match the table exactly, for example 128, and TagLib to within 1.
        if (e.vbr) {
            EXPECT_NEAR(song->bitRate, props->bitrate(), 10);
        } else {
            EXPECT_EQ(song->bitRate, e.nominalKbps);
            EXPECT_NEAR(song->bitRate, props->bitrate(), 1);
        }
    }

    static testsupport::TempDir* sources;
    static std::vector<std::string> encoded;
};

testsupport::TempDir* EngineAddsMp3::sources = nullptr;
std::vector<std::string> EngineAddsMp3::encoded;

TEST_F(EngineAddsMp3, FolderOfFilesTaggedByTagLib) {
    // Has to come before the engine takes in the files, since the comment text is checked on the
    // songs below.
    KeepComments comments;
    testsupport::TempDir music;
    // Remembers how each file was made, so that songs are looked up by path and the check does not
    // depend on the order in which the scan found them.
    struct Made {
        std::string path;
        size_t encoding;
        bool v24;
    };
    std::vector<Made> made;
    // Two tag versions times four encodings make eight files, split over the folders v23 and v24.
    for (bool v24 : {false, true}) {
        for (size_t i = 0; i < encoded.size(); ++i) {
            const std::string path = music.write(std::string(v24 ? "v24/" : "v23/") + ENCODINGS[i].name + ".mp3",
                                                 testsupport::readFile(encoded[i]));
            // Every file is tagged before the scan starts, because the library fills its songs
            // from what is on disk at that moment.
            tagWithTagLib(path, v24 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
            made.push_back({path, i, v24});
        }
    }

    Engine engine(nullptr, false, false);
    ASSERT_TRUE(librarytest::addMusic(engine, wide(music.path())));
    // Fatal, since a missing or doubled song would make the checks of single songs misleading.
    ASSERT_EQ(engine.songs.size(), made.size());

    for (const Made& m : made) {
        const Encoding& e = ENCODINGS[m.encoding];
        SCOPED_TRACE(std::string(m.v24 ? "ID3v2.4 " : "ID3v2.3 ") + e.name);
        Song* song = songAt(engine, m.path);
        ASSERT_NE(song, nullptr);
        // Both sides go through squash, so names with characters outside ASCII are compared after
        // the same conversion.
        EXPECT_EQ(squash(song->name), squash(L"Ti\u00e9tle \u263a"));
        ASSERT_NE(song->artist, nullptr);
        EXPECT_EQ(nameOf(song->artist), "The Artist");
        ASSERT_NE(song->album, nullptr);
        EXPECT_EQ(squash(song->album->name), squash(L"\u65e5\u672c Album"));
        ASSERT_NE(song->genre, nullptr);
        EXPECT_EQ(squash(song->genre->name), "Rock");
        EXPECT_EQ(song->track, 5);
        // Only the 2.3 tag carries a year frame the reader knows (TYER).
        if (!m.v24) {
            EXPECT_EQ(song->year, 2004);
        }
        EXPECT_EQ(nameOf(song->getRoleArtist(kFieldComposer)), "Composer");
        EXPECT_EQ(nameOf(song->getRoleArtist(kFieldLyricist)), "Lyricist");
        EXPECT_EQ(nameOf(song->getRoleArtist(kFieldOrchestra)), "Orchestra");
        EXPECT_EQ(nameOf(song->getRoleArtist(kFieldConductor)), "Conductor");
        EXPECT_EQ(textOf(song, kFieldPublisher), "Publisher");
        EXPECT_EQ(textOf(song, kFieldPartOfSet), "2/3");
        EXPECT_EQ(textOf(song, kFieldComments), squash(L"Kommentar \u00fc"));
        EXPECT_NE(song->flags & kSongHasLyrics, 0u);
        EXPECT_NE(song->flags & kSongHasPicture, 0u);
        // One mask tests four bits at once: the result is 0 only if title, artist, album and genre
        // were all found in the tag.
        EXPECT_EQ(song->flags & (kSongTitleMissing | kSongArtistMissing | kSongAlbumMissing | kSongGenreMissing), 0u);
        expectAudio(song, m.path, e);
    }
    // One artist, one album per folder, one genre for all of them.
    EXPECT_EQ(engine.genres.size(), 1u);
    EXPECT_EQ(engine.albums.size(), 2u);
    ASSERT_NE(engine.getArtist(L"The Artist", nullptr), nullptr);
    // All eight songs name the same artist and album, so this shows that the two albums hang on
    // one shared artist.
    EXPECT_EQ(engine.getArtist(L"The Artist", nullptr)->albums.size(), 2u);
}

TEST_F(EngineAddsMp3, FilesTaggedByHand) {
    // Besides the basic frames this tag has a composer (TCM) and a publisher (TPB), to check that
    // the three-letter names reach the role artist and the custom text field.
    const std::string v22 = Tag(2)
                                .frame("TT2", latin1Body(L"Old title"))
                                .frame("TP1", utf16Body(L"Old \u263a artist", false))
                                .frame("TAL", latin1Body(L"Old album"))
                                .frame("TCO", latin1Body(L"(17)"))
                                .frame("TYE", latin1Body(L"1998"))
                                .frame("TRK", latin1Body(L"9"))
                                .frame("TCM", latin1Body(L"Old composer"))
                                .frame("TPB", latin1Body(L"Old label"))
                                .padding(100)
                                .bytes();
    // The prefix is put before the audio and the suffix after it. In the expected values an empty
    // composer or publisher means there is none, and 0 stands for a missing track or year.
    struct Case {
        const char* name;
        std::string prefix, suffix;
        std::wstring title, artist, album, genre, composer, publisher;
        int track, year;
    } cases[] = {
        {"v22", v22, "", L"Old title", L"Old \u263a artist", L"Old album", L"Rock", L"Old composer", L"Old label", 9,
         1998},
        {"v1", "", id3v1("V1 title", "V1 artist", "V1 album", "1977", "no track here", -1, 17), L"V1 title",
         L"V1 artist", L"V1 album", L"Rock", L"", L"", 0, 1977},
        {"v11", "", id3v1("V11 title", "V11 artist", "V11 album", "1988", "note", 12, 8), L"V11 title", L"V11 artist",
         L"V11 album", L"Jazz", L"", L"", 12, 1988},
        // No tag at all: the file name gives the title, the defaults the rest.
        {"Untagged", "", "", L"Untagged", L"Various Artists", L"Miscellaneous", L"Miscellaneous", L"", L"", 0, 0},
    };
    testsupport::TempDir music;
    // One library takes in all the files, so songs from earlier rounds are already there when a
    // later file arrives.
    Engine engine(nullptr, false, false);
    for (const Case& c : cases) {
        for (size_t i = 0; i < encoded.size(); ++i) {
            const Encoding& e = ENCODINGS[i];
            SCOPED_TRACE(std::string(c.name) + " " + e.name);
            // Each encoding has its own folder holding the four cases, as in cbr/v22.mp3. The file
            // name matters for the untagged case, where Untagged.mp3 must give the title
            // "Untagged".
            const std::string path = music.write(std::string(e.name) + "/" + c.name + ".mp3",
                                                 c.prefix + testsupport::readFile(encoded[i]) + c.suffix);
            // Declared inside the loop, so it starts empty and must hold exactly one song after
            // each call.
            std::vector<Song*> added;
            // Folder, file name and full path are passed separately and have to describe the same
            // file.
            ASSERT_TRUE(engine.addFile(wide(music.path() + "/" + e.name).c_str(),
                                       wide(std::string(c.name) + ".mp3").c_str(), wide(path).c_str(), &added, nullptr,
                                       nullptr, nullptr, nullptr));
            ASSERT_EQ(added.size(), 1u);
            Song* song = added[0];
            // The lookup by path must give the very object that addFile reported, not an equal
            // copy.
            EXPECT_EQ(songAt(engine, path), song);
            EXPECT_EQ(squash(song->name), squash(c.title));
            EXPECT_EQ(nameOf(song->artist), squash(c.artist));
            ASSERT_NE(song->album, nullptr);
            EXPECT_EQ(squash(song->album->name), squash(c.album));
            ASSERT_NE(song->genre, nullptr);
            EXPECT_EQ(squash(song->genre->name), squash(c.genre));
            EXPECT_EQ(song->track, c.track);
            EXPECT_EQ(song->year, c.year);
            // A missing composer is a null artist and reads "(none)", while a missing publisher is
            // a null text and reads as an empty string.
            EXPECT_EQ(nameOf(song->getRoleArtist(kFieldComposer)), c.composer.empty() ? "(none)" : squash(c.composer));
            EXPECT_EQ(textOf(song, kFieldPublisher), squash(c.publisher));
            // Only the last case has neither prefix nor suffix, so it alone must carry the flags
            // for a missing artist and title.
            const bool untagged = c.prefix.empty() && c.suffix.empty();
            EXPECT_EQ((song->flags & kSongArtistMissing) != 0, untagged);
            EXPECT_EQ((song->flags & kSongTitleMissing) != 0, untagged);
            expectAudio(song, path, e);
        }
    }
    // Four cases times four encodings: 16 songs, so no file replaced another.
    EXPECT_EQ(engine.songs.size(), std::size(cases) * encoded.size());
}

// A file re-tagged on disk moves to its new album and genre when the
// library refreshes it; the emptied genre goes.
TEST_F(EngineAddsMp3, RefreshFollowsNewTags) {
    testsupport::TempDir music;
    const std::string path = music.write("song.mp3", testsupport::readFile(encoded[0]));
    tagWithTagLib(path, TagLib::ID3v2::v3);
    Engine engine(nullptr, false, false);
    ASSERT_TRUE(librarytest::addMusic(engine, wide(path)));
    Song* song = songAt(engine, path);
    ASSERT_NE(song, nullptr);
    // The starting genre is checked so that its absence after the refresh proves a removal.
    ASSERT_EQ(squash(song->genre->name), "Rock");
    {
        // This block ends the TagLib object's life, which closes the file before the engine reads
        // it again.
        TagLib::MPEG::File file(path.c_str());
        // The argument asks for a tag to be created if there is none. The file object owns the
        // tag, so the pointer must not be used after this block.
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setAlbum("Second Album");
        tag->setGenre("Jazz");
        // Saved as 2.3 again, so that album and genre are what changes and not the tag version.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
    }
    EXPECT_TRUE(engine.refresh(song, nullptr, true, nullptr));
    // The same Song pointer is used after the refresh: the song is updated in place and linked to
    // its new album and genre.
    EXPECT_EQ(squash(song->album->name), "Second Album");
    EXPECT_EQ(squash(song->genre->name), "Jazz");
    ASSERT_EQ(engine.genres.size(), 1u);
    EXPECT_EQ(engine.getGenreByName(L"Rock"), nullptr);
    // One album left means that the emptied first album went too, and the remaining one must be
    // the object the song points to.
    ASSERT_EQ(engine.albums.size(), 1u);
    EXPECT_EQ(engine.albums[0], song->album);
    // New tags may change the size of the tag before the audio, but the values read from the
    // frames must stay the same.
    expectAudio(song, path, ENCODINGS[0]);
}

}  // namespace
