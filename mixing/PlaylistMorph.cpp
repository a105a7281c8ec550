/*
 * Makes one small mix around each analysed song and gathers them all in a single collector. The
 * exclusions, the optional reject rule and the duplicate filter are put on that collector before
 * the loop, so they hold across all the mixes.
 */
#include "mixing/PlaylistMorph.h"

#include <memory>

#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "engine/SongCollector.h"
#include "mixing/CollectorRules.h"
#include "mixing/Distances.h"
#include "mixing/MixEngine.h"

namespace Veltracore {

namespace {

std::unique_ptr<SongDistance> nearSong(Engine* engine, Song* song) {
    auto distance = std::make_unique<MultiSongDistance>(engine);
    distance->seeds.push_back(song);
    return distance;
}

}  // namespace

std::vector<Song*> morphSongs(Engine* engine, std::vector<Song*>& songs, int weight, bool noAggregate,
                              GenreFilter* filter, int rejectA, int rejectB, bool mixFlag, void* context) {
    MixEngine mixer;
    mixer.add(engine);
    SongCollector collector(0, 0);
    addExclusions(collector, songs);
    if (rejectA > 0) addReject(collector, rejectA, rejectB);
    addDuplicateSongFilter(collector);

    // Declared outside the loop because the distance made for each song is given a pointer to this
    // one profile.
    std::unique_ptr<Profile> aggregate;
    if (weight > 0 && !noAggregate) aggregate.reset(engine->getAggregateProfile(songs, 2));

    for (Song* song : songs) {
        // Breaking instead of returning hands back the songs collected before the cancel.
        if (engine->listener != nullptr && engine->listener->isCanceled(context)) break;
        if (song == nullptr || !song->hasData()) continue;
        // Room is added only for songs that get a mix: ten songs, two of them without analysis,
        // make room for eight.
        collector.addToCapacityLeft(1);
        std::unique_ptr<SongDistance> distance;
        const Profile* profile = aggregate != nullptr ? aggregate.get() : song->getProfile();
        if (weight > 0 && profile != nullptr)
            distance = std::make_unique<DistanceWithProfile>(profile, weight, mixFlag, song);
        else
            distance = nearSong(engine, song);
        mixer.createMix(filter, distance.get(), collector);
    }

    std::vector<Song*> result;
    for (int i = 0; i < collector.getCount(); ++i) result.push_back(collector.getSong(i));
    return result;
}

}  // namespace Veltracore
