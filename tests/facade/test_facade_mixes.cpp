// The facade's mix calls over a generated library of analysed songs: mix
// configurations, song, album, artist and mood mixes, remixes with their
// corrections, shuffles, and mixes driven by a DJ from a DJ file.
#include <algorithm>
#include <map>
#include <set>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/ListGenerators.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "facade/MixConfigurationImpl.h"
#include "facade/OrxInterfaceImpl.h"
#include "foundation/random.h"
#include "mixing/MoodEnergy.h"
#include "tests/engine/LibraryFixture.h"
#include "tests/facade/FacadeFixture.h"

using facadetest::FacadeTest;

namespace {

using Veltracore::Song;

// Runs the mix calls on songs whose tags and analysis values are put straight into the engine, so
// most tests need neither sound files nor the analyser. A configuration carries the settings; a
// mix call takes the facade, seeds and configuration and can hand back a remix configuration,
// which the caller deletes and the facade keeps in a linked list. Expected sizes follow from this
// count and the spread over genres, artists and albums: 39 songs over three genres make 13 each.
// Changing it means working out those sizes again.
constexpr int kSongs = 39;
const wchar_t* const kGenres[] = {L"Rock", L"Jazz", L"Pop"};

// The index fixes the path: song 7 is /music/1/7.fak, as 7 % 6 is 1. The folder number is also the
// album number, so an album's songs share one folder.
std::wstring songPath(int i) { return L"/music/" + std::to_wstring(i % 6) + L"/" + std::to_wstring(i) + L".fak"; }

class MixTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        ASSERT_NE(create(), nullptr);
        // Songs of three genres, twelve artists and six albums, with analysis
        // values of a fixed random series, and profiles for the albums.
        seedRandom(11);
        Veltracore::Engine& engine = *impl().getEngine();
        for (int i = 0; i < kSongs; ++i) {
            const std::wstring n = std::to_wstring(i);
            // Twelve and six are multiples of three, so each artist and each album stays within
            // one genre. Song 7 gets artist 7, album 1 and the second genre.
            Song* s = librarytest::addTagged(engine, songPath(i),
                                             librarytest::tags(L"Title " + n, L"Artist " + std::to_wstring(i % 12),
                                                               L"Album " + std::to_wstring(i % 6), kGenres[i % 3]));
            ASSERT_NE(s, nullptr);
            // Marks the song as analysed. Without this flag it cannot serve as a mood seed, as the
            // mood test shows by clearing it.
            s->flags |= Veltracore::kSongHasData;
            // The remainder is shifted down to lie around zero: a draw of 2500 leaves 499 and
            // gives -501. A draw that is not negative stays within -1000 to 1000, well inside 16
            // bits.
            for (int16_t& v : s->values) v = static_cast<int16_t>(randomInt() % 2001 - 1000);
            // Three minutes for every song, so that a limit in minutes turns into an exact number
            // of songs.
            s->seconds = 180;
        }
        for (Veltracore::Album* a : engine.albums) {
            double values[Veltracore::kStyleDimensions];
            for (double& v : values) v = (randomInt() % 100) / 50.0;
            // The album's former profile is deleted before the pointer is replaced, since nothing
            // else would free it.
            delete a->profile;
            a->profile = new Veltracore::Profile(values, 5);
        }
        // Comes last, when all song values and album profiles are in place.
        engine.calibrate();
    }

    OrxInterfaceImpl& impl() { return *static_cast<OrxInterfaceImpl*>(facade.get()); }
    // Looks the song up anew at each call, so a song that was removed gives an invalid handle.
    OrxTrack track(int i) { return facade->getTrack(songPath(i).c_str()); }
    std::wstring genreOf(const OrxTrack& t) { return t.getGenre().getName(); }

    static void expectDistinctValid(const std::vector<OrxTrack>& tracks) {
        // A set drops repeated paths, so its size equals the list's only if no song comes twice.
        // Two invalid handles would also collide, both having an empty path.
        std::set<std::wstring> files;
        for (const OrxTrack& t : tracks) {
            EXPECT_TRUE(t.isValid());
            files.insert(t.getFile());
        }
        EXPECT_EQ(files.size(), tracks.size());
    }
    // Compares with handle equality, so a different handle of the same song counts as found.
    static bool contains(const std::vector<OrxTrack>& tracks, const OrxTrack& wanted) {
        return std::any_of(tracks.begin(), tracks.end(), [&](const OrxTrack& t) { return t == wanted; });
    }
};

