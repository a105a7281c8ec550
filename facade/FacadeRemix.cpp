// Remix configurations: the definition of an earlier mix, corrected by the
// caller's more-like, less-like and replace tracks and mixed again. A live
// configuration is listed in the facade's remix list, so that the facade can
// take leaving songs out of its definition.
#include "engine/ListGenerators.h"
#include "engine/Song.h"
#include "facade/FacadeState.h"
#include "facade/MixConfigurationImpl.h"
#include "facade/OrxInterfaceImpl.h"
#include "foundation/connect2.h"
#include "mixing/DJ.h"
#include "mixing/MixFunctions.h"

using Veltracore::Song;

namespace {

// Keeps the song definition behind a finished mix and mixes it again with corrections. The
// constructor takes over the definition and links the object into the facade's list, and the
// destructor unlinks it before the definition is freed, both under the engine lock. createMix
// feeds the track lists into the definition, runs the remix on it and reads the new songs back
// from that same object, so each run builds on the one before.
constexpr int kSiteRemix = 1024;
constexpr int kSiteRemixCreated = 1025;
constexpr int kSiteRemixDeleted = 1026;

}  // namespace

RemixConfigurationImpl::RemixConfigurationImpl(Veltracore::BySongs* definition) : generator(definition) {
    LockOn hold(innerLock, kSiteRemixCreated, 0);
    if (OrxInterfaceImpl* facade = facade::mmi.load()) {
        next = facade->remixList;
        facade->remixList = this;
    }
}

RemixConfigurationImpl::~RemixConfigurationImpl() {
    {
        LockOn hold(innerLock, kSiteRemixDeleted, 0);
        if (OrxInterfaceImpl* facade = facade::mmi.load()) {
            // Walks the links rather than the objects, so taking out the first entry needs no
            // special case.
            for (RemixConfigurationImpl** link = &facade->remixList; *link != nullptr; link = &(*link)->next) {
                if (*link != this) continue;
                *link = next;
                break;
            }
        }
        // Freed while the lock is still held and after the unlinking, so removeSong can't meet a
        // definition that is being destroyed.
        generator.reset();
    }
    // The lists release their handles as members, after the definition.
}

std::vector<OrxTrack> RemixConfigurationImpl::createMix(OrxInterface* facade, const MixConfiguration& configuration) {
    LockOn hold(innerLock, kSiteRemix, 0);
    Veltracore::Engine* engine = facade != nullptr ? static_cast<OrxInterfaceImpl*>(facade)->getEngine() : nullptr;
    if (engine == nullptr || generator == nullptr) return {};
    auto songOf = [](const OrxTrack& track) { return static_cast<Song*>(track._access()); };
    // Handles emptied since the caller listed them are skipped. The lists aren't cleared, so a
    // further call passes their songs again.
    for (const OrxTrack& track : moreLikeList)
        if (Song* song = songOf(track)) generator->addPositive(song);
    for (const OrxTrack& track : lessLikeList)
        if (Song* song = songOf(track)) generator->addNegative(song);
    for (const OrxTrack& track : replaceList)
        if (Song* song = songOf(track)) generator->addExclusion(song);

    const int size = configuration.getPlaylistSize();
    const int unit = configuration.getPlaylistType();
    const int window = configuration.getRestrictDuplicateArtistsSize();
    const int windowUnit = configuration.getRestrictDuplicateArtistsType();
    // With a recipe, the configuration's variety isn't used. The new songs appear in
    // generator->songs, which must be read only after this call.
    if (Veltracore::DJ* dj = recipeDJOf(configuration))
        Veltracore::remix(engine, generator.get(), nullptr, dj, dj->recipe, size, unit, window, windowUnit, true);
    else
        Veltracore::remix(engine, generator.get(), nullptr, configuration.getVariety(), size, unit, window, windowUnit,
                          true);
    std::vector<OrxTrack> out;
    out.reserve(generator->songs.size());
    for (Song* song : generator->songs) out.emplace_back(song);
    return out;
}
