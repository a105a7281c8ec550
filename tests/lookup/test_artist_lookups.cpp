// Genre, artist and related-artist look-ups against the stand-in server.
#include <gtest/gtest.h>

#include <memory>

#include "engine/LibraryHooks.h"
#include "foundation/log.h"
#include "lookup/ArtistLookups.h"
#include "lookup/Messages.h"
#include "lookup/RelatedArtists.h"
#include "lookup/Transport.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;

namespace {

// One artist record as the server writes it.
struct ArtistRecord {
    int id = 0;
    int second = 0;
    // Adds the 35 doubles and the integer that follows them.
    bool values = false;
    std::vector<int> related{};
    int core = 0;  // versions 3 and 4
    std::string name{};
    bool identifier = false;
    bool social = false;
    int socialCore = 0;
    int socialValue = 0;
    // Bit 1 sends the sub-artists, 2 the relationships, 4 the genre table and 8 the geo table. A
    // list filled without its bit is not sent.
    int flags = 0;  // version 6
    std::vector<ArtistRecord> subs{};
    std::vector<std::pair<int, int>> relationships{};
    std::vector<std::pair<int, int>> genreTable{}, geoTable{};
};

// Writes one record in the layout of the given version. Most fields have no tag or length, so a
// reader that disagrees about a single version test misreads everything after it.
void writeArtist(DataOutput& out, int version, const ArtistRecord& r) {
    out.writeInt(r.id);
    out.writeInt(r.second);
    out.writeBoolean(r.values);
    if (r.values) {
        // The values run from 0.5 to 34.5 and are followed by 12, so each position can be told
        // apart in the stored array.
        for (int i = 0; i < 35; ++i) out.writeDouble(i + 0.5);
        out.writeInt(12);
    }
    if (version >= 3) {
        out.writeInt(static_cast<int>(r.related.size()));
        for (int id : r.related) out.writeInt(id);
        // Version 5 drops this value here and carries a core-genre value in the social block
        // instead.
        if (version <= 4) out.writeInt(r.core);
        out.writeUTF(r.name.c_str());
        // A second string follows the name; the reader has to take it in to stay in step with the
        // bytes.
        out.writeUTF("dropped");
    }
    if (version >= 4) {
        out.writeBoolean(r.identifier);
        if (r.identifier)
            for (int i = 0; i < 16; ++i) out.writeUnsignedByte(0x77);
    }
    if (version >= 5) {
        out.writeBoolean(r.social);
        if (r.social) {
            // The version of the social block, separate from that of the record. One test writes 2
            // here to have it refused.
            out.writeUnsignedByte(1);
            out.writeInt(r.socialCore);
            out.writeInt(r.socialValue);
        }
    }
    if (version < 6) return;
    out.writeInt(r.flags);
    if (r.flags & 1) {
        out.writeInt(static_cast<int>(r.subs.size()));
        // Sub-artists are whole records of the same version and may hold others, so the depth of
        // the data is the depth of this recursion.
        for (const ArtistRecord& sub : r.subs) writeArtist(out, version, sub);
    }
    if (r.flags & 2) {
        out.writeInt(static_cast<int>(r.relationships.size()));
        for (auto [id, weights] : r.relationships) {
            // This byte is not among the stored values: the test expects the id and the weights
            // directly after the count.
            out.writeUnsignedByte(2);
            out.writeInt(id);
            out.writeInt(weights);
        }
    }
    // Both tables share one layout. With the bit set and an empty table a count of zero is still
    // sent, which differs from sending no table.
    for (int bit : {4, 8}) {
        if (!(r.flags & bit)) continue;
        const auto& table = bit == 4 ? r.genreTable : r.geoTable;
        out.writeInt(static_cast<int>(table.size()));
        for (auto [key, value] : table) {
            out.writeInt(key);
            out.writeInt(value);
        }
    }
}

// The reply header, too, depends on the version: the limit pair appears from 2 on, and the
// core-genre version in front of it from 3 on.
std::vector<unsigned char> artistReply(int version, int coreVersion, int limit,
                                       const std::vector<ArtistRecord>& records) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.ArtistResponse");
    out.writeUnsignedByte(static_cast<unsigned char>(version));
    if (version >= 3) out.writeInt(coreVersion);
    if (version >= 2) {
        out.writeInt(limit);
        out.writeInt(0);
    }
    out.writeInt(static_cast<int>(records.size()));
    for (const ArtistRecord& r : records) writeArtist(out, version, r);
    return out.bytes;
}

