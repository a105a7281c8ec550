// Archived data through the facade: the decoder and importer of tracks whose
// tags the caller supplies, adding such tracks, the track getters of the
// analysis and identifier, and archiving runs over a library whose files
// live in an in-memory tag store.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <thread>

#include "engine/Song.h"
#include "facade/OrxInterfaceImpl.h"
#include "facade/StaticDecoder.h"
#include "foundation/connect2.h"
#include "foundation/escapes.h"
#include "foundation/random.h"
#include "tests/facade/FacadeFixture.h"
#include "tests/fakeformat/FakeFileFormat.h"

using facadetest::FacadeTest;
using Veltracore::Song;

namespace {

// Encodes by length rather than up to a zero byte, so binary records survive whole. The tests need
// it because getTags gives raw bytes while add takes its texts in Base64.
std::string base64(const std::string& bytes) { return base64encode(bytes.data(), static_cast<int>(bytes.size())); }

// A song outside any library with analysis values, and optionally a
// fingerprint, from which the stored texts are taken.
struct SourceSong {
    // Analysis is always filled in, the fingerprint only on request. The values stay within -999
    // to 999 and shift with the seed: value 0 is 101 % 1999 - 999 = -898 for seed 1 and -797 for
    // seed 2. Two sources with different seeds can therefore be told apart by their values alone.
    explicit SourceSong(bool withFingerprint, int seed = 1) {
        song.flags |= Veltracore::kSongHasData;
        song.songID = 4711 + seed;
        for (int i = 0; i < Veltracore::kAnalysisValues; ++i)
            song.values[i] = static_cast<int16_t>((i * 37 + seed * 101) % 1999 - 999);
        if (withFingerprint) {
            // A song with a fingerprint has been through processing.
            song.flags |= Veltracore::kSongProcessed;
            // SourceSong has no destructor of its own, so the fingerprint is left to the song once
            // it is assigned here.
            song.fingerprint = new Veltracore::Fingerprint();
            // The band number sets the thousands and the seed the step inside a band: band 2,
            // position 3, seed 4 gives 2012. Position 0 of a band is the same for every seed, and
            // so are the pitches below, which do not use the seed.
            for (int b = 0; b < Veltracore::Fingerprint::kBands; ++b)
                for (int k = 0; k < Veltracore::Fingerprint::kBandLength; ++k)
                    song.fingerprint->bands[b][k] = static_cast<int16_t>(b * 1000 + k * seed);
            for (int p = 0; p < Veltracore::Fingerprint::kPitches; ++p)
                song.fingerprint->pitches[p] = static_cast<uint8_t>(200 - p);
        }
    }
    // getDataString returns a new array and reports its size through the pointer; the unique_ptr
    // frees the array after the copy. There is no check for null, so the song must have analysis,
    // which the constructor sees to. With false as the second argument the text equals what
    // getTags gives for the same data.
    std::string analysisText() const {
        int length = 0;
        std::unique_ptr<unsigned char[]> bytes(song.getDataString(&length, false));
        return std::string(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(length));
    }
    // Works like analysisText, but a null result is turned into an empty string, so it can also be
    // called on a source built without a fingerprint.
    std::string fingerprintText() const {
        int length = 0;
        std::unique_ptr<unsigned char[]> bytes(song.getFPString(&length, false));
        return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(length))
                                : std::string();
    }
    Song song;
};

// Copies the fixed-size array into a vector so that EXPECT_EQ compares the numbers and not two
// pointers. The song must not be null.
std::vector<int16_t> valuesOf(const Song* song) {
    return std::vector<int16_t>(song->values, song->values + Veltracore::kAnalysisValues);
}

// ---- the decoder of supplied tags ----