TEST_F(MixTest, ConfigurationKeepsItsSettingsAndStartsWithoutWindowOrDJ) {
    // The arguments are limit type, size, genre preference, variety, restriction to seed genres
    // and inclusion of seeds. Each has a value of its own or is opposite to its neighbour, so
    // swapped ones would show.
    std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitMinutes, 60, 25, 3, true, false));
    EXPECT_EQ(c->getPlaylistType(), kLimitMinutes);
    EXPECT_EQ(c->getPlaylistSize(), 60);
    EXPECT_EQ(c->getGenrePreference(), 25);
    EXPECT_EQ(c->getVariety(), 3);
    EXPECT_TRUE(c->getRestrictToSeedGenres());
    EXPECT_FALSE(c->getAlwaysIncludeSeedsInMix());
    EXPECT_EQ(c->getRestrictDuplicateArtistsSize(), 0);
    EXPECT_EQ(c->getRestrictDuplicateArtistsType(), kLimitSongs);
    EXPECT_FALSE(c->getDJ().isValid());

    // Artist style and genre preference are one value.
    c->setArtistStyle(40);
    EXPECT_EQ(c->getGenrePreference(), 40);
    c->setGenrePreference(70);
    EXPECT_EQ(c->getArtistStyle(), 70);
    c->setRestrictDuplicateArtists(3, kLimitMegabytes);
    EXPECT_EQ(c->getRestrictDuplicateArtistsSize(), 3);
    EXPECT_EQ(c->getRestrictDuplicateArtistsType(), kLimitMegabytes);
}

TEST_F(MixTest, TrackMixGivesTheAskedSizeAndKeepsItsSeedsWhenAsked) {
    std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitSongs, 10, 0, 0, false, true));
    // Two seeds of different genres, artists and albums; both must be among the ten songs, not
    // come on top of them.
    const std::vector<OrxTrack> seeds = {track(0), track(7)};
    const std::vector<OrxTrack> mix = createTrackMix(facade.get(), seeds, *c, nullptr);
    ASSERT_EQ(mix.size(), 10u);
    expectDistinctValid(mix);
    EXPECT_TRUE(contains(mix, seeds[0]));
    EXPECT_TRUE(contains(mix, seeds[1]));

    // The one-seed form, in minutes: twelve songs of three minutes fill 36.
    const std::vector<OrxTrack> timed = createTrackMix(facade.get(), track(3), kLimitMinutes, 36, 0, 0, false, true);
    EXPECT_EQ(timed.size(), 12u);
    expectDistinctValid(timed);
    EXPECT_TRUE(contains(timed, track(3)));
}

TEST_F(MixTest, TheDuplicateArtistWindowReachesTheMixAndItsRemix) {
    // Twelve artists of three songs each; a window of twelve songs allows
    // each artist once in a mix of twelve.
    auto artistsOf = [](const std::vector<OrxTrack>& tracks) {
        std::set<std::wstring> names;
        for (const OrxTrack& t : tracks) names.insert(t.getArtist().getName());
        return names.size();
    };
    std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitSongs, 12, 0, 0, false, true));
    const std::vector<OrxTrack> open = createTrackMix(facade.get(), {track(9)}, *c, nullptr);
    ASSERT_EQ(open.size(), 12u);
    // The control case: without a window at least one artist repeats, so twelve different artists
    // further down are the work of the window.
    EXPECT_LT(artistsOf(open), 12u);

    // Set on the configuration and not on the mix. The remix is given the same configuration again
    // and so must keep to the window too.
    c->setRestrictDuplicateArtists(12, kLimitSongs);
    RemixConfiguration* made = nullptr;
    const std::vector<OrxTrack> spread = createTrackMix(facade.get(), {track(9)}, *c, &made);
    ASSERT_NE(made, nullptr);
    std::unique_ptr<RemixConfiguration> remix(made);
    EXPECT_EQ(spread.size(), 12u);
    EXPECT_EQ(artistsOf(spread), 12u);
    // The remix names no seeds: they are held in the remix configuration, while size and window
    // come from the configuration passed here.
    const std::vector<OrxTrack> again = remix->createMix(facade.get(), *c);
    EXPECT_EQ(again.size(), 12u);
    EXPECT_EQ(artistsOf(again), 12u);
}