// The stored list begins with its own length: {2, 41, 42} gives 41 and 42. An artist without a
// list gives an empty result, so callers cannot tell it from a list of length zero.
std::vector<int> relatedOf(const Artist* a) {
    const int* list = static_cast<const int*>(a->getCustomField(kArtistRelated));
    return list == nullptr ? std::vector<int>() : std::vector<int>(list + 1, list + 1 + list[0]);
}

// Returns the text of a thrown string, or an empty one if nothing was thrown. Exceptions of other
// types pass through and fail the test.
std::string threw(const std::function<void()>& f) {
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return std::string();
}

class ArtistLookups : public LookupTest {};

// A user playlist that keeps its songs, for the cluster playlists.
class ClusterPlaylist : public LibraryPlaylist {
public:
    std::wstring name;
    long created = 0;
    std::vector<Song*> songs;
    std::wstring getPlaylistFile() const override { return std::wstring(); }
    int getPlaylistKind() const override { return 0; }
    long getFileTime() const override { return created; }
    void setFileTime(long time) override { created = time; }
    void refreshContents(Engine*, void*) override {}
    void removePointer(const Song*) override {}
    // Deletes itself, so a playlist of this kind must come from new and must not be touched after
    // the call.
    void selfDestruct(void*) override { delete this; }
    UserPlaylist* asUserPlaylist() override { return reinterpret_cast<UserPlaylist*>(this); }
};

// Has the form that clusterPlaylistMaker expects. The songs are copied, so the playlist does not
// depend on the caller's list; the test that installs this function destroys the playlists at its
// end.
LibraryPlaylist* makeClusterPlaylist(Engine*, const std::wstring& name, long created, std::vector<Song*>& songs,
                                     void*) {
    auto* p = new ClusterPlaylist();
    p->name = name;
    p->created = created;
    p->songs = songs;
    return p;
}

}  // namespace

// Sends a record with all optional parts at once, so a mistake in the length of one part shows up
// in those behind it.
TEST_F(ArtistLookups, VersionSixRecordWithSubArtistsAndCategoryTablesIsStored) {
    Artist* a = artist(L"Band");
    // Set beforehand so that the reply can be seen to clear it when it brings a core-genre value.
    a->flags |= kArtistLocalCoreGenres;
    a->specific.push_back(new Artist());  // replaced by the reply's sub-artists
    ArtistRecord r{.id = 40,
                   .second = 3,
                   .values = true,
                   .related = {41, 42},
                   .name = "Band",
                   .identifier = true,
                   .social = true,
                   .socialCore = 0x11,
                   .socialValue = 0x01020304,
                   .flags = 1 | 2 | 4 | 8};
    // The second sub-artist has no name and points back to its parent's id, which must be stored
    // as a plain number.
    r.subs = {ArtistRecord{.id = 401, .name = "Band (live)"}, ArtistRecord{.id = 402, .related = {40}}};
    r.relationships = {{41, 0x01020304}, {43, 7}};
    // Keys are out of order and two values exceed 16 bits on purpose: 40000 must be stored as
    // 32767 and -40000 as -32768.
    r.genreTable = {{9, 40000}, {2, 100}, {5, -40000}};
    // The key is wider than 16 bits as well, but it is cut rather than held at the limit: 0x10003
    // keeps its low half, 3.
    r.geoTable = {{0x10003, 5}};
    server.add("Artist", replyWith(artistReply(6, 0, 0, {r})));
    talkToServerArtists(engine.get(), {a}, nullptr);
    // Requests and replies are versioned separately: the request says 8, while the reply is of
    // version 6 and a reply of version 8 is refused in another test.
    EXPECT_EQ("Artist v8 head=15,1,false,false client=Tagwright/1.0/Linux count=1 names=Band", lastRequest());

    EXPECT_EQ(40, a->id);
    EXPECT_EQ(3, a->type);
    ASSERT_NE(nullptr, a->serverValues);
    EXPECT_DOUBLE_EQ(34.5, a->serverValues[34]);
    // The integer after the doubles is kept as the last element of the same array.
    EXPECT_DOUBLE_EQ(12, a->serverValues[35]);
    EXPECT_EQ((std::vector<int>{41, 42}), relatedOf(a));
    EXPECT_TRUE(a->hasAUID());
    EXPECT_EQ(0x77, a->auid[15]);
    // Comes from the social block, as version 6 has no core value of its own.
    EXPECT_EQ(0x11, a->coreGenres);
    EXPECT_FALSE(a->flags & kArtistLocalCoreGenres);
    EXPECT_EQ(0x01020304, a->artistData);
    EXPECT_GT(a->lookupTime, 0);

    ASSERT_EQ(2u, a->specific.size());
    EXPECT_EQ(401, a->specific[0]->id);
    EXPECT_EQ(402, a->specific[1]->id);
    EXPECT_EQ(std::vector<int>{40}, relatedOf(a->specific[1]));
    // Sub-artists are stamped as looked up along with their parent.
    EXPECT_GT(a->specific[0]->lookupTime, 0);

    const int* rel = static_cast<const int*>(a->getCustomField(kArtistRelationships));
    ASSERT_NE(nullptr, rel);
    // The first number counts pairs, not integers: 2 pairs make 5 elements in all.
    EXPECT_EQ((std::vector<int>{2, 41, 0x01020304, 43, 7}), std::vector<int>(rel, rel + 5));
    // Sorted by key, values held within 16 bits.
    const short* genres = static_cast<const short*>(a->getCustomField(kArtistGenreProfile));
    ASSERT_NE(nullptr, genres);
    // Three pairs behind the count make 7 elements.
    EXPECT_EQ((std::vector<short>{3, 2, 100, 5, -32768, 9, 32767}), std::vector<short>(genres, genres + 7));
    const short* geo = static_cast<const short*>(a->getCustomField(kArtistGeoProfile));
    ASSERT_NE(nullptr, geo);
    EXPECT_EQ((std::vector<short>{1, 3, 5}), std::vector<short>(geo, geo + 3));
    // Stored results count as a change to the library.
    EXPECT_TRUE(engine->dirty);
}

