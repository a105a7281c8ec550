// The ID3 reader's road through a WAV file: the audio properties from the
// header and the ID3v2 tag searched behind the audio data.
#include <cstring>
#include <vector>

#include "audio/ID3Reader.h"
#include "foundation/bytes.h"

namespace Veltracore {

// Fills in the audio properties from fixed positions in the WAV header, then looks for an ID3v2
// tag behind the audio data. The data size follows the format chunk, so a format size of 16 puts
// it at offset 40 and the audio at 44. The search scans block by block and hands each "ID3" it
// meets to readV2Tags until one parses.
void ID3Reader::readWavTags() {
    unsigned char header[36];
    if (!readAt(0, header, sizeof header)) return;
    channels = bytes::le16(header + 22);
    sampleRate = (int32_t)bytes::le32(header + 24);
    uint64_t bits = (uint64_t)bytes::le32(header + 28) * 8;
    bitRate = bits > INT32_MAX ? INT32_MAX : (int32_t)bits;
    uint64_t fmtSize = bytes::le32(header + 16);
    unsigned char sizeBytes[4];
    if (!readAt(fmtSize + 24, sizeBytes, 4)) return;
    uint64_t chunkSize = bytes::le32(sizeBytes);
    uint64_t end = fmtSize + chunkSize + 28;
    if (bitRate / 8000 >= 1) lengthMillis = (int32_t)(chunkSize / (uint64_t)(bitRate / 8000));
    if (end == 0 || end >= fileSize || !readTags) return;
    tagOffset = (uint32_t)end;
    hasID3v2 = findID3Header(end);
    // False starts move tagOffset during the search, so it goes back to the end of the audio.
    if (!hasID3v2) tagOffset = (uint32_t)end;
}

bool ID3Reader::findID3Header(uint64_t position) {
    const unsigned BLOCK = 4095;
    std::vector<unsigned char> block(BLOCK);
    while (position < fileSize) {
        uint64_t remaining = fileSize - position;
        if (remaining < 10) return false;
        unsigned length = remaining < BLOCK ? (unsigned)remaining : BLOCK;
        if (!readAt(position, block.data(), length)) return false;
        // Blocks overlap by three bytes, so an "ID3" cut by a block's end is found at the start of
        // the next.
        uint64_t next = position + length - 3;
        for (unsigned i = 0; i + 4 <= length; ++i) {
            if (block[i] == 'I' && block[i + 1] == 'D' && block[i + 2] == '3') {
                tagOffset = (uint32_t)(position + i);
                if (readV2Tags()) return true;
                // Not a tag: search on behind this false start.
                next = position + i + 3;
                break;
            }
        }
        if (next <= position) next = position + 1;
        position = next;
    }
    return false;
}

}  // namespace Veltracore
