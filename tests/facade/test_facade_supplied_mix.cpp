// A library of generated files processed by the stand-in analyser, and a
// second library built only from what the first one's tracks give
// (tags, analysis and fingerprint texts): the supplied tracks carry the same
// analysis and mix the same way as the files. With automatic archiving on,
// processing writes the analysis into the files themselves.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "facade/OrxInterfaceImpl.h"
#include "foundation/connect2.h"
#include "foundation/escapes.h"
#include "foundation/random.h"
#include "mixing/MixFunctions.h"
#include "tests/facade/FacadeFixture.h"

using facadetest::FacadeTest;
using Veltracore::Song;

namespace {

std::string base64(const std::string& bytes) { return base64encode(bytes.data(), static_cast<int>(bytes.size())); }

// What a caller knows of one track.
struct Known {
    std::wstring name, artist, album, genre;
    int year = 0;
    std::string fingerprint, analysis;
    std::vector<int16_t> values;
    int status = 0;
};

// A song mix in score order from one seed, by track name.
std::vector<std::wstring> mixFrom(OrxInterface& facade, const std::wstring& seedPath, int size) {
    auto& impl = static_cast<OrxInterfaceImpl&>(facade);
    LockOn hold(innerLock, 0, 0);
    std::vector<Veltracore::MusicData*> seeds{impl.getInternalSong(seedPath.c_str())};
    EXPECT_NE(seeds[0], nullptr);
    std::vector<Song*> out;
    seedRandom(5);
    Veltracore::mix(impl.getEngine(), seeds, out, nullptr, 0, 0, size, 0, true, nullptr, nullptr, 0, 0, false, 4);
    std::vector<std::wstring> names;
    for (const Song* s : out) names.emplace_back(s->name);
    return names;
}

TEST_F(FacadeTest, SuppliedTracksCarryTheFilesAnalysisAndMixLikeThem) {
    ASSERT_NE(create(), nullptr);
    // Sounds far enough apart that no two count as one recording.
    const std::vector<std::vector<std::string>> sounds = {{"sine", "200"}, {"square", "700"}, {"sawtooth", "1900"},
                                                          {"whitenoise"},  {"pinknoise"},     {"triangle", "4000"}};
    std::vector<std::wstring> files;
    for (size_t i = 0; i < sounds.size(); ++i) {
        const std::string wav = media.file("sound" + std::to_string(i) + ".wav");
        std::vector<std::string> command = {"sox", "-R", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "2"};
        command.insert(command.end(), sounds[i].begin(), sounds[i].end());
        ASSERT_EQ(writetest::run(command), 0);
        const std::string mp3 = media.file("sound" + std::to_string(i) + ".mp3");
        ASSERT_EQ(writetest::run({"lame", "--quiet", "-b", "128", wav, mp3}), 0);
        files.push_back(expand(mp3));
        ASSERT_TRUE(facade->add(files.back().c_str()));
        EXPECT_FALSE(trackHasArchivedTags(files.back().c_str()));
    }
    enableAutomaticTagArchiving(true);
    ASSERT_TRUE(facade->startProcessing(false, false));
    const bool ended = waitForProcessingEnd();
    enableAutomaticTagArchiving(false);
    ASSERT_TRUE(ended);

    std::map<std::wstring, Known> known;
    for (const std::wstring& f : files) {
        SCOPED_TRACE(squash(f));
        // Written into the file at the end of processing.
        EXPECT_TRUE(trackHasArchivedTags(f.c_str()));
        const OrxTrack track = facade->getTrack(f.c_str());
        Known k;
        k.name = track.getName();
        k.artist = track.getArtist().getName();
        k.album = track.getAlbum().getName();
        k.genre = track.getGenre().getName();
        k.year = track.getYear();
        ASSERT_TRUE(track.getTags(k.fingerprint, k.analysis));
        ASSERT_FALSE(k.fingerprint.empty());
        const Song* s = static_cast<OrxInterfaceImpl*>(facade.get())->getInternalSong(f.c_str());
        k.values.assign(s->values, s->values + Veltracore::kAnalysisValues);
        k.status = track.getStatus();
        EXPECT_EQ(k.status, 1);
        known[f] = k;
    }
    const std::vector<std::wstring> fileMix = mixFrom(*facade, files[2], 5);
    ASSERT_EQ(fileMix.size(), 5u);

    // A new library that has never seen the files: every track from what
    // the caller knows, at a place where no file is.
    facade.reset();
    ASSERT_EQ(std::remove(home.file("library.cache").c_str()), 0);
    ASSERT_NE(create(), nullptr);
    std::map<std::wstring, std::wstring> placeOf;
    int n = 0;
    for (const auto& [file, k] : known) {
        const std::wstring place = L"/elsewhere/" + std::to_wstring(++n) + L".mp3";
        placeOf[file] = place;
        ASSERT_TRUE(add(facade.get(), place.c_str(), k.name.c_str(), k.artist.c_str(), k.album.c_str(), k.genre.c_str(),
                        0, k.year, 0, 0, 0, 1000, base64(k.analysis), base64(k.fingerprint), ""));
    }
    for (const auto& [file, k] : known) {
        SCOPED_TRACE(squash(file));
        const OrxTrack track = facade->getTrack(placeOf[file].c_str());
        ASSERT_TRUE(track.isMixable());
        EXPECT_EQ(track.getStatus(), k.status);
        EXPECT_EQ(track.getName(), k.name);
        const Song* s = static_cast<OrxInterfaceImpl*>(facade.get())->getInternalSong(placeOf[file].c_str());
        EXPECT_EQ(std::vector<int16_t>(s->values, s->values + Veltracore::kAnalysisValues), k.values);
        std::string print, analysis;
        ASSERT_TRUE(track.getTags(print, analysis));
        EXPECT_EQ(print, k.fingerprint);
        EXPECT_EQ(analysis, k.analysis);
    }
    EXPECT_EQ(mixFrom(*facade, placeOf[files[2]], 5), fileMix);
}

}  // namespace