TEST(StaticDecoder, AnswersTheSuppliedFieldsAndNothingElse) {
    Veltracore::StaticDecoder decoder;
    decoder.setText(Veltracore::kTextName, L"Name");
    decoder.setText(Veltracore::kTextArtist, L"Artist");
    decoder.setText(Veltracore::kTextAlbum, L"Album");
    // A null text has to read back as an empty one, as the table below expects for the genre.
    decoder.setText(Veltracore::kTextGenre, nullptr);
    // Track and year are plain numbers on the decoder. They come back through getTrack and getYear
    // only; getTrackString and getYearString stay empty even though both numbers are set.
    decoder.track = 7;
    decoder.year = 1984;
    decoder.setExtAnalysis("ext");
    const std::vector<std::pair<std::wstring, std::wstring>> texts = {
        {L"Name", decoder.getName()},  {L"Artist", decoder.getArtist()}, {L"Album", decoder.getAlbum()},
        {L"", decoder.getGenre()},     {L"", decoder.getTrackString()},  {L"", decoder.getYearString()},
        {L"", decoder.getLyrics()},    {L"", decoder.getComposer()},     {L"", decoder.getLyricist()},
        {L"", decoder.getOrchestra()}, {L"", decoder.getConductor()},    {L"", decoder.getPublisher()},
        {L"", decoder.getPartOfSet()}, {L"", decoder.getComments()},
    };
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].first, texts[i].second) << i;
    EXPECT_EQ(decoder.getTrack(), 7);
    EXPECT_EQ(decoder.getYear(), 1984);
    EXPECT_EQ(decoder.getSeconds() + decoder.getBitRate() + decoder.getChannels(), 0);
    EXPECT_FALSE(decoder.isVBR() || decoder.isProtected() || decoder.supportsComments() || decoder.hasImage() ||
                 decoder.isWriter() || decoder.isReadonly());
    EXPECT_EQ(decoder.getExtAnalysis(), "ext");
    EXPECT_EQ(decoder.getExtAUID(), "");
    // Starts at 5 so that the 0 checked below proves getImage wrote the length even though it has
    // no image to give.
    int imageLength = 5;
    std::string mime;
    EXPECT_EQ(decoder.getImage(&imageLength, mime), nullptr);
    EXPECT_EQ(imageLength, 0);
    EXPECT_EQ(decoder.getTrackGain() + decoder.getTrackPeak() + decoder.getAlbumGain() + decoder.getAlbumPeak(), 0.0);
    // Only the extended analysis was set, and that alone does not make hasAnalysis true.
    EXPECT_FALSE(decoder.hasAnalysis());
    EXPECT_FALSE(decoder.hasFingerprint());
}

TEST(StaticDecoder, KeepsTheDecodedDataItLendsAndLeavesTheFlag) {
    const SourceSong source(true);
    Veltracore::StaticDecoder decoder;
    decoder.setAnalysis(base64(source.analysisText()));
    decoder.setFingerprint(base64(source.fingerprintText()));
    // The separator flag goes in by reference and must come out as it went in. Trying both values
    // catches a getter that writes a constant, which would pass with one of them.
    for (bool flag : {false, true}) {
        unsigned char* first = nullptr;
        unsigned char* second = nullptr;
        int length = 0, again = 0;
        bool separator = flag;
        ASSERT_TRUE(decoder.getAnalysis(first, length, separator));
        EXPECT_EQ(separator, flag);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(first), length), source.analysisText());
        // Lent, not handed over: the same bytes each time, freed with the decoder.
        ASSERT_TRUE(decoder.getAnalysis(second, again, separator));
        // Compares the addresses, not the contents: a decoder that decoded afresh on each call
        // could pass the text checks but not this one.
        EXPECT_EQ(first, second);
        ASSERT_TRUE(decoder.getFingerprint(first, length, separator));
        EXPECT_EQ(separator, flag);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(first), length), source.fingerprintText());
    }
}

// ---- adding tracks with supplied tags ----

class SuppliedTracks : public FacadeTest {
protected:
    // The base fixture has to be set up before create() is called. A failed ASSERT in SetUp makes
    // GoogleTest skip the test body, so the tests below can use the facade without checking it.
    void SetUp() override {
        FacadeTest::SetUp();
        ASSERT_NE(create(), nullptr);
    }
    // The cast is unchecked: it relies on the facade being an OrxInterfaceImpl and on create()
    // having run. It opens the way to the internal songs, which the public interface does not
    // show.
    OrxInterfaceImpl& impl() { return *static_cast<OrxInterfaceImpl*>(facade.get()); }
    Song* song(const std::wstring& path) { return impl().getInternalSong(path.c_str()); }
    // Tags, track 4 and year 2001 are the same for every call, so tests vary only the path, the
    // date and the three supplied texts. The numbers 300, 128 and 2 are non-zero so that a test
    // can show they do not end up in the song.
    bool addTrack(const std::wstring& path, int dateAdded, const std::string& analysis = "",
                  const std::string& fingerprint = "", const std::string& extended = "") {
        return add(facade.get(), path.c_str(), L"Song", L"Singer", L"Record", L"Genre", 4, 2001, 300, 128, 2, dateAdded,
                   analysis, fingerprint, extended);
    }
};