TEST_F(MixTest, RestrictingToSeedGenresKeepsTheMixInThoseGenres) {
    // Two genres hold 26 songs; 30 are asked for.
    const std::vector<OrxTrack> seeds = {track(0), track(1)};
    const std::set<std::wstring> seedGenres = {genreOf(seeds[0]), genreOf(seeds[1])};
    ASSERT_EQ(seedGenres.size(), 2u);
    // The unrestricted pass shows that the library can fill 30 places, so the shorter mix of the
    // first pass comes from the restriction alone.
    for (bool restrict : {true, false}) {
        SCOPED_TRACE(restrict);
        std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitSongs, 30, 0, 0, restrict, true));
        const std::vector<OrxTrack> mix = createTrackMix(facade.get(), seeds, *c, nullptr);
        std::set<std::wstring> genres;
        for (const OrxTrack& t : mix) genres.insert(genreOf(t));
        if (restrict) {
            // A restricted mix falls short of the asked size and does not borrow from the third
            // genre: 13 and 13 songs are all there are.
            EXPECT_EQ(mix.size(), 26u);
            EXPECT_EQ(genres, seedGenres);
        } else {
            EXPECT_EQ(mix.size(), 30u);
            // The seed genres can give at most 26 of the 30 songs, so at least four must come from
            // the third.
            EXPECT_EQ(genres.size(), 3u);
        }
    }
    // The one-seed form restricts to the seed's genre.
    const std::vector<OrxTrack> one = createTrackMix(facade.get(), track(2), kLimitSongs, 30, 0, 0, true, true);
    EXPECT_EQ(one.size(), 13u);
    for (const OrxTrack& t : one) EXPECT_EQ(genreOf(t), genreOf(track(2)));
}

TEST_F(MixTest, InvalidSeedsGiveAnEmptyMixAndNoRemix) {
    std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitSongs, 10, 0, 0, false, false));
    OrxTrack gone = track(4);
    ASSERT_TRUE(facade->remove(songPath(4).c_str()));
    ASSERT_FALSE(gone.isValid());
    // A pointer that is not null and is never followed. Finding null afterwards proves that the
    // call wrote to it even though it made no mix.
    RemixConfiguration* sentinel = reinterpret_cast<RemixConfiguration*>(uintptr_t{1});
    RemixConfiguration* remix = sentinel;
    // One handle was emptied by the removal and the other never had a song; both kinds are left
    // out, and no seed remains.
    EXPECT_TRUE(createTrackMix(facade.get(), {gone, OrxTrack()}, *c, &remix).empty());
    EXPECT_EQ(remix, nullptr);
    EXPECT_EQ(impl().remixList, nullptr);
    EXPECT_TRUE(createTrackMix(facade.get(), gone, kLimitSongs, 10, 0, 0, false, false).empty());
    // Set again because the call above wrote null, which would otherwise hide a call that writes
    // nothing.
    remix = sentinel;
    EXPECT_TRUE(createAlbumMix(facade.get(), std::vector<OrxAlbum>{OrxAlbum()}, *c, &remix).empty());
    EXPECT_EQ(remix, nullptr);
    EXPECT_TRUE(createArtistMix(facade.get(), OrxArtist(), kLimitSongs, 10, 0, 0).empty());
}

TEST_F(MixTest, AlbumAndArtistMixesGiveTheAskedSize) {
    std::vector<OrxAlbum> albums;
    facade->getAlbums(albums);
    std::vector<OrxArtist> artists;
    facade->getArtists(artists);
    ASSERT_GE(albums.size(), 2u);
    ASSERT_GE(artists.size(), 2u);
    std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitSongs, 8, 50, 0, false, false));

    RemixConfiguration* remix = nullptr;
    // The invalid album in the middle is passed over. The two valid ones are enough for a full
    // mix, so one dead handle does not spoil a list.
    std::vector<OrxTrack> mix = createAlbumMix(facade.get(), {albums[0], OrxAlbum(), albums[1]}, *c, &remix);
    EXPECT_EQ(mix.size(), 8u);
    expectDistinctValid(mix);
    ASSERT_NE(remix, nullptr);
    // The caller owns what the call handed out; no smart pointer holds it here, so it is deleted
    // by hand.
    delete remix;

    mix = createArtistMix(facade.get(), {artists[0], artists[1]}, *c, nullptr);
    EXPECT_EQ(mix.size(), 8u);
    expectDistinctValid(mix);

    mix = createAlbumMix(facade.get(), albums[2], kLimitSongs, 6, 50, 0);
    EXPECT_EQ(mix.size(), 6u);
    expectDistinctValid(mix);
    mix = createArtistMix(facade.get(), artists[2], kLimitSongs, 6, 50, 0);
    EXPECT_EQ(mix.size(), 6u);
    expectDistinctValid(mix);
}

