/*
 * Decodes WAV and Ogg Vorbis files to 16-bit samples for a song's signal, and builds WAV headers.
 * A loader opens a reader, may shorten its length, and passes it to fillSignal, which sizes the
 * signal from the reader's length, rate and stereo flag, has the samples written into it and
 * closes the reader. That order matters: Truncate needs the channels and rate found by ReadOpen,
 * and ReadBuf delivers the length that is set when it is called.
 */
#include "audio/SoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "audio/SafeFile.h"
#include "audio/SignalObj.h"
#include "foundation/bytes.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"

SoundFile::~SoundFile() = default;

namespace {

// Samples kept by a limit of `millis`, counted in whole seconds.
long truncatedLength(long length, int millis, int channels, long rate) {
    // The fraction of a second is dropped before multiplying: 2500 ms of stereo at 44100 Hz keeps
    // 2 * 2 * 44100 = 176400 samples. With channels as a factor the limit falls on a frame
    // boundary.
    long long limit = (long long)(millis / 1000) * channels * rate;
    return limit < length ? (long)limit : length;
}

}  // namespace

// ---- WAV files ----------------------------------------------------------------

WaveFile::~WaveFile() { Close(); }

// The cast selects the const overload; without it this method would call itself.
bool WaveFile::ReadOpen(char* path) { return ReadOpen(static_cast<const char*>(path)); }

