// Hot paths of the engine cache and of the SHA-1 job: typed values written
// and read through the big-endian streams (memory and file), and the SHA-1
// digests of whole files and of MP3 audio frames.
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/FileUtil.h"
#include "foundation/sha1.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A private folder for the files of one run, removed at the end.
class Scratch {
public:
    // Only an absolute TMPDIR is used; otherwise the folder goes under /tmp. If mkdtemp fails, the
    // folder name stays empty and ok() returns false. Callers check ok() before file(), since an
    // empty folder would turn "records.bin" into "/records.bin" at the root of the disk.
    Scratch() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/bench-records-XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer with
        // its own terminating null.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) folder = name.data();
    }
    // Files go first because rmdir removes only an empty directory. Just the paths handed out by
    // file() are unlinked, so a file made there by other means would keep the folder on disk.
    ~Scratch() {
        for (const std::string& f : files) unlink(f.c_str());
        if (!folder.empty()) rmdir(folder.c_str());
    }
    // Notes the path for removal but creates nothing. It returns a copy, which stays valid when a
    // later call makes the vector grow.
    std::string file(const std::string& name) {
        files.push_back(folder + "/" + name);
        return files.back();
    }
    bool ok() const { return !folder.empty(); }

private:
    std::string folder;
    std::vector<std::string> files;
};

// The first four texts are plain ASCII; the last two add accented letters and an emoji, which take
// two and four bytes in UTF-8.
const wchar_t* const kTexts[] = {L"The Beatles", L"Abbey Road",        L"Come Together",
                                 L"Rock",        L"Caf\u00e9 del Mar", L"\u00c9t\u00e9 \U0001F600"};

// One song-like record: numbers, flags, texts, cached texts and a data block.
void writeRecord(DataOutput& out, int i, std::map<std::wstring, int>& table, const unsigned char* block) {
    // readRecord makes the matching reads in this same order, so a field added, moved or resized
    // here must change there too.
    out.writeUnsignedByte(12);
    out.writeInt(i);
    out.writeLong(1700000000LL + i);
    out.writeDouble(i * 0.25);
    // The 10000 records of the benchmarks give values up to 9999, which fit a short; from 32768 on
    // the cast would no longer keep the number.
    out.writeShort(static_cast<short>(i));
    out.writeBoolean((i & 1) != 0);
    // The texts rotate with i. For i = 4, this line takes entry 4, the next takes entry 5, and the
    // cached texts take entries 0 and 2.
    out.writeUTF(kTexts[i % 6]);
    FileUtil::writeString(out, kTexts[(i + 1) % 6]);
    // The modulo 4 keeps the cached texts to four distinct strings. Records 0 and 1 already bring
    // in all four, so later records repeat texts the table has met.
    FileUtil::writeCachedString(out, kTexts[i % 4], table);
    FileUtil::writeCachedString(out, kTexts[(i + 2) % 4], table);
    FileUtil::writeData(out, block, 70);
}

// One flag goes through all the reads and is tested once at the end. The values themselves are
// dropped, so the result tells whether the reads succeeded, not whether the contents match.
bool readRecord(DataInput& in, std::vector<const wchar_t*>& table) {
    bool failed = false;
    in.readUnsignedByte(failed);
    in.readInt(failed);
    in.readLong(failed);
    in.readDouble(failed);
    in.readShort(failed);
    in.readBoolean(failed);
    // These two texts belong to the caller and are freed at once. The cached texts below stay in
    // the table, which the caller frees after its last record.
    delete[] in.readUTF(failed);
    delete[] FileUtil::readString(in, failed);
    FileUtil::readCachedString(in, table, failed);
    FileUtil::readCachedString(in, table, failed);
    unsigned char* data = nullptr;
    int length = 0;
    FileUtil::readData(in, data, length, failed);
    delete[] data;
    return !failed;
}

// One table serves the whole buffer, matching the single table that the reader keeps across its
// records.
std::vector<unsigned char> recordBytes(int records) {
    unsigned char block[70] = {};
    BufferDataOutput out;
    std::map<std::wstring, int> table;
    for (int i = 0; i < records; ++i) writeRecord(out, i, table, block);
    return out.bytes;
}

