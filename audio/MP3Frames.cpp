// The scan of the MPEG audio frames behind the ID3v2 tag: bit rate, sample
// rate, channels, variable bit rate and the duration. Only small windows of
// the file are read, through the reader's block cache; no audio is decoded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/FileBlocks.h"
#include "audio/ID3Reader.h"
#include "audio/MP3Frame.h"
#include "foundation/bytes.h"
#include "foundation/CocoaUtil.h"
#include "foundation/paths.h"

namespace Veltracore {

namespace {

// Indexed by the upper four bits of the third header byte. The zero entries at 0 and 15 are never
// used, because isMP3FrameHeader rejects both indexes.
const int BITRATES_MPEG1[16] = {0,      32000,  40000,  48000,  56000,  64000,  80000,  96000,
                                112000, 128000, 160000, 192000, 224000, 256000, 320000, 0};
const int BITRATES_MPEG2[16] = {0,     8000,  16000, 24000,  32000,  40000,  48000,  56000,
                                64000, 80000, 96000, 112000, 128000, 144000, 160000, 0};
const int SAMPLERATES_MPEG1[3] = {44100, 48000, 32000};
const int SAMPLERATES_MPEG2[3] = {22050, 24000, 16000};

const unsigned NOT_FOUND = 0xFFFFFFFFu;
// The largest window the search reads at once.
const unsigned MAX_WINDOW = 1u << 20;

}  // namespace

bool isMP3FrameHeader(const unsigned char* bytes, int position, int length) {
    // Four bytes are examined, so position + 3 must still lie inside the buffer.
    if (bytes == nullptr || position < 0 || position >= length - 3) return false;
    const unsigned char* b = bytes + position;
    // Eleven set bits mark the start of a frame. Audio data can contain them by chance, so the
    // reserved or unsupported values of the other fields are ruled out below.
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    int version = (b[1] >> 3) & 3;
    if (version != 2 && version != 3) return false;
    if (((b[1] >> 1) & 3) != 1) return false;
    int rateIndex = b[2] >> 4;
    if (rateIndex == 0 || rateIndex == 15) return false;
    if (((b[2] >> 2) & 3) == 3) return false;
    if ((b[3] & 3) == 2) return false;
    return true;
}

// Example: FF FB 90 00 has version 3, rate index 9 and sample index 0, giving 128000 bits per
// second at 44100 Hz, no padding and two channels.
bool readMP3FrameHeader(const unsigned char* b, MP3FrameHeader& out) {
    if (!isMP3FrameHeader(b, 0, 4)) return false;
    out.version = (b[1] >> 3) & 3;
    int rateIndex = b[2] >> 4;
    int sampleIndex = (b[2] >> 2) & 3;
    out.bitRate = out.version == 3 ? BITRATES_MPEG1[rateIndex] : BITRATES_MPEG2[rateIndex];
    out.sampleRate = out.version == 3 ? SAMPLERATES_MPEG1[sampleIndex] : SAMPLERATES_MPEG2[sampleIndex];
    out.padding = (b[2] >> 1) & 1;
    out.channels = (b[3] >> 6) == 3 ? 1 : 2;
    return true;
}

int mp3FrameLength(const MP3FrameHeader& h, int samplesPerFrame) {
    if (h.sampleRate <= 0) return 0;
    // 1152 samples at 128000 bits per second and 44100 Hz give 417 bytes, or 418 with padding.
    // With 576 samples the same header gives 208, so a wrong samplesPerFrame makes the walk miss
    // the next header.
    return (int)((long long)samplesPerFrame * h.bitRate / ((long long)h.sampleRate * 8)) + h.padding;
}

int mp3SamplesPerFrame(const MP3FrameHeader& h) { return h.version == 3 ? 1152 : 576; }

// Finds the first header, then walks from frame to frame to the end of the window, adding each
// frame's samples to count. Returns the offset where the next header is expected, which may lie
// past the window, or NOT_FOUND.
unsigned ID3Reader::findMP3FrameHeader(unsigned offset, unsigned windowLength, int* count) {
    // Each miss moves on to the next window, of twice the size up to a
    // bound, so that a large file without frames is not read in one piece.
    std::vector<unsigned char> window;
    for (;;) {
        if (windowLength == 0 || fileSize < 128) return NOT_FOUND;
        // The window has to end before the last 128 bytes of the file. The sum is made in 64 bits
        // so that it cannot wrap around.
        if ((uint64_t)offset + windowLength >= (uint64_t)fileSize - 128) return NOT_FOUND;
        window.resize(windowLength);
        if (!readAt(offset, window.data(), windowLength)) return NOT_FOUND;
        const unsigned char* bytes = window.data();
        const int length = (int)windowLength;
        auto nextWindow = [&]() {
            offset += windowLength;
            // A start of 10000 doubles up to 640000, and the next window is then held at 1048576.
            windowLength = windowLength >= MAX_WINDOW / 2 ? MAX_WINDOW : 2 * windowLength;
        };

        int position = 0;
        while (position < length - 3 && !isMP3FrameHeader(bytes, position, length)) ++position;
        if (position >= length - 3) {
            // Once frames have been counted, a miss ends the search instead of enlarging the
            // window. The last three bytes are too few to test for a header, so the caller resumes
            // at them.
            if (*count != 0) return offset + (windowLength - 3);
            nextWindow();
            continue;
        }

        MP3FrameHeader header;
        readMP3FrameHeader(bytes + position, header);
        // Must be evaluated before the two fields are assigned; it limits the search for a stream
        // header to the first frame accepted.
        bool firstOfFile = bitRate == 0 && sampleRate == 0;
        bitRate = header.bitRate;
        sampleRate = header.sampleRate;
        channels = header.channels;
        *count += samplesPerFrame;
        int frameLength = mp3FrameLength(header, samplesPerFrame);

        // The whole frame must be in the window, because the search below reads up to 15 bytes
        // past its position.
        if (firstOfFile && (long long)position + frameLength < length) {
            // A VBR header in the first frame gives the frame count and the
            // byte count of the whole stream. "Info" is the same header in
            // a stream of constant bit rate, which is walked like any other.
            for (int q = position; q < position + frameLength - 15; ++q) {
                if (memcmp(bytes + q, "Xing", 4) != 0) continue;
                vbr = true;
                int flags = bytes[q + 7];
                if ((flags & 1) != 0 && sampleRate > 0) {
                    uint32_t frames = bytes::be32(bytes + q + 8);
                    // Uses the sample count of the header's own version, as samplesPerFrame may be
                    // only the current assumption. 10000 frames of 1152 samples at 48000 Hz make
                    // 240000 ms.
                    double millis = (double)frames * mp3SamplesPerFrame(header) / sampleRate * 1000.0;
                    lengthMillis = millis > 2147483647.0 ? 2147483647 : (int32_t)millis;
                    if ((flags & 2) != 0 && lengthMillis > 0) {
                        // Bytes per millisecond times 8000 is bits per second: 4800000 bytes over
                        // 300000 ms give 16, hence 128000. The integer division rounds down to
                        // steps of 8000.
                        bitRate = (int32_t)((bytes::be32(bytes + q + 12) / (uint32_t)lengthMillis) * 8000u);
                    } else {
                        bitRate = 0;
                    }
                }
                return offset + position + frameLength;
            }
        }

        position += frameLength;
        bool broken = false;
        while (position < length - 3) {
            if (!isMP3FrameHeader(bytes, position, length)) {
                broken = true;
                break;
            }
            MP3FrameHeader next;
            readMP3FrameHeader(bytes + position, next);
            // Compared with the first frame's rate, which is kept; a single deviation is enough to
            // mark the stream as variable.
            if (next.bitRate != bitRate) vbr = true;
            sampleRate = next.sampleRate;
            *count += samplesPerFrame;
            position += mp3FrameLength(next, samplesPerFrame);
        }
        if (!broken) return offset + position;
        // The chain of frames broke, so the search for a header starts again in the following
        // window; the samples counted so far are kept.
        nextWindow();
    }
}

// Steps over one frame and returns the offset behind it. If no header is there, it searches
// onwards from the next four bytes.
unsigned ID3Reader::nextMP3Frame(unsigned offset, int* count) {
    if (offset >= fileSize || (offset & 0x80000000u) != 0) return NOT_FOUND;
    unsigned char b[4];
    if (!readAt(offset, b, 4)) return NOT_FOUND;
    MP3FrameHeader header;
    if (readMP3FrameHeader(b, header)) {
        if (header.bitRate != bitRate) {
            vbr = true;
            bitRate = header.bitRate;
        }
        sampleRate = header.sampleRate;
        *count += samplesPerFrame;
        return offset + mp3FrameLength(header, samplesPerFrame);
    }
    // A missed header may mean that frame lengths were computed with the wrong sample count, so
    // the other one is used from here on.
    samplesPerFrame = samplesPerFrame == 1152 ? 576 : 1152;
    return findMP3FrameHeader(offset + 4, 2000, count);
}

bool ID3Reader::readMP3Frames() {
    FileSession session(blocks, path);
    if (blocks == nullptr) return false;
    const unsigned start = tagSize;
    samplesPerFrame = 1152;
    int count = 0;
    unsigned window = fileSize > start ? fileSize - start : 0;
    if (window > 10000) window = 10000;
    unsigned next = findMP3FrameHeader(start, window, &count);
    if (next == NOT_FOUND) {
        samplesPerFrame = samplesPerFrame == 1152 ? 576 : 1152;
        next = findMP3FrameHeader(start, window, &count);
        if (next == NOT_FOUND) return false;
    }
    // Cannot wrap below zero: a successful search has shown that start lies before the last 128
    // bytes.
    const unsigned audioBytes = fileSize - start - 128;
    if (vbr && scanVBR) {
        // Visits the remaining frames only to complete the sample count. Each step moves forward,
        // and NOT_FOUND or an offset with the top bit set ends it.
        while (next != NOT_FOUND && (next & 0x80000000u) == 0 && next < fileSize - 128)
            next = nextMP3Frame(next, &count);
        // Both tests protect the divisions: sampleRate / 1000 and count / sampleRate are then at
        // least 1. With 1152000 samples at 48000 Hz the length is 1152000 / 48 = 24000 ms, and the
        // bit rate is the average over 24 seconds.
        if (sampleRate > 1000 && sampleRate < count) {
            lengthMillis = count / (sampleRate / 1000);
            bitRate = (int32_t)((audioBytes / (unsigned)(count / sampleRate)) * 8);
        }
    } else if (vbr && lengthMillis > 0) {
        if (bitRate == 0) bitRate = (int32_t)((audioBytes / (unsigned)lengthMillis) * 8000u);
    } else if (vbr && !lengthText.empty()) {
        // Used when there was neither a full scan nor a length from the stream header. Text that
        // does not parse gives 0 and leaves the bit rate alone.
        lengthMillis = _wtoi(lengthText.c_str());
        if (lengthMillis > 0) bitRate = (int32_t)((audioBytes / (unsigned)lengthMillis) * 8000u);
    } else if (bitRate > 0) {
        // A constant 128000 bits per second is 16 bytes per millisecond, so 4800000 bytes last
        // 300000 ms. Table rates start at 8000, which keeps the divisor at 1 or more.
        lengthMillis = (int32_t)(audioBytes / (unsigned)(bitRate / 8000));
    }
    if (printInfo) {
        printf("\n");
        printf("Bitrate:     %d bps %s\n", (int)bitRate, vbr ? "VBR" : "CBR");
        printf("Sample rate: %d samples/sec\n", (int)sampleRate);
        printf("Duration:    %d ms\n", (int)lengthMillis);
    }
    return true;
}

// Copies the tag, if there is one, then the byte range computed from the bit rate, and finally the
// rest of the frame that the range cut through. It needs the bit rate and tag size to have been
// read already.
bool ID3Reader::saveSample(std::wstring target, int startMillis, int lengthMillis_) {
    UniqueFd sourceFile(_wopen(path.c_str(), O_RDONLY));
    const int source = sourceFile.get();
    if (!sourceFile) {
        printf("Unable to open file: %s\n", squash(path).c_str());
        return false;
    }
    if (!validateFile(target)) {
        printf("Unable to create parent directory for file: %s\n", squash(target).c_str());
        return false;
    }
    UniqueFd outFile(_wopen(target.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
    const int out = outFile.get();
    if (!outFile) {
        printf("Unable to open file: %s\n", squash(target).c_str());
        return false;
    }
    auto finish = [&](bool ok) {
        printf(ok ? "SUCCESS: %s\n" : "FAILED: %s\n", squash(target).c_str());
        return ok;
    };
    if (tagSize != 0 && parseEnd != 0) {
        if (!copyBytes(source, out, (int)(tagSize + 10), nullptr)) {
            printf("Unable to copy ID3 header");
            return false;
        }
    }
    long long perMilli = channels >= 2 ? bitRate / 8000 : bitRate / 16000;
    long long startOffset = (long long)startMillis * perMilli;
    long long endOffset = ((long long)startMillis + lengthMillis_) * perMilli;
    if (bitRate <= 0 || perMilli <= 0 || startMillis < 0 ||
        (long long)startMillis + tagSize + 10 >= (long long)fileSize)
        return finish(false);
    // Relative to where the tag copy left the descriptor, so that copy has to come first.
    if (lseek(source, (off_t)startOffset, SEEK_CUR) < 0) return finish(false);
    // A sample that would run past the end of the file is shortened to what remains.
    if ((long long)tagSize + endOffset + 10 >= (long long)fileSize) endOffset = (long long)fileSize - tagSize - 10;
    long long count = endOffset - startOffset;
    if (count <= 0 || count > 0x7FFFFFFF) return finish(false);
    if (!copyBytes(source, out, (int)count, nullptr)) return finish(false);
    unsigned char tail[1024];
    if (readBytes(source, tail, (int)sizeof tail)) {
        // The bytes up to the next header complete the last copied frame. A header at 0 means the
        // cut fell on a frame boundary, and without one in these 1024 bytes nothing is added.
        for (int i = 0; i <= 1019; ++i) {
            if (isMP3FrameHeader(tail, i, (int)sizeof tail)) {
                if (i > 0 && write(out, tail, i) != i) return finish(false);
                break;
            }
        }
    }
    return finish(true);
}

}  // namespace Veltracore
