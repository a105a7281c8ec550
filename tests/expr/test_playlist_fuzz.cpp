// Seeded mutation runs over what the playlists and filters read from
// outside: playlist files, and the mix, filter and playlist records. Every
// mutation must be read without a crash, a read beyond the bytes or a
// runaway allocation; refused records throw their plain texts. Meaningful
// under AddressSanitizer.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/ListGenerators.h"
#include "expr/PlaylistFiles.h"
#include "expr/SongFilter.h"
#include "expr/UserPlaylist.h"
#include "tests/expr/FilterLibrary.h"
#include "tests/expr/PlaylistFolder.h"

namespace {

using namespace Veltracore;

// Works on any container with value_type, insert, erase and resize, which lets text and raw bytes
// share it. The container is taken by value, so the caller's seed stays as it was for the next
// round.
template <class Bytes>
Bytes mutate(Bytes bytes, std::mt19937& rng) {
    const int steps = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < steps; ++i) {
        // The position may equal the size: an insert there appends and a resize there changes
        // nothing, while overwriting and erasing first check that an element exists. Empty input
        // skips the draw and uses 0.
        const size_t at = bytes.empty() ? 0 : rng() % (bytes.size() + 1);
        switch (rng() % 5) {
            case 0:
                if (at < bytes.size()) bytes[at] = static_cast<typename Bytes::value_type>(rng());
                break;
            case 1:
                // Removes up to four elements; near the end the range is clamped, so with 10
                // elements and at = 8 the last two go.
                if (at < bytes.size()) bytes.erase(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 4));
                break;
            case 2:
                bytes.insert(bytes.begin() + at, static_cast<typename Bytes::value_type>(rng()));
                break;
            case 3:
                // A count or length byte turned large.
                if (at < bytes.size()) bytes[at] = static_cast<typename Bytes::value_type>(0x7f + (rng() % 2) * 0x80);
                break;
            default:
                bytes.resize(at);
                break;
        }
    }
    return bytes;
}

TEST(PlaylistFuzz, MutatedPlaylistFilesLoadSafely) {
    filtertest::FilterLibrary lib;
    filtertest::PlaylistFolder folder;
    const std::string seeds[] = {
        "#EXTM3U\n#EXTINF:12,Alpha\n/music/one/alpha.fak\n../music/x.fak\r\n\n",
        "/music/two/gamma.fak\n#comment\n" + std::string(3000, 'y') + "\n\\music\\win.fak\n",
        "#EXTm3u\n../../../../../../../../../music/one/beta.fak\n/\n",
    };
    std::mt19937 rng(21);
    for (int round = 0; round < 1500; ++round) {
        const std::string text = mutate(seeds[round % 3], rng);
        folder.write("lists/f.m3u", text);
        UserPlaylist p;
        p.setFullPath(folder.wide("lists/f.m3u"), true);
        ASSERT_TRUE(p.load(&lib.engine));
        std::vector<Song*> songs;
        p.getSongs(songs, &lib.engine);
        // A listed song takes at least one byte of the file, so more songs than bytes would mean
        // entries read from nowhere.
        EXPECT_LE(songs.size(), text.size());
        p.dirty = false;
        p.refreshContents(&lib.engine, nullptr);
        std::vector<std::wstring> paths;
        ASSERT_TRUE(loadPlaylist(folder.wide("lists/f.m3u"), paths));
        // A text of n bytes has at most n line breaks and so at most n + 1 lines.
        EXPECT_LE(paths.size(), text.size() + 1);
        if (round % 50 == 0) {
            ASSERT_TRUE(p.save(&lib.engine));
        }
    }
}

// Starts each round from the same seed, so damage does not pile up over the 3000 rounds. read gets
// a fresh input each time and may throw a const char*; an exception of another type escapes and
// fails the test.
template <class Read>
void fuzzRecord(const std::vector<unsigned char>& seed, Read read, unsigned seedValue) {
    std::mt19937 rng(seedValue);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<unsigned char> bytes = mutate(seed, rng);
        BufferDataInput in("fuzz", bytes.data(), static_cast<int>(bytes.size()));
        try {
            read(in);
        } catch (const char*) {
            // A refused version or field: a plain text, as the cache reader expects.
        }
    }
}

TEST(PlaylistFuzz, MutatedRecordsReadSafely) {
    filtertest::FilterLibrary lib;
    std::vector<MusicData*> seeds{lib.alpha};
    std::vector<Song*> songs{lib.beta, lib.gamma};
    BySongs mix(seeds, songs, L"Filter", 4, nullptr);
    std::vector<std::wstring> genres{L"Rock", L"Jazz"};
    mix.setGenres(genres);
    mix.addPositive(lib.delta);
    mix.addExclusion(lib.epsilon);
    BufferDataOutput mixBytes;
    mix.writeExternal(mixBytes, &lib.engine);
    fuzzRecord(
        mixBytes.bytes,
        [&](DataInput& in) {
            std::unique_ptr<BySongs> back(BySongs::readFrom(in));
            lib.engine.reading = true;
            back->resolve(&lib.engine);
            lib.engine.reading = false;
        },
        1);

    SongFilter filter(1);
    filter.name = L"Filter";
    // The four lists are parallel: condition 0 is field 5, operator 4, from 1990 to 2000;
    // condition 1 is field 10, operator 6, between two dates; condition 2 refers to a filter named
    // Other and leaves its second text empty.
    filter.setData({5, 10, 12}, {4, 6, 0}, {L"1990", L"7/4/2008", L"Other"}, {L"2000", L"7/5/2008", L""}, true);
    filter.setParentName(L"Parent");
    filter.setColumnLayout(new ColumnLayout());
    filter.setMapField(kFilterUserFields, L"k", L"v");
    BufferDataOutput filterBytes;
    filter.writeExternal(filterBytes, 5);
    fuzzRecord(
        filterBytes.bytes,
        [&](DataInput& in) {
            SongFilter back(1);
            back.readExternal(in);
            back.resolve(&lib.engine);
            // A mutated record that still reads may hold odd fields and operators, so the
            // conditions are run over the whole library as well.
            for (Song* s : lib.all) back.applyFilter(&lib.engine, s);
        },
        2);

    UserPlaylist playlist;
    playlist.setName(L"List");
    playlist.setFullPath(L"/music/lists/list.m3u", false);
    // One entry is given as a song, the next as a bare path, and a mix follows, so the seed record
    // covers these three forms.
    playlist.add(lib.alpha);
    playlist.add(std::wstring(L"/music/missing.fak"));
    playlist.update(new BySongs(seeds, songs, L"", 0, nullptr));
    playlist.setColumnLayout(new ColumnLayout());
    BufferDataOutput playlistBytes;
    playlist.writeExternal(playlistBytes, 7, &lib.engine);
    fuzzRecord(
        playlistBytes.bytes,
        [&](DataInput& in) {
            UserPlaylist back;
            back.readExternal(in);
            lib.engine.reading = true;
            back.resolve(&lib.engine);
            lib.engine.reading = false;
            std::vector<Song*> found;
            back.getSongs(found, &lib.engine);
        },
        3);
}

}  // namespace