TEST_F(SuppliedTracks, AMissingFileBecomesASongWithTheSuppliedTagsAndNoFileData) {
    const std::wstring path = expand(media.file("nowhere/missing.mp3"));
    ASSERT_TRUE(addTrack(path, 123456));
    const OrxTrack track = facade->getTrack(path.c_str());
    ASSERT_TRUE(track.isValid());
    std::vector<OrxTrack> all;
    facade->getTracks(all, false);
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(track.getName(), L"Song");
    EXPECT_EQ(track.getArtist().getName(), L"Singer");
    EXPECT_EQ(track.getAlbum().getName(), L"Record");
    EXPECT_EQ(track.getGenre().getName(), L"Genre");
    EXPECT_EQ(track.getYear(), 2001);
    // Without analysis the status is -3 here; a supplied track with both analysis and fingerprint
    // reports 1 in a later test.
    EXPECT_EQ(track.getStatus(), -3);
    const Song* s = song(path);
    EXPECT_EQ(s->track, 4);
    EXPECT_EQ(s->getRoleArtist(Veltracore::kFieldComposer), nullptr);
    // The three unnamed numbers reach nothing.
    EXPECT_EQ(std::make_tuple(s->seconds, s->bitRate, s->channels), std::make_tuple(0, 0, 0));
    // The date added is the caller's, while time and size would come from the file and stay 0
    // because there is none.
    EXPECT_EQ(std::make_tuple(s->dateAdded, s->lastModified, s->fileSize), std::make_tuple(123456, 0, 0));
    EXPECT_FALSE(s->hasData());
    EXPECT_EQ(s->fingerprint, nullptr);
}

TEST_F(SuppliedTracks, AnExistingFileGivesItsOwnTimeAndSizeAndADateOfZeroIsNow) {
    const std::string file = media.file("here.mp3");
    // The stream is a temporary, so the file is closed and its 16 bytes are on disk before stat
    // and addTrack look at it.
    std::ofstream(file) << "not audio at all";
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The clock may move on during the call, so the date is checked against a range, from this
    // reading to one taken after the add.
    const long before = static_cast<long>(std::time(nullptr));
    ASSERT_TRUE(addTrack(expand(file), 0));
    const Song* s = song(expand(file));
    ASSERT_NE(s, nullptr);
    // The file's tags are never read: the supplied ones stand.
    EXPECT_STREQ(s->name, L"Song");
    EXPECT_EQ(s->lastModified, static_cast<int32_t>(st.st_mtime));
    EXPECT_EQ(s->fileSize, 16);
    EXPECT_GE(s->dateAdded, before);
    EXPECT_LE(s->dateAdded, static_cast<long>(std::time(nullptr)));
}