// The record holds both candidates, 0x100 and 0x200, so the result shows which one was read.
// Versions 3 and 4 take the first, 5 takes the one in the social block, and 2 carries neither, so
// the artist keeps 0.
TEST_F(ArtistLookups, CoreGenreValueByVersion) {
    struct Case {
        int version;
        int expected;
    } cases[] = {{3, 0x100}, {4, 0x100}, {5, 0x200}, {2, 0}};
    for (const Case& c : cases) {
        // Each case needs a name of its own, because the fixture returns the existing artist for a
        // name it already knows.
        Artist* a = artist((L"A" + std::to_wstring(c.version)).c_str());
        ArtistRecord r{.id = 1, .core = 0x100, .name = "n", .social = true, .socialCore = 0x200};
        server.add("Artist", replyWith(artistReply(c.version, 0, 0, {r})));
        talkToServerArtists(engine.get(), {a}, nullptr);
        EXPECT_EQ(c.expected, a->coreGenres) << c.version;
        EXPECT_EQ(1, a->id) << c.version;
    }
}

TEST_F(ArtistLookups, EmptyListsClearAndLimitsAndVersionsApply) {
    Artist* a = artist(L"A");
    // A list of one id, 5, in the stored form. The reply's empty list must remove it.
    a->setCustomField(kArtistRelated, new int[2]{1, 5});
    Genre* g = engine->createGenre(L"Rock", nullptr);
    g->coreGenre = 0x40;
    // Differs from the 2 in the reply, which is what makes the cached genre value out of date.
    engine->coreGenreVersion = 1;
    // Bit 4 with no table sends a count of zero, so no genre profile may be stored.
    server.add("Artist", replyWith(artistReply(6, 2, 35, {ArtistRecord{.id = 3, .flags = 4}})));
    talkToServerArtists(engine.get(), {a}, nullptr);
    EXPECT_TRUE(relatedOf(a).empty());
    EXPECT_EQ(nullptr, a->getCustomField(kArtistGenreProfile));
    // The limit sent by the server replaces the 20 set by the fixture.
    EXPECT_EQ(35, MaxArtistLookups);
    // Another core-genre version clears the cached core genres.
    EXPECT_EQ(2, engine->coreGenreVersion);
    EXPECT_EQ(0, g->coreGenre);

    server.add("Artist", replyWith(artistReply(8, 0, 0, {})));
    EXPECT_EQ("Unsupported version: ArtistResponse", threw([&] { talkToServerArtists(engine.get(), {a}, nullptr); }));
    // Built by hand, since the usual writer always gives the social block version 1.
    BufferDataOutput social;
    social.writeUTF("music.cpp.server.ArtistResponse");
    social.writeUnsignedByte(5);
    social.writeInt(2);
    social.writeInt(0);
    social.writeInt(0);
    social.writeInt(1);
    writeArtist(social, 5, ArtistRecord{.id = 3});
    // A version 5 record without social data ends in the false flag, so changing the last byte to
    // 1 announces a block, and the next byte written is its version.
    social.bytes.back() = 1;  // the social block follows, of version 2
    social.writeUnsignedByte(2);
    server.add("Artist", replyWith(social.bytes));
    EXPECT_EQ("unsupported social data version", threw([&] { talkToServerArtists(engine.get(), {a}, nullptr); }));
}

