/*
 * Sends text searches and detail requests to the catalogue over HTTP and turns the XML answers
 * into KtlData objects. getKtlMatches normalises the text once and runs one searchIndex pass per
 * index; a pass builds a query, calls fetch, parses the body against a schema and appends hits.
 * getKtlInfo takes the same route for one id. The passes share a running popularity mark that
 * decides which leading hits get analysis seeds. A request or parse that fails adds no hits.
 */
#include "lookup/Catalogue.h"

#include <memory>

#include "engine/EngineListener.h"
#include "engine/MusicData.h"
#include "foundation/TinyDOM.h"
#include "foundation/escapes.h"
#include "lookup/http.h"

std::string ktlserver = kDefaultCatalogueHost;
int ktlport = kDefaultCataloguePort;
std::string ktlkey = kDefaultCatalogueKey;

using Veltracore::MusicData;
using Veltracore::VirtualData;

KtlData::KtlData(int kind_, std::string name_, std::string id_)
    : kind(kind_), name(std::move(name_)), id(std::move(id_)) {}

KtlData::~KtlData() {
    // Frees the items that addSeed allocated; copying is disabled because two hits sharing them
    // would free them twice.
    for (MusicData* seed : seeds) delete seed;
}

KtlOptions::KtlOptions(std::vector<KtlData*> list) : options(std::move(list)) {}

KtlOptions::~KtlOptions() {
    for (KtlData* option : options) delete option;
}

int getMixerID() { return 23; }

std::string convertSearchText(std::string text) {
    // White space of the C locale, whatever the process locale is.
    static const char* const kBlanks = " \t\n\v\f\r";
    std::string query;
    // Leading, trailing and repeated blanks leave no empty words: "  blue  train " becomes "blue
    // AND train", and a text of blanks alone becomes the empty string.
    size_t start = text.find_first_not_of(kBlanks);
    while (start != std::string::npos) {
        const size_t end = text.find_first_of(kBlanks, start);
        if (!query.empty()) query += " AND ";
        query += text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? end : text.find_first_not_of(kBlanks, end);
    }
    return query;
}

bool decodeKtlSeed(const std::string& base64, short values[35]) {
    int length = 0;
    std::unique_ptr<unsigned char[]> bytes(
        base64decode(reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()), length));
    if (!bytes) return false;
    // The offset doubles as the verdict: 0 for bare values, 6 for a record with a header, -1 for a
    // rejected length or first byte. In a 76-byte record the values fill bytes 6 to 75, so the
    // last read stays in bounds.
    int from = -1;
    if (length == 70)
        from = 0;
    else if ((length == 76 || length == 146) && (bytes[0] == 1 || bytes[0] == 2))
        from = 6;
    if (from < 0) return false;
    // High byte first: 0x01 0x2C gives 300, and 0xFF 0xFE gives -2 through the cast to short.
    for (int i = 0; i < Veltracore::kAnalysisValues; ++i)
        values[i] = static_cast<short>((bytes[from + 2 * i] << 8) | bytes[from + 2 * i + 1]);
    return true;
}

namespace {

enum Index { kArtists = 0, kAlbums = 1, kSongs = 2 };
const char* const kIndexNames[] = {"artists", "albums", "songs"};

// The leading decimal number of a text, 0 when it has none.
int leadingNumber(const std::string& text) {
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Saturates instead of wrapping; testing after each digit keeps the value small enough for
        // the next multiplication, given a long wider than int.
        if (value > 2147483647L) return 2147483647;
    }
    return static_cast<int>(value);
}

int popularityOf(const TinyNode* node) {
    std::string text = node->get("popularity");
    if (text.empty()) text = node->get("pop");
    return leadingNumber(text);
}

// Appends a seed item for each decodable "data" of the nodes.
void addSeed(KtlData& hit, const std::string& data) {
    short values[Veltracore::kAnalysisValues];
    // Data that cannot be decoded adds no seed, so a hit may end up with an empty seed list.
    if (!decodeKtlSeed(data, values)) return;
    auto* seed = new VirtualData(0);
    for (int i = 0; i < Veltracore::kAnalysisValues; ++i) seed->values[i] = values[i];
    hit.seeds.push_back(seed);
}

void addSongSeeds(KtlData& hit, const TinyNode* node) {
    std::vector<TinyNode*> songs;
    node->getChildren("song", songs);
    // Looks at the first four songs at most; one that fails to decode uses up its place, so fewer
    // than four seeds can result.
    for (size_t i = 0; i < songs.size() && i < 4; ++i) addSeed(hit, songs[i]->get("data"));
}