TEST_F(SuppliedTracks, TheSuppliedTextsDecideAnalysisAndFingerprint) {
    const SourceSong withPrint(true, 3);
    const SourceSong bare(false, 5);
    // One row per combination of texts. `data` and `print` say whether the song should end up with
    // analysis and a fingerprint, and `values` names the source its numbers must match, or null
    // when there are none. A row with `print` set must take its fingerprint from withPrint,
    // because the loop compares with that source only.
    struct Case {
        const char* what;
        std::string analysis, fingerprint, extended;
        bool data, print;
        const SourceSong* values;
    };
    const Case cases[] = {
        {"analysis and fingerprint", base64(withPrint.analysisText()), base64(withPrint.fingerprintText()), "", true,
         true, &withPrint},
        {"analysis only", base64(bare.analysisText()), "", "", true, false, &bare},
        {"extended analysis only", "", "", bare.song.getExtAnalysis(), true, false, &bare},
        {"nothing", "", "", "", false, false, nullptr},
        {"the record without its description", bare.analysisText().substr(15), "", "", false, false, nullptr},
        {"a fingerprint without analysis", "", base64(withPrint.fingerprintText()), "", false, false, nullptr},
        {"text that is no Base64 at all", "%%%%", "!!", "??", false, false, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a path of its own, so no song carries over data from the row before.
        const std::wstring path = L"/supplied/" + std::to_wstring(++n) + L".mp3";
        ASSERT_TRUE(addTrack(path, 1, c.analysis, c.fingerprint, c.extended));
        const Song* s = song(path);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->hasData(), c.data);
        EXPECT_EQ(s->fingerprint != nullptr, c.print);
        if (c.values != nullptr) {
            EXPECT_EQ(valuesOf(s), valuesOf(&c.values->song));
        }
        if (c.print) {
            EXPECT_EQ(s->fingerprint->distance(withPrint.song.fingerprint), 0.0);
            EXPECT_EQ(facade->getTrack(path.c_str()).getStatus(), 1);
        }
    }
}

// Each refused call must return false and also leave no song behind, which the empty track list at
// the end confirms.
TEST_F(SuppliedTracks, NoFacadeOrNoPathAddsNothing) {
    EXPECT_FALSE(add(nullptr, L"/a.mp3", L"n", L"a", L"b", L"g", 0, 0, 0, 0, 0, 0, "", "", ""));
    EXPECT_FALSE(add(facade.get(), nullptr, L"n", L"a", L"b", L"g", 0, 0, 0, 0, 0, 0, "", "", ""));
    // A path without a folder has no place in the library.
    EXPECT_FALSE(add(facade.get(), L"loose.mp3", L"n", L"a", L"b", L"g", 0, 0, 0, 0, 0, 0, "", "", ""));
    std::vector<OrxTrack> all;
    facade->getTracks(all, false);
    EXPECT_TRUE(all.empty());
}

TEST_F(SuppliedTracks, MangledTextsNeverHurtTheLibrary) {
    const SourceSong source(true, 4);
    const std::string seeds[] = {base64(source.analysisText()), base64(source.fingerprintText()),
                                 source.song.getExtAnalysis()};
    // A fixed seed repeats the same edits on every run, so a failing round can be reproduced.
    seedRandom(35);
    for (int round = 0; round < 400; ++round) {
        std::string texts[3];
        for (int k = 0; k < 3; ++k) {
            std::string text = seeds[k];
            // Flip, drop, cut or grow: Base64 letters and raw bytes alike.
            for (int edits = 1 + randomInt() % 4; edits > 0 && !text.empty(); --edits) {
                // The loop condition has already ruled out an empty text, which would make this a
                // division by zero.
                const size_t at = static_cast<size_t>(randomInt()) % text.size();
                switch (randomInt() % 4) {
                    case 0:
                        text[at] = static_cast<char>(randomInt() % 256);
                        break;
                    case 1:
                        // erase stops at the end of the text: at the last character, a count of 8
                        // still removes just one.
                        text.erase(at, 1 + randomInt() % 8);
                        break;
                    case 2:
                        // Cutting at position 0 empties the text, and the loop then ends whatever
                        // edits were left.
                        text.resize(at);
                        break;
                    default:
                        text.insert(at, std::string(1 + randomInt() % 6, static_cast<char>(randomInt() % 256)));
                }
            }
            texts[k] = text;
        }
        const std::wstring path = L"/fuzz/" + std::to_wstring(round) + L".mp3";
        // Even a track whose texts are all unusable must be added; bad texts may cost it the
        // analysis or the fingerprint, but not its place in the library.
        ASSERT_TRUE(addTrack(path, 1, texts[0], texts[1], texts[2]));
        const Song* s = song(path);
        ASSERT_NE(s, nullptr);
        // A fingerprint is only ever taken together with analysis.
        EXPECT_TRUE(s->fingerprint == nullptr || s->hasData());
        std::string print, analysis;
        EXPECT_EQ(facade->getTrack(path.c_str()).getTags(print, analysis), s->hasData());
    }
}

// ---- the track getters of archived data ----

