#include "lookup/RelatedArtists.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <unordered_set>

#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/LibraryHooks.h"
#include "foundation/connect2.h"
#include "foundation/log.h"
#include "lookup/ArtistLookups.h"
#include "lookup/Messages.h"
#include "lookup/Transport.h"

using Veltracore::Artist;
using Veltracore::Engine;

std::vector<int> todo;
ClusterPlaylistMaker clusterPlaylistMaker = nullptr;

namespace {

constexpr int kLookupListLockSite = 3;
constexpr int kNetworkLockSite = 1;

// An artist with either id is neither collected nor expanded by the walks, so artists that merely
// share such an id are not linked through it.
bool hasNoRelations(int id) { return id == 0 || id == Veltracore::kVariousArtistsID; }

// The related-artist ids of an artist (custom field 200): a count, then the ids.
const int* relatedIDs(const Artist* artist, int& count) {
    const int* list = static_cast<const int*>(artist->getCustomField(Veltracore::kArtistRelated));
    // A missing list and a stored count below 1 both give 0, so callers can loop without testing
    // the pointer. A field of 2, 71, 85 gives count 2 and a pointer to 71.
    count = list != nullptr && list[0] > 0 ? list[0] : 0;
    return list != nullptr ? list + 1 : nullptr;
}

}  // namespace

Artist* getArtistByID(Engine* engine, int id) {
    // The library is searched first, so its artist wins when both lists hold the id.
    for (Artist* a : engine->artists)
        if (a->id == id) return a;
    for (Artist* a : engine->remoteArtists)
        if (a->id == id) return a;
    return nullptr;
}

// The recursive step: collect the artists that carry this artist's id, then follow its related ids
// one level deeper. The set of seen ids is shared by the whole walk, which ends cycles.
void getRelatedArtists(Engine* engine, Artist* artist, int depth, std::set<int>& seen, std::vector<Artist*>& result,
                       Artist* origin) {
    if (hasNoRelations(artist->id)) return;
    // Several artists can carry the same id, so both lists are scanned to the end. The pointer
    // test keeps the starting artist out, even when a path leads back to its id.
    for (Artist* a : engine->artists)
        if (a != origin && a->id == artist->id) result.push_back(a);
    for (Artist* a : engine->remoteArtists)
        if (a->id == artist->id) result.push_back(a);
    // At depth 0 the artist itself has been collected but its list is not followed. Depth 1 thus
    // reaches direct relations only.
    if (depth <= 0) return;
    int count = 0;
    const int* ids = relatedIDs(artist, count);
    std::vector<Artist*> next;
    for (int i = 0; i < count; ++i) {
        // An id is marked even when no artist is found for it, so each id is resolved at most once
        // per walk.
        if (!seen.insert(ids[i]).second) continue;
        if (Artist* found = getArtistByID(engine, ids[i])) next.push_back(found);
    }
    // Recursion waits until the whole list is marked. A relation named both here and by a sibling
    // is then expanded from this level, with the larger remaining depth.
    for (Artist* a : next) getRelatedArtists(engine, a, depth - 1, seen, result, origin);
}

void getRelatedArtists(Engine* engine, Artist* artist, int depth, std::vector<Artist*>& result) {
    std::set<int> seen;
    getRelatedArtists(engine, artist, depth, seen, result, artist);
    // Artists fetched by id serve as bridges: their lists were followed above, and only now are
    // they dropped from the result. Filtering during the walk would cut off what lies behind them.
    result.erase(std::remove_if(result.begin(), result.end(),
                                [](const Artist* a) { return (a->flags & Veltracore::kArtistFetchedByID) != 0; }),
                 result.end());
}

// Gathers ids instead of artists. The list is both result and visited set, so ids the caller puts
// in beforehand are not followed.
void getRelatedArtists(Engine* engine, Artist* artist, int depth, std::vector<int>& ids) {
    if (hasNoRelations(artist->id)) return;
    if (ids.empty()) ids.push_back(artist->id);
    int count = 0;
    const int* related = relatedIDs(artist, count);
    std::vector<Artist*> next;
    for (int i = 0; i < count; ++i) {
        if (std::find(ids.begin(), ids.end(), related[i]) != ids.end()) continue;
        ids.push_back(related[i]);
        // The id is kept even if no artist holds it; the artist is needed only when another level
        // follows. Artist 10 listing 20 and 30 gives 10, 20, 30 at depth 1.
        if (depth >= 2)
            if (Artist* found = getArtistByID(engine, related[i])) next.push_back(found);
    }
    for (Artist* a : next) getRelatedArtists(engine, a, depth - 1, ids);
}

