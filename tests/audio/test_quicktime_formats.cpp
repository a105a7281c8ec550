// The production registration of the file formats: the initialisers the
// engine calls at start-up make getFormat answer the real decoders, the MP4
// descriptor's MP3 claim included, and the AAC set-up looks for the tag
// program in the install root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <memory>

#include "audio/ID3Reader.h"
#include "audio/OggDecoder.h"
#include "audio/QuickTimeFile.h"
#include "audio/SignalObj.h"
#include "audio/SoundFile.h"
#include "audio/WaveDecoder.h"
#include "foundation/CocoaUtil.h"
#include "tests/audio/QuickTimeTagTest.h"

using namespace Veltracore;
using qttest::QuickTimeTags;
using writetest::wide;

namespace {

std::wstring installRoot;
const wchar_t* testInstallRoot() { return installRoot.c_str(); }

// What the start-up of the engine does, in its order: MP3 (the MP4
// descriptor with its MP3 claim), WAV, AAC, Ogg Vorbis.
bool registerLikeTheEngine() {
    formats.clear();
    VeltracoreMixer mixer;
    setQuickTimeUsesMP3(true);
    initializeQuickTime(&mixer, L"");
    initializeWaveReader(&mixer);
    bool aac = initializeAAC(nullptr);
    initializeOggReader(&mixer);
    return aac;
}

TEST_F(QuickTimeTags, TheEnginesInitialisersRegisterTheRealDecoders) {
    installRoot = wide(qttest::programFolder());
    AnalyserLink link;
    link.getInstallRoot = testInstallRoot;
    setAnalyserLink(link);
    ASSERT_TRUE(registerLikeTheEngine());
    EXPECT_EQ(installRoot + L"/Mp4TagProbe", getQuickTimeTagProgram());

    std::string mp3 = dir.file("a.MP3"), wav = dir.file("b.wav"), ogg = dir.file("c.ogg");
    ASSERT_TRUE(writetest::makeMp3(mp3, 1));
    ASSERT_TRUE(writetest::makeWav(wav, 1, 44100, 1));
    ASSERT_TRUE(writetest::makeOgg(ogg, 1, 1, {"TITLE=Vorbis"}));
    qttest::setAtoms(song, {{"\251nam", "Through the program"}});

    struct Case {
        std::string path;
        FileFormat* format;
        std::function<bool(TagDecoder*)> isRightDecoder;
    };
    const Case cases[] = {
        {mp3, &quicktimeFormat, [](TagDecoder* d) { return dynamic_cast<ID3Reader*>(d) != nullptr; }},
        {wav, &waveFormat, [](TagDecoder* d) { return dynamic_cast<WaveDecoder*>(d) != nullptr; }},
        {ogg, &oggFormat,
         [](TagDecoder* d) { return dynamic_cast<OggDecoder*>(d) != nullptr && d->getName() == L"Vorbis"; }},
        {song, &quicktimeFormat,
         [](TagDecoder* d) {
             return dynamic_cast<QuickTimeDecoder*>(d) != nullptr && d->getName() == L"Through the program";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileFormat* format = getFormat(wide(c.path).c_str());
        ASSERT_EQ(c.format, format);
        TagDecoder* decoder = format->getDecoder(wide(c.path), false);
        ASSERT_NE(nullptr, decoder);
        EXPECT_TRUE(c.isRightDecoder(decoder));
        EXPECT_TRUE(decoder->isWriter());
        format->freeDecoder(decoder);
        SongObj pcm;
        EXPECT_TRUE(format->load(&pcm, wide(c.path).c_str(), 1000)) << "decoded in process";
        EXPECT_GT(pcm.signal.data.frames, 0);
    }
    // The MP4 descriptor stands twice in the registry, and is found first.
    EXPECT_EQ(2, std::count(formats.begin(), formats.end(), &quicktimeFormat));
    EXPECT_EQ(nullptr, getFormat(L"/music/notes.txt"));

    // Saves now ask the archiving switch and are verified.
    auto decoder = open(song);
    decoder->setName(L"Changed");
    EXPECT_EQ(7, decoder->savePendingChanges(false));
    enableAACArchiving(true);
    EXPECT_EQ(4, decoder->savePendingChanges(false)) << "no quick check is installed";
    link.quickValidate = [](std::wstring) { return true; };
    setAnalyserLink(link);
    EXPECT_EQ(0, decoder->savePendingChanges(false));
    EXPECT_EQ("Changed", qttest::atomTexts(song)["\251nam"]);

    // Later calls answer the first result.
    installRoot = wide(dir.file("elsewhere"));
    EXPECT_TRUE(initializeAAC(nullptr));
}

// The first call is per process: each outcome runs in a process of its own.
TEST(QuickTimeStartUp, TheFirstCallRecordsWhetherTheProgramIsThere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = qttest::programFolder();
    ASSERT_FALSE(folder.empty());
    auto startWith = [](std::wstring root) {
        installRoot = std::move(root);
        AnalyserLink link;
        link.getInstallRoot = testInstallRoot;
        setAnalyserLink(link);
        bool first = initializeAAC(nullptr);
        installRoot = L"/nowhere";
        bool second = initializeAAC(nullptr);
        std::exit(first == second ? (first ? 10 : 20) : 30);
    };
    EXPECT_EXIT(startWith(wide(folder)), ::testing::ExitedWithCode(10), "");
    EXPECT_EXIT(startWith(L"/no/such/folder"), ::testing::ExitedWithCode(20), "");
    EXPECT_EXIT(
        {
            setAnalyserLink({});
            std::exit(initializeAAC(nullptr) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QuickTimeFormat, ClaimsItsExtensionsAndMp3OnlyWhenSwitchedOn) {
    struct Case {
        const wchar_t* path;
        bool withoutMp3, withMp3;
    };
    const Case cases[] = {
        {L"/m/a.m4a", true, true},       {L"/m/a.M4P", true, true},  {L"/m/a.mp4", true, true},
        {L"/m/a.AAC", true, true},       {L"/m/a.mp3", false, true}, {L"/m/a.Mp3", false, true},
        {L".m4a", false, false},         {L".mp3", false, false},    {L"/m/a.m4b", false, false},
        {L"/m/a.m4a.txt", false, false},
    };
    for (bool mp3 : {false, true}) {
        setQuickTimeUsesMP3(mp3);
        EXPECT_STREQ(mp3 ? L"QuickTime" : L"AAC", quicktimeFormat.getDescription());
        const wchar_t** extensions = quicktimeFormat.getExtensions();
        int count = 0;
        bool hasMp3 = false;
        for (; extensions[count] != nullptr; ++count) hasMp3 = hasMp3 || std::wstring(extensions[count]) == L".mp3";
        EXPECT_EQ(mp3 ? 5 : 4, count);
        EXPECT_EQ(mp3, hasMp3);
        EXPECT_FALSE(quicktimeFormat.tagWriterCanCreateNewFile(L"/m/a.m4a"));
        for (const Case& c : cases) {
            SCOPED_TRACE(squash(c.path));
            EXPECT_EQ(mp3 ? c.withMp3 : c.withoutMp3, quicktimeFormat.matches(c.path, (int)wcslen(c.path)));
        }
    }
    setQuickTimeUsesMP3(false);
    // An ".m4p" file is protected; the decoder of any other is not.
    QuickTimeDecoder protectedFile(L"/no/such/a.m4p"), plain(L"/no/such/a.m4a");
    EXPECT_TRUE(protectedFile.isProtected());
    EXPECT_FALSE(plain.isProtected());
}

}  // namespace
