#pragma once
// The text encoding of the ID3v2 frames the engine writes.
#include <string>

namespace Veltracore {

class ID3Reader;

// Chooses one encoding for the strings of one frame and writes them in it:
// UTF-8 (3) in a version 2.4 tag; otherwise ISO-8859-1 (0) unless a string
// holds a character of code 128 or more, then UTF-16 with byte-order mark (1).
class TextEncoder {
public:
    TextEncoder(const std::wstring& text, const ID3Reader* reader);
    // A further string of the same frame; may raise encoding 0 to 1.
    void add(const std::wstring& text);
    // Encoded byte length, with the terminator when `terminated`.
    unsigned getLength(const std::wstring& text, bool terminated) const;
    // Writes the encoded text at the position and advances it.
    void write(const std::wstring& text, bool terminated, unsigned char* buffer, unsigned& position) const;

    int encoding;
};

}  // namespace Veltracore