// The GET of one request text; the body of a status-200 answer, or false.
bool fetch(const std::string& query, std::string& body) {
    // The query lands inside the request line, where a raw blank would end the target, so callers
    // pass values through URLEncode first.
    const std::string request = "/ktl.jsp?cvr=" + std::to_string(getMixerID()) + "&cid=" + ktlkey + query +
                                " HTTP/1.0\r\nHost: " + ktlserver + "\r\nUser-Agent: Orvanta Mixer\r\n\r\n";
    HttpExtras extras;
    if (!ktlkey.empty()) extras.hidden = {ktlkey};
    int length = 0;
    int status = 0;
    std::unique_ptr<unsigned char[]> reply(sendHttpMessage("GET", ktlserver.c_str(), ktlport, request.data(),
                                                           static_cast<int>(request.size()), nullptr, 0, length, status,
                                                           nullptr, 0, &extras));
    // An answer with another status, no buffer or an empty body leaves the caller's body
    // untouched.
    if (status != 200 || !reply || length <= 0) return false;
    body.assign(reinterpret_cast<const char*>(reply.get()), static_cast<size_t>(length));
    return true;
}

TinyContext* context(std::initializer_list<const char*> attributes) {
    auto* c = new TinyContext;
    for (const char* a : attributes) c->addAttr(a);
    return c;
}

// The schema of a search answer.
struct MatchSchema {
    TinyContext root;
    MatchSchema() {
        root.addAttr("total");
        TinyContext* album = context({"id", "name", "pop", "popularity"});
        album->addContext("song", context({"id", "name", "data"}), true);
        album->addContext("artist", context({"name"}), true);
        root.addContext("album", album, true);
        root.addContext("song", context({"id", "name", "data", "artist", "pop", "popularity"}), true);
        TinyContext* artist = context({"id", "name", "pop", "popularity"});
        artist->addContext("song", context({"id", "name", "data"}), true);
        root.addContext("artist", artist, true);
    }
};

// One index pass: appends its hits; the first hit may get seeds.
void searchIndex(Index index, const std::string& query, std::vector<KtlData*>& results, int& bestSeedPopularity) {
    std::string body;
    const std::string text = std::string("&index=") + kIndexNames[index] + "&q=" + URLEncode(query) +
                             "&withid&withpop" + (index == kArtists ? "" : "&withartist");
    if (!fetch(text, body)) return;
    MatchSchema schema;
    std::string error;
    std::unique_ptr<TinyNode> root(tinyParse(&schema.root, body, error));
    if (!root) return;
    static const char* const kElements[] = {"artist", "album", "song"};
    std::vector<TinyNode*> nodes;
    root->getChildren(kElements[index], nodes);
    bool first = true;
    for (const TinyNode* node : nodes) {
        std::string name = node->get("name");
        if (index == kAlbums) {
            const TinyNode* artist = node->getChild("artist");
            if (artist != nullptr && !artist->get("name").empty()) name += " by " + artist->get("name");
        } else if (index == kSongs && !node->get("artist").empty()) {
            name += " by " + node->get("artist");
        }
        auto hit = std::make_unique<KtlData>(index, name, node->get("id"));
        hit->popularity = popularityOf(node);
        // Only the leading hit of an index can get seeds, and only if it is at least as popular as
        // the best leading hit so far. With leading popularities of 40, 35 and 40 for artists,
        // albums and songs, the artist and the song qualify and the album does not. The mark moves
        // even when no seed could be decoded.
        if (first && hit->popularity >= bestSeedPopularity) {
            if (index == kSongs)
                addSeed(*hit, node->get("data"));
            else
                addSongSeeds(*hit, node);
            bestSeedPopularity = hit->popularity;
        }
        first = false;
        results.push_back(hit.release());
    }
}

}  // namespace

bool getKtlMatches(std::string text, std::vector<KtlData*>& results, Veltracore::EngineListener* listener,
                   void* context) {
    const std::string query = convertSearchText(std::move(text));
    int bestSeedPopularity = 0;
    for (Index index : {kArtists, kAlbums, kSongs}) {
        searchIndex(index, query, results, bestSeedPopularity);
        // Checked after each pass, so a cancel seen here keeps the hits found so far and skips the
        // remaining indexes.
        if (listener != nullptr && listener->isCanceled(context)) break;
    }
    return !results.empty();
}

bool getKtlInfo(KtlData const* hit, std::vector<KtlData*>& results) {
    // The kind indexes kIndexNames below, so a value outside 0 to 2 must stop here.
    if (hit == nullptr || hit->kind < KtlData::kArtist || hit->kind > KtlData::kSong) return !results.empty();
    std::string body;
    if (fetch(std::string("&index=") + kIndexNames[hit->kind] + "&id=" + URLEncode(hit->id), body)) {
        TinyContext root;
        root.addAttr("name");
        if (hit->kind == KtlData::kSong)
            root.addAttr("data");
        else
            root.addContext("song", context({"name", "data"}), true);
        std::string error;
        std::unique_ptr<TinyNode> parsed(tinyParse(&root, body, error));
        if (parsed) {
            // Keeps the id of the given hit, as the schema asks for none; the popularity stays 0.
            auto info = std::make_unique<KtlData>(hit->kind, parsed->get("name"), hit->id);
            if (hit->kind == KtlData::kSong)
                addSeed(*info, parsed->get("data"));
            else
                addSongSeeds(*info, parsed.get());
            results.push_back(info.release());
        }
    }
    return !results.empty();
}
