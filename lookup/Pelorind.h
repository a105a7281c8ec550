#pragma once
// Identification of one audio file by the online fingerprint identification
// service: a private engine holding only the file fingerprints it (and may
// learn its identifier from the look-up server), the song's fingerprint or
// identifier goes to the service with the song's tag data as a form POST,
// and the service's XML answer comes back as track data.
#include <concepts>
#include <string>
#include <vector>

class CancelToken;

namespace Veltracore {
class Song;
}

// One release of an identified track.
struct PelorindAlbumData {
    std::string title;
    std::string releaseDate;
    std::string coverArtLink;
    int trackOffset = 0;  // the track's position in the release's track list
};

// The answer of one identification; texts are UTF-8 as received. The caller
// owns it and frees it with delete, which also frees the releases.
struct PelorindTrackData {
    std::string artistName;
    std::string title;
    std::string lyrics;
    std::string identifier;       // "id" of the auid element
    std::string trackIdentifier;  // "tuid" of the auid element
    std::string data;
    std::string genreName;
    std::string license;
    int year = 0;  // of the first release, 0 when absent
    std::vector<PelorindAlbumData*> releases;

    PelorindTrackData() = default;
    ~PelorindTrackData();
    PelorindTrackData(const PelorindTrackData&) = delete;
    PelorindTrackData& operator=(const PelorindTrackData&) = delete;
};

// Where the service is and who asks, as settings.
namespace pelorind {
constexpr const char* kDefaultHost = "pelorind.orvanta.invalid";
// The identification client id the daemon passes; a secret, never logged.
constexpr const char* kDefaultClientId = "5b1e94f0a7c3d2e86b0f417a9e2d3c58";
constexpr const char* kClientVersion = "wexa-desktop-sdk 1.3";
extern std::string host;      // kDefaultHost
extern int port;              // 80
extern std::string clientId;  // kDefaultClientId
extern int timeoutMs;         // 30000: the exchange's send and receive time-out
}  // namespace pelorind

// Identifies the file at `path` (a relative path is taken from the current
// folder); blocks for the fingerprinting and the exchange. Null when the
// path gives no single song, no fingerprint or identifier is known, the
// service gives no answer with status 200, the answer does not parse, or
// the token was cancelled (which ends the call within about a second).
PelorindTrackData* getPelorind(std::wstring path, std::wstring clientId, std::wstring ext,
                               CancelToken* cancel = nullptr);

// The same for a track handle: its file path; an empty path (an invalid
// handle) gives null without any request.
template <class Track>
requires requires(const Track& track) {
    { track.getFile() } -> std::convertible_to<std::wstring>;
}
PelorindTrackData* getPelorind(const Track& track, std::wstring clientId, std::wstring ext,
                               CancelToken* cancel = nullptr) {
    std::wstring path = track.getFile();
    if (path.empty()) return nullptr;
    return getPelorind(std::move(path), std::move(clientId), std::move(ext), cancel);
}

// The request for one song of an engine: the answer's body for status 200,
// otherwise (and when the song has neither identifier nor fingerprint) an
// empty text. The bool is not used.
std::string getPelorind(Veltracore::Song* song, std::string clientId, std::string clientVersion, bool, int requestMode,
                        std::string ext, CancelToken* cancel = nullptr);

// The form body of that request; empty when the song has neither an
// identifier nor a fingerprint text.
std::string pelorindRequestBody(const Veltracore::Song* song, const std::string& clientId,
                                const std::string& clientVersion, int requestMode, const std::string& ext);