TEST_F(MixTest, MoodMixStartsFromTheSongAtTheMoodsPlace) {
    // Moods outside 0..1 count as the nearest end; the seed, closest to
    // itself, leads its mix.
    std::map<double, std::wstring> firsts;
    for (double mood : {-1.0, 0.0, 0.5, 1.0, 2.0}) {
        SCOPED_TRACE(mood);
        const std::vector<OrxTrack> mix = createMoodMix(facade.get(), mood, kLimitSongs, 7, 0, 0);
        ASSERT_EQ(mix.size(), 7u);
        expectDistinctValid(mix);
        // Asks for the seed separately with the same mood. The mix must begin with exactly this
        // song, not merely contain it.
        Song* seed = Veltracore::getEnergyMoodSeed(impl().getEngine(), mood);
        ASSERT_NE(seed, nullptr);
        EXPECT_EQ(mix[0].getFile(), seed->getFull());
        firsts[mood] = mix[0].getFile();
    }
    // Looking up by a floating-point key is exact here, since the keys are the same literals as in
    // the loop. Mood -1 must act as 0, and 2 as 1.
    EXPECT_EQ(firsts[-1.0], firsts[0.0]);
    EXPECT_EQ(firsts[2.0], firsts[1.0]);
    EXPECT_NE(firsts[0.0], firsts[1.0]);
    // Without analysed songs there is no seed and no mix.
    for (Song* s : impl().getEngine()->songs) s->flags &= ~Veltracore::kSongHasData;
    EXPECT_TRUE(createMoodMix(facade.get(), 0.5, kLimitSongs, 7, 0, 0).empty());
}

TEST_F(MixTest, RemixAppliesItsCorrectionsAndGivesTheAskedSize) {
    std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitSongs, 8, 0, 0, false, true));
    RemixConfiguration* made = nullptr;
    const std::vector<OrxTrack> mix = createTrackMix(facade.get(), {track(0)}, *c, &made);
    ASSERT_EQ(mix.size(), 8u);
    ASSERT_NE(made, nullptr);
    std::unique_ptr<RemixConfiguration> remix(made);
    // A second view of the object, needed for its generator and the list check. The holder above
    // remains the owner.
    auto* impl = static_cast<RemixConfigurationImpl*>(made);
    EXPECT_EQ(this->impl().remixList, impl);

    // The two songs to be driven out are taken from the first mix, so their absence from the next
    // one is due to the corrections and not to chance.
    OrxTrack closer = track(20), away = mix[3], dropped = mix[5];
    remix->moreLike(closer);
    remix->lessLike(away);
    remix->replace(dropped);
    // Raised from 8 to 9 after the first mix, to show that a remix takes its size from the
    // configuration passed in and not from the mix it came from.
    c->setPlaylistSize(9);
    std::vector<OrxTrack> again = remix->createMix(facade.get(), *c);
    EXPECT_EQ(again.size(), 9u);
    expectDistinctValid(again);
    EXPECT_FALSE(contains(again, dropped));
    EXPECT_FALSE(contains(again, away));
    Veltracore::BySongs* generator = impl->getGenerator();
    // Each correction lands in a list of its own: more-like in the positives, less-like in the
    // negatives, replace in the exclusions. The seed is counted in none of them, which is why each
    // holds exactly one song.
    EXPECT_EQ(generator->positives.size(), 1u);
    EXPECT_EQ(generator->negatives.size(), 1u);
    EXPECT_EQ(generator->exclusions.size(), 1u);

    // The corrections are added again at every mix.
    again = remix->createMix(facade.get(), *c);
    EXPECT_EQ(again.size(), 9u);
    // Two although the correction was given once, because each of the two remixes added it. Code
    // that reads these lists must allow for repeated songs.
    EXPECT_EQ(generator->positives.size(), 2u);
}

