// The identification request for one song: the form body and the POST.
#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/escapes.h"
#include "lookup/Pelorind.h"
#include "lookup/http.h"

namespace pelorind {
// Host, port and time-out are read anew for each request, so a change applies from the next one.
std::string host = kDefaultHost;
int port = 80;
std::string clientId = kDefaultClientId;
int timeoutMs = 30000;
}  // namespace pelorind

using namespace Veltracore;

namespace {

// Null becomes an empty text, so songs without a name or file name need no check at the call.
std::string utf8(const wchar_t* text) { return text != nullptr ? squash(text) : std::string(); }

}  // namespace

// Builds the body as one string of name=value pairs. The identifier takes precedence, and the
// fingerprint text is computed only for songs without one. Tag fields are sent even when empty,
// while ext and fmt are left out if there is nothing to send.
std::string pelorindRequestBody(const Song* song, const std::string& clientId, const std::string& clientVersion,
                                int requestMode, const std::string& ext) {
    if (song == nullptr) return std::string();
    std::string body = "cid=" + URLEncode(clientId) + "&cvr=" + URLEncode(clientVersion);
    // The identifier and the Base64 fingerprint go as they are: the service
    // reads them unencoded.
    if (song->flags & kSongHasAUID) {
        body += "&uid=" + song->getAUIDString();
    } else {
        const std::string print = getFPString(song);
        // The empty body tells getPelorind to send nothing.
        if (print.empty()) return std::string();
        body += "&fpt=" + print;
    }
    body += "&rmd=" + std::to_string(requestMode);
    if (!ext.empty()) body += "&ext=" + ext;
    body += "&brt=" + std::to_string(song->bitRate);
    const std::string fileName = utf8(song->fileName);
    const size_t dot = fileName.rfind('.');
    // Only the part behind the last dot is sent: "a.b.mp3" gives "mp3".
    if (dot != std::string::npos) body += "&fmt=" + URLEncode(fileName.substr(dot + 1));
    // Seconds are multiplied by 1000, so 215 becomes 215000.
    body += "&dur=" + std::to_string(static_cast<long>(song->seconds) * 1000);
    body += "&art=" + URLEncode(song->artist != nullptr ? utf8(song->artist->name) : std::string());
    body += "&ttl=" + URLEncode(utf8(song->name));
    body += "&alb=" + URLEncode(song->album != nullptr ? utf8(song->album->name) : std::string());
    body += "&tnm=" + std::to_string(song->track);
    body += "&gnr=" + URLEncode(song->genre != nullptr ? utf8(song->genre->name) : std::string());
    body += "&yrr=" + std::to_string(song->year);
    return body;
}

std::string getPelorind(Song* song, std::string clientId, std::string clientVersion, bool, int requestMode,
                        std::string ext, CancelToken* cancel) {
    // Rules out hopeless songs before any text is built. A fingerprint object may still yield an
    // empty text, which the check of the body below catches.
    if (song == nullptr || ((song->flags & kSongHasAUID) == 0 && song->fingerprint == nullptr)) return std::string();
    const std::string body = pelorindRequestBody(song, clientId, clientVersion, requestMode, ext);
    if (body.empty()) return std::string();
    const std::string host = pelorind::host;
    const int port = pelorind::port;
    // The Host line names a port other than the HTTP default.
    const std::string request = "/zpn/1/track HTTP/1.0\r\nHost: " + host +
                                (port != 80 ? ":" + std::to_string(port) : std::string()) +
                                "\r\nUser-Agent: Quilant\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    HttpExtras extras;
    extras.cancel = cancel;
    // The id is listed in its encoded form because that is how it stands in the body.
    extras.hidden = {URLEncode(clientId)};
    int length = 0;
    int status = 0;
    std::unique_ptr<unsigned char[]> answer(
        sendHttpMessage("POST", host.c_str(), port, request.data(), static_cast<int>(request.size()), body.data(),
                        static_cast<int>(body.size()), length, status, nullptr, pelorind::timeoutMs, &extras));
    if (!answer || status != 200 || length <= 0) return std::string();
    // Copying by length keeps zero bytes in the answer and needs no terminator; the received
    // buffer is freed on return.
    return std::string(reinterpret_cast<const char*>(answer.get()), static_cast<size_t>(length));
}
