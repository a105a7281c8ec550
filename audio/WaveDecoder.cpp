/*
 * Describes the WAV format to the mixer and gives its files a tag decoder. Tag work is passed on
 * to an ID3 reader, while duration, rate and channels are taken from the WAV header once, at
 * construction. Decoding to samples goes through a loader pointer, which initializeWaveReader sets
 * before it adds the format; until then load returns false.
 */
#include "audio/WaveDecoder.h"

#include "audio/SoundFile.h"
#include "foundation/CocoaUtil.h"

namespace Veltracore {

namespace {

bool (*waveLoader)(SongObj*, const char*, int) = nullptr;

const wchar_t* const WAVE_EXTENSIONS[] = {L".wav", L".wave", nullptr};

}  // namespace

WaveFormat waveFormat;

const wchar_t* WaveFormat::getDescription() { return L"Wave"; }

const wchar_t** WaveFormat::getExtensions() { return const_cast<const wchar_t**>(WAVE_EXTENSIONS); }

bool WaveFormat::matches(const wchar_t* path, int length) {
    if (path == nullptr) return false;
    // A name that is nothing but the extension does not count: ".wav" has length 4 and is refused.
    return (length > 4 && pathHasExtension(path, length, L".wav")) ||
           (length > 5 && pathHasExtension(path, length, L".wave"));
}

TagDecoder* WaveFormat::getDecoder(std::wstring path, bool forWriting) {
    return new WaveDecoder(std::move(path), forWriting);
}

bool WaveFormat::tagWriterCanCreateNewFile(const wchar_t*) { return true; }

bool WaveFormat::load(SongObj* song, const wchar_t* path, int maxMillis) {
    if (waveLoader == nullptr || path == nullptr) return false;
    std::string narrow = squash(path);
    return waveLoader(song, narrow.c_str(), maxMillis);
}

void setWaveLoader(bool (*loader)(SongObj*, const char*, int)) { waveLoader = loader; }

void initializeWave(VeltracoreMixer* mixer) {
    if (mixer != nullptr) mixer->addFormat(&waveFormat);
}

WaveDecoder::WaveDecoder(std::wstring path, bool forWriting)
    : TagFieldWriter(9), reader(getID3Decoder(path, forWriting)) {
    // Fixed at construction; savePendingChanges refuses to write without it.
    hasTag = reader->hasV1() || reader->hasV2();
    WaveFile wave;
    std::string narrow = squash(path);
    if (wave.ReadOpen(narrow.c_str())) {
        sampleRate = (int32_t)wave.GetSRate();
        channels = wave.GetStereo() ? 2 : 1;
        // The length counts samples of both channels: 441000 of them in stereo at 44100 Hz are
        // 441000 / 88200 = 5 seconds. A fraction is dropped.
        if (sampleRate > 0) seconds = (int32_t)(wave.GetLength() / ((long)channels * sampleRate));
        wave.Close();
    }
}

WaveDecoder::~WaveDecoder() = default;

int WaveDecoder::savePendingChanges(bool keepTimes) { return savePendingChanges(std::wstring(), keepTimes); }

int WaveDecoder::savePendingChanges(std::wstring target, bool keepTimes) {
    if (!hasTag) return 6;
    return reader->savePendingChanges(target, keepTimes);
}

}  // namespace Veltracore

void initializeWaveReader(Veltracore::VeltracoreMixer* mixer) {
    Veltracore::setWaveLoader(loadWave);
    Veltracore::initializeWave(mixer);
}