TEST_F(ArtistLookups, CountsBeyondTheReplyAndDeepNestingFailTheRecord) {
    // A related-id count far beyond the bytes received.
    BufferDataOutput big;
    big.writeInt(5);
    big.writeInt(0);
    big.writeBoolean(false);
    // The data ends right after this count, so the reader has to refuse it instead of reserving
    // room for some two thousand million ids.
    big.writeInt(0x7FFFFFFF);
    BufferDataInput in(big.bytes.empty() ? "x" : "test", big.bytes.data(), (int)big.bytes.size());
    bool failed = false;
    // An artist comes back even when reading fails, and the caller owns it; failure is reported
    // through the last argument.
    std::unique_ptr<Artist> a(loadArtist(in, 6, nullptr, failed));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(relatedOf(a.get()).empty());

    // Sub-artists nested deeper than the bound.
    ArtistRecord nested{.id = 1};
    // Each round wraps the record so far in a new one, giving 21 levels with id 21 outermost.
    for (int depth = 0; depth < 20; ++depth) {
        ArtistRecord outer{.id = depth + 2, .flags = 1};
        outer.subs = {nested};
        nested = outer;
    }
    BufferDataOutput deep;
    writeArtist(deep, 6, nested);
    BufferDataInput deepIn("test", deep.bytes.data(), (int)deep.bytes.size());
    std::unique_ptr<Artist> b(loadArtist(deepIn, 6, nullptr, failed));
    EXPECT_TRUE(failed);
    // The message shows that the depth stopped the reading and not a lack of bytes.
    EXPECT_NE(std::string::npos, deepIn.failMessage.find("nested too deeply"));
}

TEST_F(ArtistLookups, GenreLookupStoresServerValuesAndLimit) {
    Genre* rock = engine->createGenre(L"Rock", nullptr);
    Genre* jazz = engine->createGenre(L"Jazz", nullptr);
    // A limit of 0 means no change, so the 50 of the fixture stays; 80 replaces it.
    struct Case {
        int limit, expected;
    } cases[] = {{0, 50}, {80, 80}};
    for (const Case& c : cases) {
        BufferDataOutput reply;
        reply.writeUTF("music.cpp.server.GenreResponse");
        reply.writeUnsignedByte(1);
        reply.writeInt(c.limit);
        reply.writeInt(0);
        // Records are matched to genres by position, so the third one has no partner and must be
        // passed over without reaching beyond the list.
        reply.writeInt(3);  // one more record than genres sent
        for (int i = 1; i <= 3; ++i) {
            reply.writeInt(i);
            reply.writeInt(i * 10);
        }
        server.add("Genre", replyWith(reply.bytes));
        talkToServerGenres(engine.get(), {rock, jazz}, nullptr);
        EXPECT_EQ(c.expected, MaxGenreLookups);
    }
    EXPECT_EQ("Genre v1 client=Tagwright/1.0/Linux count=2 names=Rock|Jazz", lastRequest());
    EXPECT_EQ(1, rock->serverID);
    // Jazz was sent second and gets the second record: id 2 and core genre 20.
    EXPECT_EQ(20, jazz->coreGenre);
    EXPECT_GT(jazz->lookupTime, 0);
}

