#pragma once
// Reads every request kind of the look-up protocol as the server sees it and
// describes what it found in one line of text, so that a test can compare
// what the client meant to send with what arrived. Written independently of
// the client's writers: a request that does not decode to its last byte is
// reported as undecodable.
#include <string>

namespace standin {

struct DecodedRequest {
    bool ok = false;
    std::string kind;     // "SHALookup" for "music.cpp.server.SHALookupRequest"
    std::string summary;  // "SHALookup v11 mask=5 client=... count=1 song{...}"
    std::string error;    // why it did not decode
};

DecodedRequest decodeRequest(const unsigned char* bytes, int length);

}  // namespace standin
