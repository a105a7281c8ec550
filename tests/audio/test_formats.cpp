// The format registry: look-up by path in registration order, and the fake
// format that serves in-memory tags.
#include <gtest/gtest.h>

#include <memory>

#include "audio/FileFormat.h"
#include "tests/fakeformat/FakeFileFormat.h"

using namespace Veltracore;

namespace {

// Keeps the process-wide registry as it was around each test.
class RegistryTest : public ::testing::Test {
protected:
    // The registry is a global list of plain pointers. Each test starts with an empty copy of it,
    // and putting the saved list back in TearDown also drops the pointers to the stack-built
    // formats, which are gone once the test body has returned.
    void SetUp() override {
        saved = formats;
        formats.clear();
    }
    void TearDown() override { formats = saved; }
    std::vector<FileFormat*> saved;
    // A fixture member, so that it outlives the fake formats that the test bodies build on it.
    fakes::FakeTagStore store;
};

TEST_F(RegistryTest, FindsTheFirstMatchingFormatInRegistrationOrder) {
    fakes::FakeFileFormat wave(store, L"Wave", {L".wav", L".wave"});
    // The suffix .wav stands in both lists, so /music/a.wav tells which format was asked first:
    // registration order must give wave.
    fakes::FakeFileFormat mp4(store, L"AAC", {L".m4a", L".mp4", L".wav"});
    VeltracoreMixer mixer;
    mixer.addFormat(&wave);
    mixer.addFormat(&mp4);
    mixer.addFormat(&wave);  // the same descriptor may stand twice
    ASSERT_EQ(formats.size(), 3u);

    // A path equal to the suffix, such as .wav alone, is no match because nothing stands in front
    // of it, while x.wave is enough. /music/wav fails for want of the dot.
    struct Case {
        const wchar_t* path;
        FileFormat* expected;
    } cases[] = {
        {L"/music/a.wav", &wave}, {L"/music/A.WAV", &wave}, {L"/music/b.Wave", &wave},
        {L"/music/c.m4a", &mp4},  {L"/music/d.MP4", &mp4},  {L".wav", nullptr},
        {L".wave", nullptr},      {L"x.wave", &wave},       {L"/music/e.mp3", nullptr},
        {L"/music/wav", nullptr}, {L"", nullptr},
    };
    for (const Case& c : cases) {
        // The length is printed to tell the cases apart, since a wide string cannot be written to
        // a narrow stream.
        EXPECT_EQ(getFormat(c.path), c.expected) << std::wstring(c.path).size();
    }
    EXPECT_EQ(getFormat(nullptr), nullptr);
    // The length decides which part of the path is looked at.
    EXPECT_EQ(getFormat(L"/a.wav.m4a", 6), &wave);
    // All ten characters end in .m4a; the first six, /a.wav, end in .wav and so belong to the
    // other format.
    EXPECT_EQ(getFormat(L"/a.wav.m4a", 10), &mp4);
    // A length of zero means an empty path here. It must not be taken as a request to measure the
    // string.
    EXPECT_EQ(getFormat(L"/a.wav", 0), nullptr);
}

TEST_F(RegistryTest, EmptyRegistryMatchesNothing) {
    EXPECT_EQ(getFormat(L"/music/a.mp3"), nullptr);
    VeltracoreMixer mixer;
    // A null descriptor is dropped on registration, so a look-up never meets a null entry that
    // came in this way.
    mixer.addFormat(nullptr);
    EXPECT_TRUE(formats.empty());
}

TEST(MixerVersion, AcceptsOneAndTwoOnly) {
    VeltracoreMixer mixer;
    for (int v : {-1, 0, 3, 100}) EXPECT_FALSE(mixer.checkVersion(v)) << v;
    EXPECT_TRUE(mixer.checkVersion(1));
    EXPECT_TRUE(mixer.checkVersion(2));
}

TEST(PathExtension, IgnoresCaseAndNeedsMoreThanTheSuffix) {
    // The suffix must be the very end of the path and shorter than it: .mp3 against .mp3 is false,
    // and so is a path with one more letter after the suffix.
    struct Case {
        const wchar_t* path;
        const wchar_t* suffix;
        bool expected;
    } cases[] = {
        {L"a.mp3", L".mp3", true},      {L"a.MP3", L".mp3", true},   {L".mp3", L".mp3", false},
        {L"a.mp4", L".mp3", false},     {L"mp3", L".mp3", false},    {L"/x/y.Mp3", L".mp3", true},
        {L"\u00e9.mp3", L".mp3", true}, {L"a.mp3é", L".mp3", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathHasExtension(c.path, (int)std::wstring(c.path).size(), c.suffix), c.expected)
            << std::wstring(c.path).size();
    }
}

TEST_F(RegistryTest, FakeFormatServesStoredTagsAndCountsItsDecoders) {
    store[L"/lib/song.fake"].name = L"Stored title";
    store[L"/lib/song.fake"].seconds = 215;
    store[L"/lib/song.fake"].analysis = fakes::dataString(VCDATA, "QUJD", true);
    fakes::FakeFileFormat format(store, L"Fake", {L".fake"});
    // The mixer is a temporary. Registration goes into the global list, so the format can still be
    // found after the mixer is gone.
    VeltracoreMixer().addFormat(&format);

    FileFormat* found = getFormat(L"/lib/song.fake");
    ASSERT_EQ(found, &format);
    const wchar_t** extensions = found->getExtensions();
    ASSERT_NE(extensions[0], nullptr);
    EXPECT_STREQ(extensions[0], L".fake");
    EXPECT_EQ(extensions[1], nullptr);
    EXPECT_STREQ(found->getDescription(), L"Fake");

    TagDecoder* decoder = found->getDecoder(L"/lib/song.fake", true);
    ASSERT_NE(decoder, nullptr);
    // The static_cast to TagWriter further down relies on this answer.
    EXPECT_TRUE(decoder->isWriter());
    EXPECT_EQ(decoder->getName(), L"Stored title");
    EXPECT_EQ(decoder->getSeconds(), 215);
    unsigned char* data = nullptr;
    int length = 0;
    bool separator = false;
    ASSERT_TRUE(decoder->getAnalysis(data, length, separator));
    // The explicit length is needed because of the zero inside: 15 characters of description, the
    // zero and 4 of value make 20.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), std::string("Veltracore Data\0QUJD", 20));
    EXPECT_TRUE(separator);

    // A writer saves into the store.
    auto* writer = static_cast<TagWriter*>(decoder);
    writer->setName(L"New title");
    EXPECT_EQ(writer->savePendingChanges(false), 0);
    EXPECT_EQ(store[L"/lib/song.fake"].name, L"New title");
    found->freeDecoder(decoder);
    // Freeing null is allowed and not counted, which is why decodersFreed stays at 1 below.
    found->freeDecoder(nullptr);
    EXPECT_EQ(format.decodersOpened, 1);
    EXPECT_EQ(format.decodersFreed, 1);
    ASSERT_EQ(format.forWritingFlags.size(), 1u);
    EXPECT_TRUE(format.forWritingFlags[0]);

    format.writers = false;
    // This decoder is deleted by the unique_ptr and does not go through freeDecoder, so the open
    // and free counts are checked before this point.
    std::unique_ptr<TagDecoder> reader(found->getDecoder(L"/lib/song.fake", false));
    EXPECT_FALSE(reader->isWriter());
    EXPECT_EQ(reader->getName(), L"New title");

    format.missingGivesNull = true;
    EXPECT_EQ(found->getDecoder(L"/lib/absent.fake", false), nullptr);

    format.loadResult = true;
    EXPECT_TRUE(found->load(nullptr, L"/lib/song.fake", 30000));
    ASSERT_EQ(format.loadedPaths.size(), 1u);
    EXPECT_EQ(format.loadMillis[0], 30000);
}

}  // namespace
