/*
 * Builds rankings around one nested ranking taken from the child elements. Initialisation must
 * succeed first, since createDistance relies on the nested ranking found there. The related spice
 * gathers artists reached from the seeds, gives them one shared weight and wraps the nested
 * distance, which is then divided song by song at scoring time; the association spice returns the
 * nested distance as it is.
 */
#include "spices/RelatedRankings.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Song.h"
#include "foundation/TinyDOM.h"
#include "lookup/RelatedArtists.h"
#include "mixing/RecipeBook.h"
#include "mixing/SpiceRack.h"

using namespace Veltracore;

template <typename Key>
double DistanceTweaks<Key>::operator()(const Song* song) const {
    if (core == nullptr) return kRejectedDistance;
    double d = (*core)(song);
    auto it = multipliers.find(keyOf(song));
    double m = it != multipliers.end() ? it->second : defaultMultiplier;
    // For a positive distance, a multiplier above 1 brings the song closer and one between 0 and 1
    // pushes it away: 0.6 becomes 0.5 with 1.2, but 1.2 with 0.5.
    return m != 0.0 ? d / m : d;
}

template <typename Key>
double DistanceTweaks<Key>::operator()(const ProfileProvider* item) const {
    return profileCore != nullptr ? (*profileCore)(item) : kRejectedDistance;
}

// The template bodies live in this source file, so these instantiations let other files link
// against the three key types.
template class DistanceTweaks<Artist>;
template class DistanceTweaks<Album>;
template class DistanceTweaks<Song>;

Artist* ArtistDistanceTweaks::keyOf(const Song* song) const { return song != nullptr ? song->artist : nullptr; }
Album* AlbumDistanceTweaks::keyOf(const Song* song) const { return song != nullptr ? song->album : nullptr; }
Song* SongDistanceTweaks::keyOf(const Song* song) const { return const_cast<Song*>(song); }

namespace {

// A whole number read like atoi, held to a sane hop count.
int hopCount(const std::string& text) {
    // Text without a leading number reads as 0. The clamp comes before the narrowing to int: "-3"
    // gives 0 and "40" gives 16.
    long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp(value, 0L, 16L));
}

}  // namespace

bool RelatedArtistDistance::initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) {
    std::string hopsText = element->get("hops");
    if (!hopsText.empty()) hops = hopCount(hopsText);
    std::string weightText = element->get("weight");
    // Text that is not a number gives 0, which the scoring treats as no change.
    if (!weightText.empty()) weight = std::atof(weightText.c_str());
    // Every spice child is made; the first ranking is kept.
    for (TinyNode* child : element->children) {
        if (!isSpice(child->name)) continue;
        NestedRanking made;
        made.take(book.createSpice(recipe, child));
        if (made && !nested) nested = std::move(made);
    }
    if (!nested) {
        book.addError(recipe, L"Related spice contains no core distance.");
        return false;
    }
    return true;
}

SongDistance* RelatedArtistDistance::createDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds,
                                                    BySongs* definition) {
    std::vector<Artist*> related;
    if (engine != nullptr)
        for (MusicData* seed : seeds) {
            // The type check must come before the cast to Song, as a seed may be another kind of
            // music data.
            if (seed == nullptr || seed->getMusicDataType() != 2) continue;
            Artist* artist = static_cast<Song*>(seed)->artist;
            if (artist != nullptr) getRelatedArtists(engine, artist, hops, related);
        }
    std::map<Artist*, double> multipliers;
    // Keying by artist collapses duplicates: an artist related to several seeds still gets the
    // weight once.
    for (Artist* artist : related) multipliers[artist] = weight;
    SongDistance* d = nested.ranking->createDistance(mix, engine, seeds, definition);
    if (d == nullptr) return nullptr;
    // The distance copies the map, so the local one may go out of scope. Artists missing from it
    // get 1.0, which keeps the nested distance; without an engine that holds for every song.
    return new ArtistDistanceTweaks(d, multipliers, 1.0);
}

SongDistance* RelatedArtistDistance::createDistance(MixEngine& mix, Engine* engine, MusicData* seed,
                                                    BySongs* definition) {
    std::vector<MusicData*> seeds{seed};
    return createDistance(mix, engine, seeds, definition);
}

// Errors reported inside the loop do not end it: the first valid ranking is kept, and the spice
// fails only when none was found.
bool AssociationSpice::initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) {
    for (TinyNode* child : element->children) {
        if (!isSpice(child->name)) {
            book.addError(recipe, L"Invalid XML inside association.");
            continue;
        }
        NestedRanking made;
        made.take(book.createSpice(recipe, child));
        if (!made)
            book.addError(recipe, L"Invalid ranking inside association (1).");
        else if (nested)
            book.addError(recipe, L"Association rule may not contain multiple rankings.");
        else
            nested = std::move(made);
    }
    if (!nested) {
        book.addError(recipe, L"Association spice contains no core distance.");
        return false;
    }
    return true;
}

// The per-artist, per-album and per-song maps have no source of entries, so
// no tweak distance is put around the nested distance.
SongDistance* AssociationSpice::createDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds,
                                               BySongs* definition) {
    return nested.ranking->createDistance(mix, engine, seeds, definition);
}

SongDistance* AssociationSpice::createDistance(MixEngine& mix, Engine* engine, MusicData* seed, BySongs* definition) {
    std::vector<MusicData*> seeds{seed};
    return createDistance(mix, engine, seeds, definition);
}
