// The stand-in analyser program: its values come from the decoded sound, so
// a copy with other tags gives the same fingerprint and analysis while other
// audio differs, for MP3, WAV, Ogg Vorbis and M4A files alike.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Fingerprint.h"
#include "foundation/DataInput.h"
#include "tests/audio/JobFixtures.h"
#include "tests/audio/WriteFixtures.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;

namespace {

// Runs the analyser program as a child process on generated tones and compares the output files it
// writes, once for each audio format. The first tone is also given other tags, and the tagged copy
// must yield the same fingerprint and analysis while a tone of another pitch must not. The tones
// and encodings come from external tools such as sox and lame, which have to be installed. A
// separate test covers exit codes.
struct Kind {
    const char* name;
    const char* extension;
};
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class StandInTest : public ::testing::TestWithParam<Kind> {
protected:
    // A tone file of the kind; false when a tool failed.
    bool makeTone(const std::string& path, int hz) {
        const std::string wav = path + ".src.wav";
        if (writetest::run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine",
                            std::to_string(hz)}) != 0)
            return false;
        const std::string ext = GetParam().extension;
        if (ext == "wav") return writetest::run({"cp", wav, path}) == 0;
        if (ext == "mp3") return writetest::run({"lame", "--quiet", "-b", "128", wav, path}) == 0;
        if (ext == "m4a")
            return writetest::run({"ffmpeg", "-loglevel", "quiet", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k",
                                   "-metadata", "title=First", path}) == 0;
        return writetest::run({"oggenc", "-Q", "-c", "TITLE=First", wav, "-o", path}) == 0;
    }

    // The same sound with other tags.
    std::string retagged(const std::string& path) {
        const std::string ext = GetParam().extension;
        std::string bytes = testsupport::readFile(path);
        if (ext == "mp3") {
            // The frame's text starts with a zero byte, the mark for Latin-1, so the length 6 must
            // be given; a plain literal would end at that zero and be empty.
            bytes = writetest::id3Tag(3, writetest::id3Frame(3, "TIT2", std::string("\0Other", 6)), 64) + bytes;
        } else if (ext == "wav") {
            // A LIST chunk after the data.
            std::string info = "INFOINAM" + std::string("\6\0\0\0", 4) + "Other\0";
            std::string chunk = "LIST" + std::string(1, static_cast<char>(info.size())) + std::string(3, '\0') + info;
            bytes += chunk;
            // A RIFF size leaves out the first 8 bytes, the identifier and the size field itself.
            // It is taken after the chunk is appended, so that the chunk is counted too.
            const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
            for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(riff >> (8 * i));
        } else if (ext == "m4a") {
            // The same packets in a new container with other tags.
            const std::string copy = dir.file("copy.m4a");
            EXPECT_EQ(writetest::run({"ffmpeg", "-loglevel", "quiet", "-y", "-i", path, "-c", "copy", "-metadata",
                                      "title=Other", "-metadata", "artist=Someone", copy}),
                      0);
            return copy;
        } else {
            const std::string copy = dir.write("copy.ogg", bytes);
            EXPECT_TRUE(writetest::setOggComments(copy, {"TITLE=Other", "ARTIST=Someone"}));
            return copy;
        }
        return dir.write(std::string("copy.") + ext, bytes);
    }

    // The result file of one command, or empty when the run failed.
    std::string run(const char* command, const std::string& path) {
        // The output name depends only on the command, so a second run of the same command uses
        // the same path. Returning the contents instead of the path keeps the earlier result for
        // comparison.
        const std::string out = dir.file(std::string("out-") + command);
        if (writetest::run({jobtest::binDir() + "/orxcore", command, path, out}) != 0) return std::string();
        return testsupport::readFile(out);
    }

    std::unique_ptr<Fingerprint> fingerprint(const std::string& path) {
        const std::string bytes = run("fp", path);
        BufferDataInput in("fp", reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        std::unique_ptr<Fingerprint> print(Fingerprint::readFrom(in));
        EXPECT_FALSE(in.failed);
        // A failed run gives an empty string, which this check reports. ASSERT can't be used here,
        // as it needs a function returning void.
        EXPECT_EQ(bytes.size(), 565u);
        return print;
    }

    testsupport::TempDir dir;
};

TEST_P(StandInTest, ValuesFollowTheSoundNotTheTags) {
    const std::string ext = GetParam().extension;
    const std::string a = dir.file("a." + ext), b = dir.file("b." + ext);
    ASSERT_TRUE(makeTone(a, 440));
    ASSERT_TRUE(makeTone(b, 1500));
    const std::string copy = retagged(a);
    // Guards against a retagging step that changed nothing, in which case the equal results below
    // would prove nothing.
    ASSERT_NE(testsupport::readFile(copy), testsupport::readFile(a));

    auto printA = fingerprint(a), printCopy = fingerprint(copy), printB = fingerprint(b);
    ASSERT_TRUE(printA && printCopy && printB);
    EXPECT_EQ(printA->distance(printCopy.get()), 0.0);
    EXPECT_TRUE(printA->matches(printCopy.get()));
    EXPECT_FALSE(printA->matches(printB.get()));

    const std::string analysisA = run("analyze", a);
    // The size is checked before the first byte is read; it also rules out two failed runs, whose
    // empty results would compare equal.
    ASSERT_EQ(analysisA.size(), 71u);
    EXPECT_EQ(analysisA[0], '\1');
    EXPECT_EQ(run("analyze", copy), analysisA);
    EXPECT_NE(run("analyze", b), analysisA);

    const std::string validation = run("validate", a);
    ASSERT_EQ(validation.size(), 17u);
    // The explicit length 9 is needed because the literal has zero bytes in it. After the leading
    // 1 come eight bytes, high byte first, which hold 3 for the 3 second tone.
    EXPECT_EQ(validation.substr(0, 9), std::string("\1\0\0\0\0\0\0\0\3", 9));  // 3 whole seconds
    EXPECT_EQ(run("quickvalidate", copy).substr(0, 9), validation.substr(0, 9));
}

INSTANTIATE_TEST_SUITE_P(Formats, StandInTest,
                         ::testing::Values(Kind{"Mp3", "mp3"}, Kind{"Wave", "wav"}, Kind{"Ogg", "ogg"},
                                           Kind{"Mp4", "m4a"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandInCommandLine, RefusesBadArgumentsAndUndecodableFiles) {
    testsupport::TempDir dir;
    const std::string program = jobtest::binDir() + "/orxcore";
    const std::string tone = dir.write("t.wav", jobtest::wavBytes(1.0, 300));
    const std::string junk = dir.write("junk.mp3", std::string(4000, 'x'));
    EXPECT_EQ(writetest::run({program, "analyze", tone}), 1);
    EXPECT_EQ(writetest::run({program, "listen", tone, dir.file("o")}), 1);
    EXPECT_EQ(writetest::run({program, "fp", tone, dir.file("o"), "-other"}), 1);
    EXPECT_EQ(writetest::run({program, "fp", tone, dir.file("o"), "-qtmp3"}), 0);
    // Exit code 2 marks a file that can't be decoded, as against 1 for a bad command line. No
    // earlier run used this output name, so its absence concerns this run alone.
    EXPECT_EQ(writetest::run({program, "fp", junk, dir.file("p")}), 2);
    EXPECT_FALSE(testsupport::fileExists(dir.file("p")));
}

}  // namespace
