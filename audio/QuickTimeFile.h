#pragma once
// The in-process PCM reader of the MP4/AAC format: the first sound track of
// a file decoded to interleaved signed 16-bit samples at the track's own rate
// and channel count, through FFmpeg's demuxers, decoders and resampler. Only
// local files in the MP4/QuickTime, ADTS AAC and MP3 containers are opened.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/SoundFile.h"

class QuickTimeFile : public SoundFile {
public:
    // A limit of 0 or less decodes the whole track; otherwise decoding stops
    // after the first chunk that reaches limitMillis milliseconds.
    explicit QuickTimeFile(int limitMillis);
    ~QuickTimeFile() override;
    QuickTimeFile(const QuickTimeFile&) = delete;
    QuickTimeFile& operator=(const QuickTimeFile&) = delete;

    bool WriteOpen(char*, unsigned long, int) override { return false; }
    // ReadFileInfo, then the whole track (up to the limit) is decoded and
    // kept; false when nothing could be decoded.
    bool ReadOpen(char* path) override;
    // With a destination, decoded samples go straight into it, at most
    // `capacity` of them, and nothing is kept.
    bool ReadOpen(const char* path, short* destination = nullptr, long capacity = 0);
    void Write(float) override {}
    void Write(short) override {}
    // Copies every kept sample into the destination and frees them.
    bool ReadBuf(short* destination) override;
    void Close() override;
    // Samples over all channels decoded so far.
    long GetLength() override { return length; }
    long GetSRate() override { return sampleRate; }
    void SetSRate(long rate) override { sampleRate = (int32_t)rate; }
    bool GetStereo() override { return stereo; }
    int GetChannels() const { return channels; }

    // Opens the file and its first sound track and reads the rate and the
    // channel count; false when the file cannot be opened as a movie or
    // has no sound track.
    bool ReadFileInfo(const char* path);
    // After ReadFileInfo: opens the decoder and the converter to 16 bits.
    bool InitDecoder();
    // Streaming: fills exactly `bytes` bytes of the destination (left-over
    // bytes of the last call first) and answers true; at the end of the
    // track delivers what is left, releases everything and answers false.
    bool FillBuf(char* destination, int bytes);

private:
    struct Codec;
    // Decodes the next packets into `out` (16-bit samples, interleaved);
    // false at the end of the track or on an error, possibly with a last
    // piece in `out`.
    bool decodeChunk(std::vector<short>& out);
    bool decodeAll(short* destination, long capacity);
    void release();

    std::unique_ptr<Codec> codec;
    bool closed = false;
    int32_t limitMillis;
    std::vector<short> samples;
    int32_t length = 0;
    int32_t sampleRate = 0;
    bool stereo = false;
    int32_t channels = 0;
    bool decoderReady = false;
    std::vector<char> leftOver;
};

// Decodes the file into the song's signal (one or two channels), keeping at
// most maxMillis milliseconds when maxMillis is positive.
bool loadQuickTime(SongObj* song, const wchar_t* path, int maxMillis);

// Installs loadQuickTime as the MP4 format's decode function, then sets the
// tag program's directory and registers the format.
void initializeQuickTimeReader(Veltracore::VeltracoreMixer* mixer, std::wstring directory);

// Whether the decoders the reader needs are present (the MP4 demuxer and
// the AAC decoder).
bool isQuickTimeInstalled();
// Nothing to end: the reader holds nothing between files.
void closeQuickTime();