void BM_WriteRecordsToMemory(benchmark::State& state) {
    unsigned char block[70] = {};
    const int records = static_cast<int>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        BufferDataOutput out;
        // A fresh table for each pass makes the passes write identical bytes, so the size of the
        // last buffer times the iterations gives the total.
        std::map<std::wstring, int> table;
        for (int i = 0; i < records; ++i) writeRecord(out, i, table, block);
        bytes = out.bytes.size();
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteRecordsToMemory)->Arg(10000);

void BM_ReadRecordsFromMemory(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    // The records are encoded once, before the loop, so that only reading is timed.
    std::vector<unsigned char> bytes = recordBytes(records);
    for (auto _ : state) {
        BufferDataInput in("bench", bytes.data(), static_cast<int>(bytes.size()));
        std::vector<const wchar_t*> table;
        for (int i = 0; i < records; ++i)
            if (!readRecord(in, table)) {
                state.SkipWithError("record did not read back");
                // This leaves the record loop only, so the texts gathered so far are still freed
                // below.
                break;
            }
        for (const wchar_t* t : table) delete[] t;
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadRecordsFromMemory)->Arg(10000);

// The engine cache path: records through the 2048-byte file buffers.
void BM_FileRecordsRoundTrip(benchmark::State& state) {
    Scratch scratch;
    if (!scratch.ok()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::wstring path = expand(scratch.file("records.bin"));
    unsigned char block[70] = {};
    const int records = static_cast<int>(state.range(0));
    for (auto _ : state) {
        {
            FileDataOutput out;
            if (!out.open(path.c_str())) {
                state.SkipWithError("cannot write");
                break;
            }
            std::map<std::wstring, int> table;
            for (int i = 0; i < records; ++i) writeRecord(out, i, table, block);
            // The output is closed before the input opens the same path, so that bytes still in
            // the write buffer reach the file first.
            out.close();
        }
        FileDataInput in;
        if (!in.open(path.c_str())) {
            state.SkipWithError("cannot read");
            break;
        }
        std::vector<const wchar_t*> table;
        for (int i = 0; i < records; ++i) readRecord(in, table);
        for (const wchar_t* t : table) delete[] t;
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_FileRecordsRoundTrip)->Arg(10000);

void BM_Sha1OfMemory(benchmark::State& state) {
    std::vector<unsigned char> bytes(static_cast<size_t>(state.range(0)));
    std::mt19937 rng(3);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
    unsigned char digest[20];
    for (auto _ : state) {
        SHA_INFO info;
        sha_init(&info);
        sha_update(&info, bytes.data(), static_cast<int>(bytes.size()));
        sha_final(digest, &info);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha1OfMemory)->Arg(1 << 20);

// An MP3-like file: a tag, then 128 kbit/s 44.1 kHz frames back to back.
std::string writeMp3(Scratch& scratch, int frames) {
    std::string path = scratch.file("song.mp3");
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return std::string();
    // The filler holds no 0xFF byte, so nothing in the tag can pass for the start of a frame.
    std::vector<unsigned char> tag(3000, 0x20);
    fwrite(tag.data(), 1, tag.size(), f);
    // A frame at this rate takes 144 * 128000 / 44100 = 417.96 bytes, cut to 417 because the
    // header leaves the padding bit clear. The 0x55 body cannot imitate a frame start either.
    std::vector<unsigned char> frame(417, 0x55);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0x00;
    for (int i = 0; i < frames; ++i) fwrite(frame.data(), 1, frame.size(), f);
    fclose(f);
    return path;
}

void BM_Sha1OfMp3File(benchmark::State& state) {
    Scratch scratch;
    std::string path = scratch.ok() ? writeMp3(scratch, static_cast<int>(state.range(0))) : std::string();
    if (path.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    std::wstring wide = expand(path);
    // Room for two SHA-1 digests of 20 bytes, the second starting at offset 20.
    unsigned char digests[40];
    for (auto _ : state) {
        if (generateSHA1(wide.c_str(), digests, digests + 20) != 3) {
            state.SkipWithError("no frames found");
            break;
        }
        benchmark::DoNotOptimize(digests);
    }
    // The size repeats the numbers of writeMp3: 3000 + 417 * 2500 = 1045500 bytes per pass. Change
    // both together.
    state.SetBytesProcessed(state.iterations() * (3000 + 417 * state.range(0)));
}
BENCHMARK(BM_Sha1OfMp3File)->Arg(2500);

}  // namespace
