// Reading the tags and durations of 2000 generated MP3 files: through the
// format registry and the engine's ID3 reader, and through TagLib's FileRef
// with audio properties. BM_ReadersSideBySide times both over the same files
// in one run and reports TagLib's time over the reader's as "taglib/reader".
#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/FileFormat.h"
#include "audio/ID3Reader.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/TempDir.h"

using namespace audiotest;

namespace {

constexpr int FILES = 2000;

// Builds the files in its constructor. ok stays false if either base encoding fails, and the
// benchmarks test it before they read anything.
struct Library {
    testsupport::TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::wstring> widePaths;
    bool ok = false;

    Library() {
        // Must come before the first getFormat call, which finds the reader through the registry.
        registerMp3Format();
        // Only two files are encoded, one at a constant and one at a variable bit rate; their
        // audio is then reused behind each generated tag.
        std::string cbr = encodeMp3(dir.path(), "base_cbr", 8, 44100, 2, {"-b", "160"});
        std::string vbr = encodeMp3(dir.path(), "base_vbr", 8, 44100, 2, {"-V", "3"});
        if (cbr.empty() || vbr.empty()) return;
        const std::string audio[2] = {testsupport::readFile(cbr), testsupport::readFile(vbr)};
        const std::string picture(6000, '\x5A');
        for (int i = 0; i < FILES; ++i) {
            // Even songs get a version 3 tag with UTF-16 text, odd ones a version 4 tag with
            // UTF-8. The same i % 2 picks the audio, so version 3 always goes with the constant
            // bit rate and version 4 with the variable one.
            int version = 3 + (i % 2);
            auto text = [&](const std::wstring& s) { return version == 4 ? utf8Body(s) : utf16Body(s, false); };
            Tag tag(version);
            tag.frame("TIT2", text(L"Song number " + std::to_wstring(i) + L" \u263a"))
                .frame("TPE1", text(L"Artist " + std::to_wstring(i % 97)))
                .frame("TALB", text(L"Album " + std::to_wstring(i % 211)))
                .frame("TCON", latin1Body(L"(" + std::to_wstring(i % 148) + L")"))
                .frame("TRCK", latin1Body(std::to_wstring(1 + i % 14) + L"/14"))
                .frame("TYER", latin1Body(std::to_wstring(1960 + i % 60)))
                .frame("COMM", std::string("\0eng\0A comment of some length", 29));
            // Every fourth song carries a picture, 500 of the 2000, all with version 3 tags. The
            // explicit length of 14 keeps the zero bytes in the literal, at which a plain C string
            // would end.
            if (i % 4 == 0) tag.frame("APIC", std::string("\0image/jpeg\0\3\0", 14) + picture);
            tag.padding(512);
            std::string path = dir.file("song" + std::to_string(i) + ".mp3");
            writeFile(path, tag.bytes() + audio[i % 2]);
            paths.push_back(path);
            widePaths.push_back(wide(path));
        }
        ok = true;
    }
};

Library& library() {
    // Built on the first call and shared by all the benchmarks. Each of them checks ok before its
    // timing loop, so generating the files is never timed.
    static Library lib;
    return lib;
}

long long readAllWithReader() {
    // The sum makes use of each value read, and DoNotOptimize keeps it, so the compiler can't drop
    // the work.
    long long total = 0;
    for (const std::wstring& path : library().widePaths) {
        Veltracore::FileFormat* format = Veltracore::getFormat(path.c_str());
        Veltracore::TagDecoder* decoder = format->getDecoder(path, false);
        total += decoder->getSeconds() + (long long)decoder->getName().size() + decoder->getBitRate() / 1000;
        // A decoder goes back to the format that made it, once its values have been read.
        format->freeDecoder(decoder);
    }
    return total;
}

long long readAllWithTagLib() {
    long long total = 0;
    for (const std::string& path : library().paths) {
        // The second argument asks for the audio properties too, so that TagLib also has to work
        // out duration and bit rate.
        TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
        total += ref.audioProperties()->lengthInSeconds() + (long long)ref.tag()->title().size() +
                 ref.audioProperties()->bitrate();
    }
    return total;
}

void BM_ID3Reader(benchmark::State& state) {
    if (!library().ok) {
        state.SkipWithError("the encoder failed");
        return;
    }
    // One iteration reads all the files, so the time shown is per pass, while the item count gives
    // files per second.
    for (auto _ : state) benchmark::DoNotOptimize(readAllWithReader());
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_ID3Reader)->Unit(benchmark::kMillisecond);

void BM_TagLibFileRef(benchmark::State& state) {
    if (!library().ok) {
        state.SkipWithError("the encoder failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(readAllWithTagLib());
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_TagLibFileRef)->Unit(benchmark::kMillisecond);

void BM_ReadersSideBySide(benchmark::State& state) {
    if (!library().ok) {
        state.SkipWithError("the encoder failed");
        return;
    }
    double readerSeconds = 0, taglibSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readAllWithReader());
        // This one reading ends the reader's span and starts TagLib's, leaving no gap between
        // them.
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readAllWithTagLib());
        auto t2 = std::chrono::steady_clock::now();
        readerSeconds += std::chrono::duration<double>(t1 - t0).count();
        taglibSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["reader_ms"] = 1000.0 * readerSeconds / (double)state.iterations();
    state.counters["taglib_ms"] = 1000.0 * taglibSeconds / (double)state.iterations();
    // Above 1 means the reader is faster: 40 ms against TagLib's 100 ms gives 2.5.
    state.counters["taglib/reader"] = readerSeconds > 0 ? taglibSeconds / readerSeconds : 0;
}
BENCHMARK(BM_ReadersSideBySide)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
