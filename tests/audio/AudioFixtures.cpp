/*
 * Builds MPEG audio frames and ID3 tags byte by byte, so that tests know exactly what a reader
 * should find, and makes real MP3 files with sox and lame. A frame shape is turned into header
 * bits and a length, and whole frames are strung together from these. Text bodies carry their
 * encoding byte first and are put into a tag, which collects its frames and adds the header when
 * its bytes are requested. The MP3 format has to be registered before the engine's registry can
 * offer it for ".mp3" paths.
 */
#include "tests/audio/AudioFixtures.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "audio/ID3Reader.h"

namespace audiotest {

namespace {
// Indexed by bitRateIndex. Entries 0 and 15 are 0, which makes frameBytes() give 0 and frame() cut
// off even the header, so whole frames need an index from 1 to 14.
const int MPEG1_KBPS[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int MPEG2_KBPS[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
// sampleRateIndex must be 0 to 2; there is no entry for 3.
const int MPEG1_HZ[3] = {44100, 48000, 32000};
const int MPEG2_HZ[3] = {22050, 24000, 16000};
}  // namespace

std::string frameHeader(const FrameShape& s) {
    std::string h(4, '\0');
    h[0] = (char)0xFF;
    // Sync bits, version, Layer III and the bit for "no checksum": version 3 gives 0xFB, version 2
    // gives 0xF3.
    h[1] = (char)(0xE0 | (s.version << 3) | (1 << 1) | 1);
    h[2] = (char)((s.bitRateIndex << 4) | (s.sampleRateIndex << 2) | (s.padding ? 2 : 0));
    h[3] = (char)(s.mono ? 0xC0 : 0x00);
    return h;
}

int shapeBitRate(const FrameShape& s) { return 1000 * (s.version == 3 ? MPEG1_KBPS : MPEG2_KBPS)[s.bitRateIndex]; }
int shapeSampleRate(const FrameShape& s) { return (s.version == 3 ? MPEG1_HZ : MPEG2_HZ)[s.sampleRateIndex]; }

int frameBytes(const FrameShape& s) {
    int samples = s.version == 3 ? 1152 : 576;
    // Multiplies before dividing, and the division drops the fraction. The default shape gives 144
    // * 128000 / 44100 = 417 bytes, or 418 with padding.
    return samples / 8 * shapeBitRate(s) / shapeSampleRate(s) + (s.padding ? 1 : 0);
}

std::string frame(const FrameShape& s) {
    std::string f = frameHeader(s);
    f.resize(frameBytes(s), '\0');
    return f;
}

std::string frames(const FrameShape& shape, int count, bool padLikeAnEncoder) {
    std::string out;
    int samples = shape.version == 3 ? 1152 : 576;
    double exact = samples / 8.0 * shapeBitRate(shape) / shapeSampleRate(shape);
    double owed = 0;
    for (int i = 0; i < count; ++i) {
        FrameShape s = shape;
        if (padLikeAnEncoder) {
            // A padding byte whenever the bytes owed to the exact rate reach one.
            owed += exact - (int)exact;
            s.padding = owed >= 1.0;
            if (s.padding) owed -= 1.0;
        }
        out += frame(s);
    }
    return out;
}

std::string vbrHeaderFrame(const FrameShape& shape, const char* marker, int flags, uint32_t frameCount,
                           uint32_t byteCount) {
    std::string f = frame(shape);
    std::string info =
        std::string(marker, 4) + bigEndian((uint32_t)flags, 4) + bigEndian(frameCount, 4) + bigEndian(byteCount, 4);
    // Offset 36 is the 4 header bytes plus the 32 bytes of side information of an MPEG-1 stereo
    // frame; it does not change with the shape. Replacing as many bytes as are written keeps the
    // frame length.
    f.replace(36, info.size(), info);
    return f;
}

// Takes widths of 1 to 4 bytes; higher bytes that do not fit are dropped.
std::string bigEndian(uint32_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s.push_back((char)((v >> (8 * i)) & 0xFF));
    return s;
}

std::string latin1Body(const std::wstring& text) {
    std::string s(1, '\0');
    // Keeps the low byte, so the text should stay within U+00FF.
    for (wchar_t c : text) s.push_back((char)(unsigned char)c);
    return s;
}

// Treats each wchar_t as a whole code point. U+00E9, for example, becomes C3 A9.
std::string utf8Body(const std::wstring& text) {
    std::string s(1, '\3');
    for (wchar_t c : text) {
        unsigned cp = (unsigned)c;
        if (cp < 0x80) {
            s.push_back((char)cp);
        } else if (cp < 0x800) {
            s.push_back((char)(0xC0 | (cp >> 6)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back((char)(0xE0 | (cp >> 12)));
            s.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            s.push_back((char)(0xF0 | (cp >> 18)));
            s.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
    return s;
}

std::string utf16Units(const std::wstring& text, bool be) {
    std::string s;
    auto unit = [&](unsigned u) {
        if (be) {
            s.push_back((char)(u >> 8));
            s.push_back((char)(u & 0xFF));
        } else {
            s.push_back((char)(u & 0xFF));
            s.push_back((char)(u >> 8));
        }
    };
    for (wchar_t c : text) {
        unsigned cp = (unsigned)c;
        if (cp >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600 and gives D83D DE00.
            cp -= 0x10000;
            unit(0xD800 | (cp >> 10));
            unit(0xDC00 | (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return s;
}

std::string utf16Body(const std::wstring& text, bool bigEndianMark) {
    std::string s(1, '\1');
    s += bigEndianMark ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    return s + utf16Units(text, bigEndianMark);
}

std::string utf16beBody(const std::wstring& text) { return std::string(1, '\2') + utf16Units(text, true); }

// Version 2 has a 3-byte size and no flags, so the last two arguments have no effect there.
// Version 4 sizes use 7 bits per byte: 200 is written as 00 00 01 48, but as 00 00 00 C8 with
// plainSize.
Tag& Tag::frame(const std::string& id, const std::string& b, int frameFlags, bool plainSize) {
    body += id;
    if (version == 2) {
        body += bigEndian((uint32_t)b.size(), 3);
    } else {
        body += (version == 4 && !plainSize) ? synchsafe((uint32_t)b.size()) : bigEndian((uint32_t)b.size(), 4);
        body += bigEndian((uint32_t)frameFlags, 2);
    }
    body += b;
    return *this;
}

Tag& Tag::raw(const std::string& bytes) {
    body += bytes;
    return *this;
}

// The zeros join the body and so count in the size written by bytes().
Tag& Tag::padding(int n) {
    body.append(n, '\0');
    return *this;
}

Tag& Tag::headerFlags(int f) {
    flags = f;
    return *this;
}

std::string Tag::bytes() const { return bytesWithSize((uint32_t)body.size()); }

// The size is not checked against the body, so a tag can claim more or less than it holds.
std::string Tag::bytesWithSize(uint32_t size) const {
    std::string h = "ID3";
    h.push_back((char)version);
    h.push_back('\0');
    h.push_back((char)flags);
    return h + synchsafe(size) + body;
}

std::string id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, const std::string& comment, int track, int genre) {
    std::string t(128, '\0');
    t.replace(0, 3, "TAG");
    // Copies at most the field width and replaces equally many bytes, so the record stays at 128
    // and short fields end in zeros.
    t.replace(3, std::min<size_t>(30, title.size()), title.substr(0, 30));
    t.replace(33, std::min<size_t>(30, artist.size()), artist.substr(0, 30));
    t.replace(63, std::min<size_t>(30, album.size()), album.substr(0, 30));
    t.replace(93, std::min<size_t>(4, year.size()), year.substr(0, 4));
    // Version 1.1 takes the last two comment bytes for a zero and the track number.
    size_t room = track >= 0 ? 28 : 30;
    t.replace(97, std::min(room, comment.size()), comment.substr(0, room));
    if (track >= 0) {
        t[125] = '\0';
        t[126] = (char)track;
    }
    t[127] = (char)genre;
    return t;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string encodeMp3(const std::string& folder, const std::string& name, int seconds, int sampleRate, int channels,
                      const std::vector<std::string>& lameArgs) {
    std::string wav = folder + "/" + name + ".wav";
    std::string mp3 = folder + "/" + name + ".mp3";
    // A sweep with noise, so that a VBR encoder varies its frame sizes.
    if (writetest::run({"sox", "-n", "-r", std::to_string(sampleRate), "-c", std::to_string(channels), "-b", "16", wav,
                        "synth", std::to_string(seconds), "sine", "200-6000", "pinknoise", "mix"}) != 0)
        return std::string();
    std::vector<std::string> args = {"lame", "--quiet"};
    args.insert(args.end(), lameArgs.begin(), lameArgs.end());
    args.push_back(wav);
    args.push_back(mp3);
    if (writetest::run(args) != 0) return std::string();
    unlink(wav.c_str());
    return mp3;
}

const wchar_t** Mp3Format::getExtensions() {
    // Static, so the returned pointer stays valid; the null entry ends the list.
    static const wchar_t* extensions[] = {L".mp3", nullptr};
    return extensions;
}

bool Mp3Format::matches(const wchar_t* path, int length) { return Veltracore::pathHasExtension(path, length, L".mp3"); }

Veltracore::TagDecoder* Mp3Format::getDecoder(std::wstring path, bool forWriting) {
    return Veltracore::getID3Decoder(std::move(path), forWriting);
}

void registerMp3Format() {
    static std::once_flag once;
    // The mixer receives a pointer, so the format must outlive this call; the mixer itself is a
    // local that goes away.
    static Mp3Format format;
    std::call_once(once, [] {
        Veltracore::VeltracoreMixer mixer;
        mixer.addFormat(&format);
    });
}

}  // namespace audiotest