// A reply with no record and a closed connection both end in an empty name, so the caller needs no
// handling of its own for a failed look-up.
TEST_F(ArtistLookups, NameFromServer) {
    server.add("ArtistID", replyWith(artistReply(5, 0, 0, {ArtistRecord{.id = 77, .name = "Found"}})));
    EXPECT_EQ(L"Found", getNameFromServer(engine.get(), 77, nullptr));
    EXPECT_EQ("ArtistID v4 head=true client=Tagwright/1.0/Linux count=1 ids=77", lastRequest());
    server.add("ArtistID", replyWith(artistReply(5, 0, 0, {})));
    EXPECT_EQ(L"", getNameFromServer(engine.get(), 78, nullptr));
    server.add("ArtistID", standin::Answer{standin::Answer::Close, {}, 0});
    EXPECT_EQ(L"", getNameFromServer(engine.get(), 79, nullptr));
}

// With the fixture's limit of 20, the 45 ids need three requests, of 20, 20 and 5.
TEST_F(ArtistLookups, RelatedIDsAreFetchedInBatchesOfTheLimit) {
    std::vector<int> ids;
    for (int i = 0; i < 45; ++i) ids.push_back(1000 + i);
    Artist* a = artist(L"A", 1);
    // One element more than there are ids, as the length goes in front.
    int* list = new int[1 + ids.size()];
    list[0] = static_cast<int>(ids.size());
    std::copy(ids.begin(), ids.end(), list + 1);
    a->setCustomField(kArtistRelated, list);
    // Answer each batch with records for its ids (last id first).
    for (auto [from, to] : {std::pair{44, 25}, std::pair{24, 5}, std::pair{4, 0}}) {
        std::vector<ArtistRecord> records;
        for (int i = from; i >= to; --i)
            records.push_back(ArtistRecord{.id = 1000 + i, .name = "R" + std::to_string(i)});
        // Queued in the order of the requests. Ids are taken from the end of the list, so the
        // first answer covers 1044 down to 1025.
        server.add("ArtistID", replyWith(artistReply(5, 0, 0, records)));
    }
    // Collects the related ids that still have to be fetched and tells whether there are any.
    EXPECT_TRUE(getLookupList(engine.get(), nullptr));
    EXPECT_EQ(45u, todo.size());
    // The result says whether ids are left: 25 after the first call, 5 after the second and none
    // after the third, which therefore returns false although it did fetch.
    EXPECT_TRUE(doRelatedLookups(engine.get(), nullptr));
    EXPECT_TRUE(doRelatedLookups(engine.get(), nullptr));
    EXPECT_FALSE(doRelatedLookups(engine.get(), nullptr));
    const auto sent = requests();
    ASSERT_EQ(3u, sent.size());
    for (auto [i, count] : {std::pair{0, 20}, std::pair{1, 20}, std::pair{2, 5}})
        EXPECT_NE(std::string::npos, sent[i].find("count=" + std::to_string(count) + " ids=")) << sent[i];
    EXPECT_NE(std::string::npos, sent[0].find("ids=1044,1043,"));
    ASSERT_EQ(45u, engine->remoteArtists.size());
    EXPECT_EQ(L"R44", std::wstring(engine->remoteArtists[0]->name));
    // The mark sets artists fetched by id apart from those of the library.
    EXPECT_TRUE(engine->remoteArtists[0]->flags & kArtistFetchedByID);
    EXPECT_EQ(a, getArtistByID(engine.get(), 1));
    // Ids missing from the library are looked up among the remote artists; 1043 was the second
    // record received.
    EXPECT_EQ(engine->remoteArtists[1], getArtistByID(engine.get(), 1043));

    // Remote artists whose ids the library holds leave the list.
    artist(L"Now local", 1043);
    // Nothing is left to fetch, since each id is now either local or remote. The remote copy of
    // 1043 is dropped, leaving 44 of 45.
    EXPECT_FALSE(getLookupList(engine.get(), nullptr));
    EXPECT_EQ(44u, engine->remoteArtists.size());
}

TEST_F(ArtistLookups, ARecordForAnotherIDStopsTheReading) {
    // Records are compared with these ids in order. The first matches 5, the second has id 0 and
    // is skipped in place of 6, and the third brings 99 where 7 was asked for, which ends the
    // reading.
    std::vector<int> ids = {5, 6, 7};
    server.add("ArtistID",
               replyWith(artistReply(4, 0, 0,
                                     {ArtistRecord{.id = 5, .name = "Five"}, ArtistRecord{.id = 0, .name = "X"},
                                      ArtistRecord{.id = 99, .name = "Other"}})));
    getArtistsFromServer(engine.get(), ids, nullptr);
    ASSERT_EQ(1u, engine->remoteArtists.size());  // id 0 is read but not kept
    EXPECT_EQ(5, engine->remoteArtists[0]->id);
}

