#pragma once
// PCM sources of the in-process decoding: uncompressed WAV files and Ogg
// Vorbis streams decoded to 16-bit samples, the loaders that fill a song's
// signal from them, and the writer of the canonical 44-byte WAV header.
#include <cstdint>
#include <cstdio>

#include <vorbis/vorbisfile.h>

#include "foundation/UniqueFd.h"

class SongObj;

namespace Veltracore {
class VeltracoreMixer;
}

class SoundFile {
public:
    virtual bool WriteOpen(char* path, unsigned long sampleRate, int channels) = 0;
    virtual bool ReadOpen(char* path) = 0;
    virtual void Write(float sample) = 0;
    virtual void Write(short sample) = 0;
    // Fills the caller's buffer with GetLength() samples.
    virtual bool ReadBuf(short* samples) = 0;
    virtual void Close() = 0;
    // Number of 16-bit samples over all channels.
    virtual long GetLength() = 0;
    virtual long GetSRate() = 0;
    virtual void SetSRate(long rate) = 0;
    virtual bool GetStereo() = 0;
    virtual ~SoundFile();
};

// Reader of 16-bit PCM WAV files with one or two channels.
class WaveFile : public SoundFile {
public:
    WaveFile() = default;
    ~WaveFile() override;
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    bool WriteOpen(char*, unsigned long, int) override { return false; }
    // Opens the file and checks its header; true when a data chunk was
    // found. The length never counts more samples than the file holds,
    // and counts whole frames only.
    bool ReadOpen(char* path) override;
    bool ReadOpen(const char* path);
    void Write(float) override {}
    void Write(short) override {}
    // Reads the samples as stored (little-endian); false when the file
    // ends early.
    bool ReadBuf(short* samples) override;
    void Close() override;
    long GetLength() override { return length; }
    long GetSRate() override { return sampleRate; }
    void SetSRate(long rate) override { sampleRate = (int32_t)rate; }
    bool GetStereo() override { return stereo; }
    // Keeps at most the first whole seconds of `millis`.
    void Truncate(int millis);
    int GetChannels() const { return channels; }

private:
    int32_t sampleRate = 0;
    int32_t length = 0;
    int32_t channels = 1;
    bool stereo = false;
    UniqueFd fd;
    long long dataOffset = 0;
};

// Decoder of Ogg Vorbis files through vorbisfile.
class OggFile : public SoundFile {
public:
    OggFile() = default;
    ~OggFile() override;
    OggFile(const OggFile&) = delete;
    OggFile& operator=(const OggFile&) = delete;

    bool WriteOpen(char*, unsigned long, int) override { return false; }
    bool ReadOpen(char* path) override;
    bool ReadOpen(const char* path);
    void Write(float) override {}
    void Write(short) override {}
    // Decodes until GetLength() samples are stored; false when the stream
    // reports an error or ends before that.
    bool ReadBuf(short* samples) override;
    void Close() override;
    long GetLength() override { return length; }
    long GetSRate() override { return sampleRate; }
    void SetSRate(long rate) override { sampleRate = (int32_t)rate; }
    bool GetStereo() override { return channels == 2; }
    void Truncate(int millis);
    int GetChannels() const { return channels; }

private:
    OggVorbis_File vf;
    bool open = false;
    FILE* file = nullptr;
    int32_t length = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

// The canonical header of a 16-bit PCM WAV file (44 bytes, little-endian).
void getWaveHeader(unsigned char* buffer, bool stereo, long sampleRate, long dataBytes);
bool writeWaveHeader(FILE* file, bool stereo, long sampleRate, long dataBytes);

// Reads the opened file's samples into the song's signal and keeps at most
// maxMillis milliseconds when maxMillis is positive; the file is closed.
bool fillSignal(SoundFile& file, SongObj* song, int maxMillis);

// Decode a whole file into the song's signal, keeping at most maxMillis
// milliseconds when maxMillis is positive.
bool loadWave(SongObj* song, const char* path, int maxMillis);
bool loadOgg(SongObj* song, const wchar_t* path, int maxMillis);

// Install the decoders and register their formats.
void initializeWaveReader(Veltracore::VeltracoreMixer* mixer);
void initializeOggReader(Veltracore::VeltracoreMixer* mixer);