TEST_F(MixTest, RemixConfigurationsFollowTheLibraryAndLeaveTheListWhenDeleted) {
    std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitSongs, 6, 0, 0, false, true));
    RemixConfiguration *first = nullptr, *second = nullptr;
    createTrackMix(facade.get(), {track(0)}, *c, &first);
    createTrackMix(facade.get(), {track(1)}, *c, &second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* one = static_cast<RemixConfigurationImpl*>(first);
    auto* two = static_cast<RemixConfigurationImpl*>(second);
    // A new configuration is put at the head of the list, so the later one leads and points to the
    // earlier one.
    EXPECT_EQ(impl().remixList, two);
    EXPECT_EQ(two->next, one);

    // The seed leaves the library, and with it the definition.
    Song* seed = impl().getInternalSong(songPath(0).c_str());
    // Makes sure the seed was there to begin with; otherwise its absence after the removal would
    // prove nothing.
    ASSERT_TRUE(one->getGenerator()->containsSeed(seed));
    ASSERT_TRUE(facade->remove(songPath(0).c_str()));
    EXPECT_FALSE(one->getGenerator()->containsSeed(seed));
    EXPECT_TRUE(std::find(one->getGenerator()->songs.begin(), one->getGenerator()->songs.end(), seed) ==
                one->getGenerator()->songs.end());

    // Deletes the tail first: the head must stay and its link become null, or it would point to
    // freed memory. Deleting the head afterwards empties the list.
    delete first;
    EXPECT_EQ(impl().remixList, two);
    EXPECT_EQ(two->next, nullptr);
    delete second;
    EXPECT_EQ(impl().remixList, nullptr);
}

TEST_F(MixTest, ShuffleReordersValidHandlesAndDropsInvalidOnes) {
    std::vector<OrxTrack> tracks;
    facade->getTracks(tracks, false);
    tracks.resize(10);
    // An invalid handle at index 4 makes eleven entries. It sits inside the list, so dropping it
    // means closing a gap and not just cutting the end.
    tracks.insert(tracks.begin() + 4, OrxTrack());
    std::set<std::wstring> before;
    for (const OrxTrack& t : tracks)
        if (t.isValid()) before.insert(t.getFile());

    for (int mode : {0, 1, 2, 3, 5, 6, 9}) {
        SCOPED_TRACE(mode);
        // Every mode gets a new copy with the invalid handle still in it; a list already shuffled
        // would have lost it.
        std::vector<OrxTrack> list = tracks;
        EXPECT_TRUE(shuffle(facade.get(), list, static_cast<OrxShuffle>(mode)));
        std::set<std::wstring> after;
        for (const OrxTrack& t : list) after.insert(t.getFile());
        EXPECT_EQ(list.size(), 10u);
        // Compares sets, as a shuffle may give any order but must neither lose nor repeat a song.
        EXPECT_EQ(after, before);
    }
    std::vector<OrxTrack> list = tracks;
    // A refused mode returns false but has still dropped the invalid handle, leaving ten entries.
    EXPECT_FALSE(shuffle(facade.get(), list, static_cast<OrxShuffle>(7)));
    ASSERT_EQ(list.size(), 10u);
    // A refused mode keeps the order of the valid handles.
    for (size_t i = 0, j = 0; i < tracks.size(); ++i) {
        if (tracks[i].isValid()) {
            EXPECT_EQ(list[j], tracks[i]);
            ++j;
        }
    }
}

TEST_F(MixTest, ADJsRecipeDrivesTheMixAndItsRemix) {
    testsupport::TempDir djs;
    // Besides its own style, variety and shuffle, this DJ has a recipe, which sets it apart from
    // the plain one in the next test. The playlist size still comes from the configuration.
    djs.write("calm.v3dj",
              "<dj name=\"Calm\" style=\"40\" variety=\"2\" shuffle=\"random\">"
              "<recipe><acoustic/></recipe></dj>");
    facade->setDJFolder(expand(djs.path()).c_str());
    std::vector<OrxDJ> list;
    facade->getDJs(list);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].getName(), L"Calm");

    std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitSongs, 9, 0, 0, false, true));
    c->setDJ(list[0]);
    // One handle is in the list and one in the configuration, which registers its own copy when
    // the DJ is set.
    EXPECT_EQ(impl().handleCount(list[0]._access()), 2u);
    RemixConfiguration* made = nullptr;
    const std::vector<OrxTrack> mix = createTrackMix(facade.get(), {track(5)}, *c, &made);
    ASSERT_NE(made, nullptr);
    std::unique_ptr<RemixConfiguration> remix(made);
    EXPECT_EQ(mix.size(), 9u);
    expectDistinctValid(mix);
    EXPECT_TRUE(contains(mix, track(5)));
    EXPECT_EQ(remix->createMix(facade.get(), *c).size(), 9u);

    // The configuration's handle goes with the configuration.
    c.reset();
    // Only the list's handle is left although the remix configuration still lives, so that one
    // keeps no registered handle of the DJ.
    EXPECT_EQ(impl().handleCount(list[0]._access()), 1u);
}