// The links form a small graph: A leads to B and C, B back to A, and C to the remote artist 4. The
// twin shares A's id, so any path to id 1 can also reach it.
TEST_F(ArtistLookups, RelatedArtistsWithinADepth) {
    Artist* a = artist(L"A", 1);
    Artist* b = artist(L"B", 2);
    Artist* c = artist(L"C", 3);
    Artist* twin = artist(L"A twin", 1);
    Artist* various = artist(L"Various", kVariousArtistsID);
    a->setCustomField(kArtistRelated, new int[3]{2, 2, 3});
    b->setCustomField(kArtistRelated, new int[2]{1, 1});  // a cycle back to A
    c->setCustomField(kArtistRelated, new int[2]{1, 4});
    various->setCustomField(kArtistRelated, new int[2]{1, 1});
    Artist* remote = new Artist();
    remote->id = 4;
    remote->flags |= kArtistFetchedByID;
    engine->remoteArtists.push_back(remote);

    std::vector<Artist*> none;
    // Various artists gives no relations, even though a list is set on it and the depth would
    // allow them.
    getRelatedArtists(engine.get(), various, 5, none);
    EXPECT_TRUE(none.empty());
    std::vector<int> noIDs;
    getRelatedArtists(engine.get(), various, 5, noIDs);
    EXPECT_TRUE(noIDs.empty());

    std::vector<Artist*> depth0;
    getRelatedArtists(engine.get(), a, 0, depth0);
    // At depth 0 no link is followed, but another artist with the same id still counts.
    EXPECT_EQ(std::vector<Artist*>{twin}, depth0);

    std::vector<Artist*> deep;
    // The depth is far greater than the graph, so this also shows that the cycle through B ends.
    // The walk goes down each branch before the next one, which puts the second twin between B and
    // C.
    getRelatedArtists(engine.get(), a, 10, deep);
    // B leads back to A (the twin again), C to the remote artist, which is removed.
    EXPECT_EQ((std::vector<Artist*>{twin, b, twin, c}), deep);

    std::vector<int> ids;
    getRelatedArtists(engine.get(), a, 2, ids);
    // The id form differs from the artist form: it includes the starting id, lists each id once
    // and keeps the remote artist's id. Id 4 is two steps away, through C, so it is missing at
    // depth 1.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), ids);
    std::vector<int> shallow;
    getRelatedArtists(engine.get(), a, 1, shallow);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), shallow);
}

TEST_F(ArtistLookups, ArtistsSharingARelatedSetMakeOneClusterPlaylist) {
    std::vector<Artist*> group;
    for (int i = 0; i < 3; ++i) {
        Artist* a = artist((L"A" + std::to_wstring(i)).c_str(), 10 + i);
        // Each artist lists the whole group, itself included, so the three sets are equal.
        a->setCustomField(kArtistRelated, new int[4]{3, 10, 11, 12});
        group.push_back(a);
    }
    // Without user playlists nothing is kept.
    extractClusters(engine.get(), nullptr);
    EXPECT_TRUE(engine->playlists.empty());
    EXPECT_NE(std::string::npos, engineLog().find("clusters are not kept"));

    // A global hook; the fixture clears it again in TearDown.
    clusterPlaylistMaker = makeClusterPlaylist;
    extractClusters(engine.get(), nullptr);
    // One playlist for the shared set, not one for each of its three artists.
    ASSERT_EQ(1u, engine->playlists.size());
    // The cast holds because every playlist in this engine was made by the function installed
    // above.
    auto* playlist = static_cast<ClusterPlaylist*>(engine->playlists[0]);
    EXPECT_EQ(L"Cluster", playlist->name);
    EXPECT_GT(playlist->created, 0);
    EXPECT_EQ(1u, listener.playlistsAdded.size());
    // The playlists are destroyed here and the list emptied at once, so the engine is not left
    // with dangling pointers when the fixture destroys it.
    for (LibraryPlaylist* p : engine->playlists) p->selfDestruct(nullptr);
    engine->playlists.clear();
}