bool WaveFile::ReadOpen(const char* path) {
    Close();
    length = 0;
    if (path == nullptr) return false;
    fd.reset(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    struct stat st;
    unsigned char header[36];
    // The format chunk must come first, so its fields sit at fixed offsets: format tag at 20 (1 is
    // PCM), channels at 22, bits per sample at 34.
    bool ok = fstat(fd.get(), &st) == 0 && Veltracore::readFullyAt(fd.get(), header, sizeof header, 0) &&
              memcmp(header, "RIFF", 4) == 0 && memcmp(header + 8, "WAVE", 4) == 0 &&
              memcmp(header + 12, "fmt ", 4) == 0 && bytes::le16(header + 20) == 1 &&
              (bytes::le16(header + 22) == 1 || bytes::le16(header + 22) == 2) && bytes::le16(header + 34) == 16;
    if (!ok) {
        Close();
        return false;
    }
    channels = bytes::le16(header + 22);
    stereo = channels == 2;
    sampleRate = (int32_t)bytes::le32(header + 24);
    long long fileSize = st.st_size;
    // 20 is the 12-byte RIFF header plus the 8-byte head of the format chunk; with a body of 16
    // bytes the next chunk starts at 36.
    long long position = 20 + (long long)bytes::le32(header + 16);
    while (true) {
        unsigned char chunk[8];
        // Only fact chunks may stand before the data chunk; another kind ends the search and the
        // open fails. Each skip moves on by at least 8 bytes, so the walk cannot go on forever.
        if (position + 8 > fileSize || !Veltracore::readFullyAt(fd.get(), chunk, 8, position)) break;
        uint32_t size = bytes::le32(chunk + 4);
        if (memcmp(chunk, "fact", 4) == 0) {
            position += 8 + (long long)size;
            continue;
        }
        if (memcmp(chunk, "data", 4) != 0) break;
        dataOffset = position + 8;
        // A data size beyond the end of the file counts only what is there.
        long long bytes = size;
        if (bytes > fileSize - dataOffset) bytes = fileSize - dataOffset;
        if (bytes / 2 > INT32_MAX) bytes = (long long)INT32_MAX * 2;
        // Whole frames only: a sample count that ends inside a frame would
        // not fit the signal made for the frames.
        length = (int32_t)(bytes / 2 / channels * channels);
        // The unsigned rate was cast to a signed type, so values from 2^31 up are negative here
        // and are refused together with zero.
        if (sampleRate <= 0) break;
        return true;
    }
    Close();
    return false;
}

bool WaveFile::ReadBuf(short* samples) {
    if (!fd || samples == nullptr) return false;
    // Reads at an absolute offset, so calling again gives the same samples. The bytes are not
    // swapped, which relies on a little-endian host.
    return Veltracore::readFullyAt(fd.get(), reinterpret_cast<unsigned char*>(samples), (size_t)length * 2, dataOffset);
}

void WaveFile::Truncate(int millis) { length = (int32_t)truncatedLength(length, millis, channels, sampleRate); }

void WaveFile::Close() { fd.reset(); }

// ---- Ogg Vorbis files -----------------------------------------------------------

OggFile::~OggFile() { Close(); }

bool OggFile::ReadOpen(char* path) { return ReadOpen(static_cast<const char*>(path)); }

bool OggFile::ReadOpen(const char* path) {
    Close();
    length = 0;
    if (path == nullptr) return false;
    file = fopen(path, "rb");
    if (file == nullptr) return false;
    struct stat st;
    // vorbisfile takes over the FILE only when ov_open succeeds, so a failure has to close it
    // here.
    if (fstat(fileno(file), &st) != 0 || ov_open(file, &vf, nullptr, 0) != 0) {
        fclose(file);
        file = nullptr;
        return false;
    }
    open = true;  // the stream owns the file now
    vorbis_info* info = ov_info(&vf, -1);
    ogg_int64_t frames = ov_pcm_total(&vf, -1);
    if (info == nullptr || info->channels <= 0 || info->rate <= 0 || frames < 0) {
        Close();
        return false;
    }
    channels = info->channels;
    sampleRate = (int32_t)info->rate;
    // A packet (at least one byte in the file) gives at most 4096 frames;
    // a larger total is a damaged stream and must not size the buffer.
    if (frames > (ogg_int64_t)st.st_size * 4096 || frames * channels > INT32_MAX) {
        Close();
        return false;
    }
    length = (int32_t)(frames * channels);
    return true;
}

bool OggFile::ReadBuf(short* samples) {
    if (!open || samples == nullptr) return false;
    long stored = 0;
    char buffer[4096];
    while (stored < length) {
        int section = 0;
        long want = (length - stored) * 2;
        // ov_read may return less than asked, so the loop advances by what came. The request is
        // capped by what is left: with 100 samples to go it asks for 200 bytes, not 4096.
        long got = ov_read(&vf, buffer, want < (long)sizeof buffer ? (int)want : (int)sizeof buffer, 0, 2, 1, &section);
        // A gap in the data is reported as a negative value too, so such a stream fails as a whole
        // instead of being joined up.
        if (got < 0) return false;
        if (got == 0) return false;  // the stream ended before its stated length
        long n = got / 2;
        if (n > length - stored) n = length - stored;
        memcpy(samples + stored, buffer, (size_t)n * 2);
        stored += n;
    }
    return true;
}

void OggFile::Truncate(int millis) { length = (int32_t)truncatedLength(length, millis, channels, sampleRate); }

void OggFile::Close() {
    // vf holds nothing to clear until ov_open has succeeded; the flag also makes a second Close do
    // nothing.
    if (open) ov_clear(&vf);  // also closes the file
    open = false;
    file = nullptr;
}

// ---- WAV header -------------------------------------------------------------------

void getWaveHeader(unsigned char* buffer, bool stereo, long sampleRate, long dataBytes) {
    memcpy(buffer, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 44 - 8 = 36 header bytes plus the data, so 1000
    // data bytes give 1036.
    bytes::putLE32(buffer + 4, (uint32_t)(dataBytes + 36));
    memcpy(buffer + 8, "WAVE", 4);
    memcpy(buffer + 12, "fmt ", 4);
    bytes::putLE32(buffer + 16, 16);
    bytes::putLE16(buffer + 20, 1);
    bytes::putLE16(buffer + 22, stereo ? 2 : 1);
    bytes::putLE32(buffer + 24, (uint32_t)sampleRate);
    bytes::putLE32(buffer + 28, (uint32_t)(sampleRate * (stereo ? 4 : 2)));
    bytes::putLE16(buffer + 32, stereo ? 4 : 2);
    bytes::putLE16(buffer + 34, 16);
    memcpy(buffer + 36, "data", 4);
    bytes::putLE32(buffer + 40, (uint32_t)dataBytes);
}

bool writeWaveHeader(FILE* file, bool stereo, long sampleRate, long dataBytes) {
    unsigned char header[44];
    getWaveHeader(header, stereo, sampleRate, dataBytes);
    return file != nullptr && fwrite(header, 1, sizeof header, file) == sizeof header;
}

// ---- Loaders ------------------------------------------------------------------------

bool fillSignal(SoundFile& file, SongObj* song, int maxMillis) {
    SignalObj& signal = song->signal;
    try {
        signal.CreateBuffer(file.GetLength(), file.GetSRate(), file.GetStereo());
        bool read = file.ReadBuf(signal.data.samples);
        // Closed before the result is looked at, so a failed read releases the file too. If
        // CreateBuffer throws, the reader's destructor closes it.
        file.Close();
        if (!read) return false;
        // Computed in double from the frames: 132300 frames at 44100 Hz are 3000 ms, so a
        // maxMillis of 3000 leaves the signal uncut.
        if (maxMillis > 0 && (double)signal.data.frames * 1000.0 / signal.data.sampleRate > maxMillis)
            signal.CutSignal(0, maxMillis);
    } catch (const TenvorkError& error) {
        log(-1, error.text.c_str());
        return false;
    }
    return true;
}

bool loadWave(SongObj* song, const char* path, int maxMillis) {
    if (song == nullptr) return false;
    WaveFile wave;
    if (!wave.ReadOpen(path)) return false;
    if (maxMillis > 0) wave.Truncate(maxMillis);
    return fillSignal(wave, song, maxMillis);
}

bool loadOgg(SongObj* song, const wchar_t* path, int maxMillis) {
    if (song == nullptr || path == nullptr) return false;
    OggFile ogg;
    std::string narrow = squash(path);
    if (!ogg.ReadOpen(narrow.c_str())) return false;
    // The signal holds one or two channels; more cannot be told apart there.
    if (ogg.GetChannels() > 2) return false;
    if (maxMillis > 0) ogg.Truncate(maxMillis);
    return fillSignal(ogg, song, maxMillis);
}