TEST_F(SuppliedTracks, GetTagsGivesTheStoredTextsThatAddTakesBack) {
    const SourceSong source(true, 9);
    ASSERT_TRUE(addTrack(L"/a/first.mp3", 1, base64(source.analysisText()), base64(source.fingerprintText())));
    // Both strings start with other text so that the checks show getTags replaces the contents
    // instead of appending to them.
    std::string print = "old", analysis = "old";
    ASSERT_TRUE(facade->getTrack(L"/a/first.mp3").getTags(print, analysis));
    EXPECT_EQ(analysis, source.analysisText());
    EXPECT_EQ(print, source.fingerprintText());
    // rfind with position 0 can match only at the very start, so this tests that the text begins
    // with the description.
    EXPECT_EQ(analysis.rfind("Veltracore Data", 0), 0u);

    // What one track gives, another takes: the same song again.
    ASSERT_TRUE(addTrack(L"/b/copy.mp3", 1, base64(analysis), base64(print)));
    std::string print2, analysis2;
    ASSERT_TRUE(facade->getTrack(L"/b/copy.mp3").getTags(print2, analysis2));
    EXPECT_EQ(std::make_pair(print2, analysis2), std::make_pair(print, analysis));
}

TEST_F(SuppliedTracks, GetTagsWithoutFingerprintOrAnalysisOrSong) {
    const SourceSong bare(false, 2);
    ASSERT_TRUE(addTrack(L"/a/bare.mp3", 1, base64(bare.analysisText())));
    ASSERT_TRUE(addTrack(L"/a/empty.mp3", 1));
    struct Case {
        const wchar_t* path;
        bool result;
        bool analysis;
    };
    // The three rows are a song with analysis but no fingerprint, a song with neither, and a path
    // that was never added. For the last, getTrack still gives an object that can be asked.
    const Case cases[] = {
        {L"/a/bare.mp3", true, true}, {L"/a/empty.mp3", false, false}, {L"/a/none.mp3", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(squash(c.path));
        const OrxTrack track = facade->getTrack(c.path);
        // getTags must clear both strings even when it returns false, so a caller never sees
        // leftovers. getSocialTag below behaves the other way round and leaves its string alone on
        // false.
        std::string print = "stale", analysis = "stale";
        EXPECT_EQ(track.getTags(print, analysis), c.result);
        EXPECT_EQ(print, "");
        EXPECT_EQ(analysis, c.analysis ? bare.analysisText() : "");
    }
    std::string text = "kept";
    EXPECT_FALSE(getSocialTag(facade->getTrack(L"/a/bare.mp3"), text));
    EXPECT_EQ(text, "kept");
}

TEST_F(SuppliedTracks, GetAUIDGivesTheDashedIdentifierOrNothing) {
    ASSERT_TRUE(addTrack(L"/a/id.mp3", 1));
    const OrxTrack track = facade->getTrack(L"/a/id.mp3");
    EXPECT_EQ(track.getAUID(), L"");
    const unsigned char id[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                  0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    // The track was fetched before the identifier is set, yet must show it: getAUID reads the song
    // at the time of the call. The bytes appear in their stored order, with dashes after bytes 4,
    // 6, 8 and 10.
    song(L"/a/id.mp3")->setAUID(id);
    EXPECT_EQ(track.getAUID(), L"01234567-89ab-cdef-fedc-ba9876543210");
    EXPECT_EQ(OrxTrack().getAUID(), L"");
    ASSERT_TRUE(facade->remove(L"/a/id.mp3"));
    // The same track object outlives its song and must answer with an empty text once the song is
    // removed.
    EXPECT_EQ(track.getAUID(), L"");
}

// ---- archiving runs ----

// A format whose files are entries of an in-memory store; saving fails for
// the paths named in `failing`.
class ArchiveFormat : public fakes::FakeFileFormat {
public:
    class Writer : public fakes::FakeTagWriter {
    public:
        Writer(ArchiveFormat& f, fakes::FakeTagStore& store, std::wstring path)
            : FakeTagWriter(store, std::move(path)), format(f) {}
        using FakeTagWriter::savePendingChanges;
        // The check looks at the writer's own file, not at `target`, and comes before the base
        // call, so a refused save leaves the store untouched. The 7 is returned as the error, and
        // the archiving run then does not count the song.
        int savePendingChanges(std::wstring target, bool preserve) override {
            if (format.failing.count(getFile()) != 0) return 7;
            return FakeTagWriter::savePendingChanges(std::move(target), preserve);
        }

    private:
        ArchiveFormat& format;
    };

    // Registers the format with the global mixer by pointer, so that files ending in .arc lead to
    // it. The object has to stay alive for as long as the mixer may use that pointer.
    ArchiveFormat() : FakeFileFormat(store, L"archive test", {L".arc"}) {
        missingGivesNull = true;
        Veltracore::VeltracoreMixer().addFormat(this);
    }
    // The file on disk plays no part here: a path without a store entry gets null, even if the
    // file exists. Otherwise a new writer is handed to the caller, whatever the second argument
    // says.
    Veltracore::TagDecoder* getDecoder(std::wstring path, bool) override {
        if (!store.has(path)) return nullptr;
        return new Writer(*this, store, std::move(path));
    }

    fakes::FakeTagStore store;
    std::set<std::wstring> failing;
};

// Built and registered once, on first use, and never deleted, so the pointer held by the mixer
// stays valid. The store therefore lives on from test to test, and SetUp has to empty it.
ArchiveFormat& archiveFormat() {
    static ArchiveFormat* format = new ArchiveFormat();
    return *format;
}

class Archiving : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        // Clears what earlier tests left in the shared format. The store's save counter is not
        // reset, so a test must compare it with an earlier reading rather than with a fixed
        // number.
        archiveFormat().failing.clear();
        archiveFormat().store.files.clear();
        ASSERT_NE(create(), nullptr);
    }

    // Songs with analysis (and a fingerprint when asked) whose files are
    // empty files on disk with their tags in the store.
    std::vector<std::wstring> library(int count, bool withPrint) {
        std::vector<std::wstring> paths;
        for (int i = 0; i < count; ++i) {
            const std::string file = media.file("song" + std::to_string(i) + ".arc");
            std::ofstream(file) << "x";
            const std::wstring path = expand(file);
            // The entry must exist before add is called, because getDecoder returns null for a
            // path the store does not know.
            archiveFormat().store[path].name = L"Song " + std::to_wstring(i);
            EXPECT_TRUE(facade->add(path.c_str()));
            Song* s = static_cast<OrxInterfaceImpl*>(facade.get())->getInternalSong(path.c_str());
            // Seed i + 1 gives each song values of its own. The source is gone at the end of the
            // loop step, so the values are copied and the fingerprint is built anew instead of
            // sharing the source's pointer.
            const SourceSong source(withPrint, i + 1);
            s->flags |= Veltracore::kSongHasData;
            std::copy(std::begin(source.song.values), std::end(source.song.values), s->values);
            if (withPrint) s->fingerprint = new Veltracore::Fingerprint(source.song.fingerprint);
            paths.push_back(path);
        }
        return paths;
    }

    struct Status {
        // The counts start at -1, which no run reports, so a status that was never filled in
        // cannot pass for a real one.
        int total = -1, archived = -1, toArchive = -1;
        bool finished = false;
        bool operator==(const Status&) const = default;
        // GoogleTest finds this function by its name and uses it to print a readable status when a
        // comparison fails.
        friend void PrintTo(const Status& s, std::ostream* out) {
            *out << "total " << s.total << ", archived " << s.archived << ", to archive " << s.toArchive
                 << (s.finished ? ", finished" : ", running");
        }
    };
    // Static because getArchivingStatus takes no facade, which lets a test read the result after
    // the facade has been deleted.
    static Status status() {
        Status s;
        getArchivingStatus(s.total, s.archived, s.toArchive, s.finished);
        return s;
    }
    // archiveTags only starts the run, so the status is read after waitForNone has seen it end.
    // Reading it earlier could give counts from the middle of the run.
    Status runToEnd() {
        archiveTags(facade.get());
        static_cast<OrxInterfaceImpl*>(facade.get())->archiveRuns->waitForNone();
        return status();
    }
};