bool getLookupList(Engine* engine, void*) {
    todo.clear();
    LockOn hold(innerLock, kLookupListLockSite, 0);
    try {
        // One set serves three passes: library ids, remote ids, then queued ids. That is why an id
        // already held is not queued and no id is queued twice.
        std::unordered_set<int> collected;
        for (const Artist* a : engine->artists)
            if (a->id > 0) collected.insert(a->id);
        auto& remote = engine->remoteArtists;
        for (size_t i = 0; i < remote.size();) {
            // A failed insert means a library artist or an earlier remote one has this id. The
            // list owns its artists, so the duplicate is deleted, and the index stays because the
            // next entry moves into its place.
            if (!collected.insert(remote[i]->id).second) {
                delete remote[i];
                remote.erase(remote.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        // Only the relations of library artists are queued, not those of remote ones, so fetching
        // reaches one step beyond the library.
        for (const Artist* a : engine->artists) {
            int count = 0;
            const int* ids = relatedIDs(a, count);
            for (int i = 0; i < count; ++i)
                if (collected.insert(ids[i]).second) todo.push_back(ids[i]);
        }
    } catch (...) {
        logcrash(L"getLookupList");
    }
    return !todo.empty();
}

bool doRelatedLookups(Engine* engine, void* context) {
    if (!todo.empty()) {
        std::vector<int> batch;
        // Ids leave the list before the request is sent. After a failed fetch they return only
        // when getLookupList runs again and finds them still unresolved.
        while (!todo.empty() && static_cast<int>(batch.size()) < MaxArtistLookups) {
            batch.push_back(todo.back());
            todo.pop_back();
        }
        getArtistsFromServer(engine, batch, context);
    }
    return !todo.empty();
}

void getArtistsFromServer(Engine* engine, std::vector<int>& ids, void*) {
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::ArtistID);
    out.writeBoolean(true);
    writeClientPart(out, RequestKind::ArtistID);
    out.writeInt(static_cast<int>(ids.size()));
    for (int id : ids) out.writeInt(id);
    int length = 0;
    std::unique_ptr<unsigned char[]> reply(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &length));
    if (!reply) return;
    try {
        BufferDataInput in("ArtistIDRequest", reply.get(), length);
        if (openReply(in, "ArtistResponse", "Unsupported version: ErrorResponse") != ReplyClass::Expected) return;
        LockOn hold(innerLock, kNetworkLockSite, 0);
        int count = 0;
        const int version = readArtistReplyHead(in, engine, 5, count);
        if (in.failed) return;
        const int32_t now = static_cast<int32_t>(time(nullptr));
        // Records answer the ids by position. An id of 0 marks a slot without an artist, whose
        // fields are still read to keep the stream aligned; a different id means the reply is out
        // of step and ends the loop. Asked for 12, 40, 7 and answered 12, 0, 7, named artists 12
        // and 7 are added.
        for (int i = 0; i < count && i < static_cast<int>(ids.size()); ++i) {
            bool failed = false;
            const int id = in.readInt(failed);
            if (failed || (id != 0 && id != ids[i])) break;
            std::unique_ptr<Artist> artist(new Artist());
            artist->id = ids[i];
            std::wstring name;
            loadArtistFields(in, version, artist.get(), 0, &name);
            if (in.failed) break;
            if (!name.empty()) artist->setName(name.c_str());
            artist->lookupTime = now;
            artist->flags |= Veltracore::kArtistFetchedByID;
            // Ownership passes to the engine only here; an artist with id 0 or no name is deleted
            // at the end of the iteration.
            if (id != 0 && !name.empty()) engine->remoteArtists.push_back(artist.release());
        }
        if (count > 0) engine->setDirty(false);
    } catch (...) {
        if (logex) log(0, "Exception in getArtistsFromServer");
    }
}

void extractClusters(Engine* engine, void* context) {
    const long now = static_cast<long>(time(nullptr));
    std::unordered_set<const Artist*> clustered;
    // The loop walks a copy, so changes to the engine's list during the calls below cannot
    // invalidate it.
    const std::vector<Artist*> artists = engine->artists;
    for (Artist* artist : artists) {
        // An artist gathered into an earlier cluster does not start another one.
        if (clustered.count(artist) != 0) continue;
        std::vector<Artist*> related;
        getRelatedArtists(engine, artist, 100, related);
        if (related.empty()) continue;
        std::vector<Veltracore::Song*> songs;
        for (Artist* member : related) {
            member->addSongs(songs, nullptr, nullptr, 1);
            clustered.insert(member);
        }
        // Tested inside the loop, so the message appears only when there is a group to keep.
        if (clusterPlaylistMaker == nullptr) {
            log(0, "No user playlists: the related-artist clusters are not kept");
            return;
        }
        Veltracore::LibraryPlaylist* playlist = clusterPlaylistMaker(engine, L"Cluster", now, songs, context);
        // The members stay marked as clustered, so the group is not tried again in this run.
        if (playlist == nullptr) continue;
        // The playlist joins the engine's list before the listener hears of it.
        engine->playlists.push_back(playlist);
        if (engine->listener != nullptr) engine->listener->addPlaylist(engine, playlist->asUserPlaylist(), context);
    }
}
