#pragma once
// The client of the engine maker's catalogue service: text searches over its
// artist, album and song indexes, the details of one hit, and the few
// analysis values of songs that a hit can supply as mix seeds. Plain
// HTTP/1.0 GETs; XML answers read with the foundation's tree reader.
#include <string>
#include <vector>

namespace Veltracore {
class EngineListener;
class MusicData;
}  // namespace Veltracore

// ---- settings (process-wide; set before searching) ----
constexpr const char* kDefaultCatalogueHost = "catalogue.orvanta.invalid";
constexpr int kDefaultCataloguePort = 443;  // plain HTTP on that port
constexpr const char* kDefaultCatalogueKey = "40718263950417263849501726384950";
extern std::string ktlserver;  // the service's host name
extern int ktlport;
extern std::string ktlkey;  // the client key; never logged

// One hit of a search or the details of one.
class KtlData {
public:
    enum Kind { kArtist = 0, kAlbum = 1, kSong = 2 };

    KtlData(int kind, std::string name, std::string id);
    ~KtlData();
    KtlData(const KtlData&) = delete;
    KtlData& operator=(const KtlData&) = delete;

    int kind;
    int popularity = 0;
    std::vector<Veltracore::MusicData*> seeds;  // owned VirtualData items
    std::string name;
    std::string id;
};

// A list of hits kept by a user playlist.
class KtlOptions {
public:
    KtlOptions() = default;
    // Takes over the pointers of the list.
    explicit KtlOptions(std::vector<KtlData*> list);
    ~KtlOptions();
    KtlOptions(const KtlOptions&) = delete;
    KtlOptions& operator=(const KtlOptions&) = delete;

    std::vector<KtlData*> options;
};

// The client version number the service and DJ files are checked against.
int getMixerID();
// The words of the text (runs of non-blank characters) joined by " AND ".
std::string convertSearchText(std::string text);
// The 35 analysis values of a song's "data" attribute: 70 bytes of
// big-endian 16-bit values, or the 76- or 146-byte analysis record (first
// byte 1 or 2, values from byte 6). False for anything else.
bool decodeKtlSeed(const std::string& base64, short values[35]);

// Appends the hits of the artist, album and song indexes (the caller owns
// them); true when `results` is not empty afterwards.
bool getKtlMatches(std::string text, std::vector<KtlData*>& results, Veltracore::EngineListener* listener,
                   void* context);
// Appends one new hit with the details of `hit`; true when `results` is not
// empty afterwards.
bool getKtlInfo(KtlData const* hit, std::vector<KtlData*>& results);