TEST_F(Archiving, BeforeAnyRunTheStatusIsEmpty) { EXPECT_EQ(status(), (Status{0, 0, 0, false})); }

TEST_F(Archiving, ARunWritesEverySongAndARepeatCountsTheSame) {
    const std::vector<std::wstring> paths = library(3, true);
    for (const std::wstring& p : paths) EXPECT_FALSE(trackHasArchivedTags(p.c_str()));
    EXPECT_EQ(runToEnd(), (Status{3, 3, 0, true}));
    for (const std::wstring& p : paths) {
        SCOPED_TRACE(squash(p));
        EXPECT_TRUE(trackHasArchivedTags(p.c_str()));
        std::string print, analysis;
        ASSERT_TRUE(facade->getTrack(p.c_str()).getTags(print, analysis));
        // The file holds what the track gives, behind the format's separator.
        const fakes::FakeTags& stored = archiveFormat().store[p];
        // The description is cut off, 15 characters for "Veltracore Data" and 22 for "Veltracore
        // Fingerprint", and dataString puts it back with the separator that the stored form has
        // and the getTags form lacks.
        EXPECT_EQ(stored.analysis, fakes::dataString("Veltracore Data", analysis.substr(15), true));
        EXPECT_EQ(stored.fingerprint, fakes::dataString("Veltracore Fingerprint", print.substr(22), true));
    }
    const int saves = archiveFormat().store.saves;
    EXPECT_EQ(runToEnd(), (Status{3, 3, 0, true}));
    // The second run reports all three songs as archived without saving any file again.
    EXPECT_EQ(archiveFormat().store.saves, saves);
}