TEST_F(MixTest, ADJWithoutARecipeLeavesTheMixToTheNumbers) {
    testsupport::TempDir djs;
    djs.write("plain.v3dj", "<dj name=\"Plain\"/>");
    facade->setDJFolder(expand(djs.path()).c_str());
    std::vector<OrxDJ> list;
    facade->getDJs(list);
    ASSERT_EQ(list.size(), 1u);
    std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitSongs, 6, 0, 0, false, true));
    // Made before the DJ is set, as the yardstick for the mix with the DJ.
    const std::vector<OrxTrack> numeric = createTrackMix(facade.get(), {track(8)}, *c, nullptr);
    c->setDJ(list[0]);
    RemixConfiguration* made = nullptr;
    const std::vector<OrxTrack> mix = createTrackMix(facade.get(), {track(8)}, *c, &made);
    ASSERT_NE(made, nullptr);
    std::unique_ptr<RemixConfiguration> remix(made);
    // Compares handle by handle, so the songs must be the same and in the same order. This relies
    // on equal settings giving an equal mix, which holds here with variety 0.
    EXPECT_EQ(mix, numeric);
    EXPECT_EQ(remix->createMix(facade.get(), *c).size(), 6u);
    std::vector<OrxAlbum> albums;
    facade->getAlbums(albums);
    // All six albums are seeds here, and the recipe-less DJ does not get in the way of an album
    // mix either.
    EXPECT_EQ(createAlbumMix(facade.get(), albums, *c, nullptr).size(), 6u);
}

// The same calls over files analysed by the stand-in analyser.
TEST_F(FacadeTest, AnalysedFilesMixAndRemixToTheAskedSize) {
    ASSERT_NE(create(), nullptr);
    // Sounds of their own shape and loudness; songs whose fingerprints match
    // count as one in a mix, so a few more are made than are mixed.
    const std::vector<std::vector<std::string>> sounds = {
        {"sine", "200-1800"}, {"square", "90"}, {"pinknoise"},         {"sawtooth", "1200-150"},
        {"triangle", "440"},  {"brownnoise"},   {"square", "700-300"}, {"whitenoise"},
    };
    std::vector<std::wstring> files;
    for (size_t i = 0; i < sounds.size(); ++i) {
        const std::string wav = media.file("sound" + std::to_string(i) + ".wav");
        std::vector<std::string> command = {"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "3"};
        command.insert(command.end(), sounds[i].begin(), sounds[i].end());
        // The volume must follow the sound's own arguments, as sox applies effects in order. Sound
        // 0 becomes "synth 3 sine 200-1800 vol 0.9"; odd ones get 0.2, so neighbours also differ
        // in loudness.
        command.insert(command.end(), {"vol", i % 2 == 0 ? "0.9" : "0.2"});
        ASSERT_EQ(writetest::run(command), 0);
        files.push_back(expand(wav));
        ASSERT_TRUE(facade->add(files.back().c_str()));
    }
    ASSERT_TRUE(facade->startProcessing(false, false));
    // Processing goes on after the start call returns, so the analysed songs can be counted only
    // after this wait.
    ASSERT_TRUE(waitForProcessingEnd());
    std::vector<OrxTrack> analysed;
    facade->getTracks(analysed, true);
    // All eight must have been analysed, or the mixes below could run short of songs.
    ASSERT_EQ(analysed.size(), 8u);
    std::unique_ptr<MixConfiguration> c(createMixConfiguration(kLimitSongs, 5, 0, 0, false, true));
    RemixConfiguration* made = nullptr;
    const OrxTrack seed = facade->getTrack(files[2].c_str());
    const std::vector<OrxTrack> mix = createTrackMix(facade.get(), {seed}, *c, &made);
    ASSERT_NE(made, nullptr);
    std::unique_ptr<RemixConfiguration> remix(made);
    EXPECT_EQ(mix.size(), 5u);
    EXPECT_EQ(mix[0], seed);

    // The second song and not the first, since the first is the seed, which this configuration
    // asks to keep in the mix.
    OrxTrack away = mix[1];
    remix->replace(away);
    const std::vector<OrxTrack> again = remix->createMix(facade.get(), *c);
    EXPECT_EQ(again.size(), 5u);
    EXPECT_TRUE(std::none_of(again.begin(), again.end(), [&](const OrxTrack& t) { return t == away; }));
    EXPECT_EQ(createMoodMix(facade.get(), 0.5, kLimitSongs, 4, 0, 0).size(), 4u);
}

}  // namespace