TEST_F(Archiving, ASongWhoseFileRefusesTheDataIsNotCounted) {
    const std::vector<std::wstring> paths = library(3, false);
    archiveFormat().failing.insert(paths[1]);
    // The refused song is missing from the archived count but is not left as still to archive
    // either, and the run ends as finished.
    EXPECT_EQ(runToEnd(), (Status{3, 2, 0, true}));
    EXPECT_TRUE(archiveFormat().store[paths[1]].analysis.empty());
    EXPECT_FALSE(archiveFormat().store[paths[0]].analysis.empty());
    // Analysis without a fingerprint is not a full archive.
    EXPECT_FALSE(trackHasArchivedTags(paths[0].c_str()));
}

TEST_F(Archiving, TheFileTestNeedsAFormatADecoderAndBothTexts) {
    const std::string unregistered = media.file("song.xyz");
    std::ofstream(unregistered) << "x";
    EXPECT_FALSE(trackHasArchivedTags(expand(unregistered).c_str()));
    // The ending fits the format but the store has no entry, so there is no decoder to ask.
    EXPECT_FALSE(trackHasArchivedTags(L"/no/entry/in/the/store.arc"));
    EXPECT_FALSE(trackHasArchivedTags(nullptr));
    const std::wstring onlyPrint = L"/store/print.arc";
    // Indexing the store creates the entry, so no file on disk is needed. One text alone is not
    // enough; the test turns true only once the analysis is there as well.
    archiveFormat().store[onlyPrint].fingerprint = "Veltracore Fingerprint";
    EXPECT_FALSE(trackHasArchivedTags(onlyPrint.c_str()));
    archiveFormat().store[onlyPrint].analysis = "Veltracore Data";
    EXPECT_TRUE(trackHasArchivedTags(onlyPrint.c_str()));
}

TEST_F(Archiving, AFacadeDeletedDuringARunWaitsForItsEnd) {
    library(40, true);
    // Another thread holds the library's lock, so the run cannot begin
    // before the facade is asked to go.
    std::atomic<bool> held{false};
    // The main thread waits for `held` before it starts the run; otherwise the run could take the
    // lock first and be over before the facade is deleted. The thread uses `held` by reference, so
    // it must be joined before the test returns.
    std::thread holder([&held] {
        LockOn hold(innerLock, 0, 0);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    while (!held) std::this_thread::yield();
    archiveTags(facade.get());
    // Deleting the facade has to block until the run is through. The status below proves it: all
    // 40 songs archived and finished, where an abandoned run would show fewer.
    facade.reset();
    holder.join();
    EXPECT_EQ(status(), (Status{40, 40, 0, true}));
}

}  // namespace
