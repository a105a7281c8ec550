// Creation, pause and shutdown of the facade: one facade at a time, a
// missing analyser, a cache that is missing or will not load, create after
// delete and after a paused run, and the logging switch.
#include <cstdio>

#include "audio/FileFormat.h"
#include "audio/QuickTimeDecoder.h"
#include "engine/Engine.h"
#include "facade/FacadeState.h"
#include "facade/OrxInterfaceImpl.h"
#include "foundation/log.h"
#include "lookup/http.h"
#include "tests/facade/FacadeFixture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using facadetest::FacadeTest;

namespace {

// Creates and deletes facades within one process and checks the state around them: the
// process-wide facade pointer, the last creation error, the worker and logging switches, and the
// files beside the cache. The process has room for one facade, so a test that wants another must
// delete the first; otherwise the creation is refused with code 3. Deleting a facade stops its run
// and writes its library, which the next facade can load.
TEST_F(FacadeTest, ASecondCreationIsRefusedWithCode3AndTheFirstKeepsWorking) {
    // The code outlives a facade, so 0 presumes that no creation was refused earlier in this
    // process.
    EXPECT_EQ(getCreateInterfaceError(), 0);
    ASSERT_NE(create(), nullptr);
    std::unique_ptr<OrxInterface> second(createExtInterface(L"", installRoot().c_str()));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(getCreateInterfaceError(), 3);
    EXPECT_FALSE(createZQVExtInterface(installRoot().c_str()));

    EXPECT_TRUE(facade->add(tone("one", false, 300).c_str()));
    int total, analysed, waiting, failed, names;
    facade->getStatus(total, analysed, waiting, failed, names);
    EXPECT_EQ(total, 1);
}

TEST_F(FacadeTest, MissingAnalyserRefusesCreationAndLeavesTheErrorCode) {
    testsupport::TempDir empty;
    // 0 in a fresh process; whatever an earlier refusal left otherwise.
    const int before = getCreateInterfaceError();
    // The cache path is the usual one. Only the root is an empty folder, so the missing analyser
    // is the sole ground for the refusal.
    std::unique_ptr<OrxInterface> none(createExtInterface(cachePath().c_str(), expand(empty.path()).c_str()));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(getCreateInterfaceError(), before);
    EXPECT_FALSE(createZQVExtInterface(expand(empty.path()).c_str()));
    EXPECT_EQ(getCreateInterfaceError(), before);
    // The refusal left no facade behind.
    EXPECT_NE(create(), nullptr);
}

TEST_F(FacadeTest, CreateDeleteCreateWorksAndEachFacadeIsTheProcessFacade) {
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(facade::mmi.load(), facade.get());
    facade.reset();
    // Deletion must clear the pointer, or the creation below would find the place still taken.
    EXPECT_EQ(facade::mmi.load(), nullptr);
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(facade::mmi.load(), facade.get());
}

TEST_F(FacadeTest, APausedRunDoesNotPreventTheNextFacade) {
    ASSERT_NE(create(), nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(facade->add(tone("t" + std::to_string(i), false, 200 + 90 * i).c_str()));
    // The analyser hangs until killed, so each run is still on at its end.
    testsupport::ScopedEnv hang("ORXCORE_HANG", "1");
    ASSERT_TRUE(facade->startProcessing(false, false));
    facade->stopProcessing(true, false);
    // Read directly after the call, so the stop must not return before the workers have ended.
    EXPECT_FALSE(Veltracore::areWorkersRunning());
    EXPECT_FALSE(facade::alldone);
    // Deleting a facade is a pause too, even when its run still goes on.
    ASSERT_TRUE(facade->startProcessing(false, false));
    facade.reset();
    EXPECT_FALSE(Veltracore::areWorkersRunning());
    // A set flag would refuse every later creation in the process, so the deletion must leave it
    // unset for the create below to work.
    EXPECT_FALSE(facade::alldone);
    ASSERT_NE(create(), nullptr);
}

TEST_F(FacadeTest, IdentificationFacadeStaysTheProcessFacadeWithoutRequiringIdentifiers) {
    // Set to a known value first, since the switch is global and an earlier test may have changed
    // it.
    Veltracore::requireAUIDs = false;
    ASSERT_TRUE(createZQVExtInterface(installRoot().c_str()));
    // The creating call reports only success, so the facade is fetched from the process pointer.
    // The holder then owns it and must be reset before the next creation.
    std::unique_ptr<OrxInterfaceImpl> made(facade::mmi.load());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getEngine()->file, nullptr);
    EXPECT_FALSE(Veltracore::requireAUIDs);
    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(getCreateInterfaceError(), 3);
    made.reset();
    EXPECT_NE(create(), nullptr);
}

TEST_F(FacadeTest, MissingCacheStartsAnEmptyLibraryAndEmptyPathHasNoFile) {
    ASSERT_NE(create(), nullptr);
    auto* impl = static_cast<OrxInterfaceImpl*>(facade.get());
    EXPECT_TRUE(impl->getEngine()->songs.empty());
    ASSERT_NE(impl->getEngine()->file, nullptr);
    // The path is kept although no file exists there yet. With an empty path the pointer is null
    // instead, as checked below.
    EXPECT_EQ(std::wstring(impl->getEngine()->file), cachePath());
    facade.reset();

    facade.reset(createExtInterface(L"", installRoot().c_str()));
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(static_cast<OrxInterfaceImpl*>(facade.get())->getEngine()->file, nullptr);
}

TEST_F(FacadeTest, ACacheThatDoesNotLoadIsMovedAsideNeverOverwritten) {
    const std::string garbage = "\xff not a library file";
    // Occupies the first name for a moved cache, so the unreadable one has to go to the name
    // ending in -2 and both contents survive.
    home.write("library.cache-unreadable", "an earlier one");
    home.write("library.cache", garbage);
    ASSERT_NE(create(), nullptr);
    EXPECT_FALSE(testsupport::fileExists(home.file("library.cache")));
    EXPECT_EQ(testsupport::readFile(home.file("library.cache-unreadable")), "an earlier one");
    EXPECT_EQ(testsupport::readFile(home.file("library.cache-unreadable-2")), garbage);

    EXPECT_TRUE(facade->add(tone("one", false, 300).c_str()));
    // The flush and the deletion after it may both write the library; neither may touch the file
    // that was moved aside.
    facade->flush();
    facade.reset();
    EXPECT_EQ(testsupport::readFile(home.file("library.cache-unreadable-2")), garbage);
}

TEST_F(FacadeTest, LoggingLevelsSwitchDetailsLocksAndDebugInTurn) {
    struct Level {
        int level;
        bool details, locks, debugOutput;
    };
    // The levels build on each other: 1 turns on details, 2 adds locks and 3 adds debug output.
    // Each step states all three switches, so one left over from another level would show.
    for (Level l : {Level{0, false, false, false}, Level{1, true, false, false}, Level{2, true, true, false},
                    Level{3, true, true, true}}) {
        SCOPED_TRACE(l.level);
        const std::wstring path = expand(home.file("engine.log"));
        enableOrvantaLogging(path.c_str(), l.level);
        ASSERT_NE(logFile, nullptr);
        EXPECT_EQ(std::wstring(logFile), path);
        EXPECT_EQ(logex, l.details);
        EXPECT_EQ(logLocks, l.locks);
        EXPECT_EQ(debug, l.debugOutput);
    }
    // A null path turns the log off. The switches are global, so they would otherwise stay on for
    // later tests in the process.
    enableOrvantaLogging(nullptr, 0);
    EXPECT_EQ(logFile, nullptr);
}

TEST_F(FacadeTest, FormatInitialisersRegisterOnce) {
    ASSERT_NE(create(), nullptr);
    // Counted after the creation, which has registered the formats already. Calling the
    // initialisers again must succeed without adding entries.
    const size_t registered = Veltracore::formats.size();
    EXPECT_TRUE(initializeMP3(nullptr));
    EXPECT_TRUE(initializeWAV(nullptr));
    EXPECT_EQ(Veltracore::formats.size(), registered);
    EXPECT_NE(Veltracore::getFormat(L"/a/b.mp3"), nullptr);
    EXPECT_NE(Veltracore::getFormat(L"/a/b.wav"), nullptr);
    // AAC starts from the facade too, and finds its tag program in the root.
    EXPECT_TRUE(Veltracore::initializeAAC(facade.get()));
}

}  // namespace

namespace {

TEST(FacadeSwitches, ProxySwitchWidensUtf8AndEmptyTextsTurnItOff) {
    // Each pair of escaped bytes is one letter in UTF-8 and must become one wide character. An
    // escape ends at the first letter that is no hex digit, so a text going on with a to f would
    // need splitting.
    setOrvantaProxy("pr\xc3\xb6xy.example", 3128, "\xc3\xbcser", "p\xc3\xa4ss");
    EXPECT_TRUE(useProxy);
    ASSERT_NE(proxyHost, nullptr);
    EXPECT_EQ(std::wstring(proxyHost), L"pr\u00f6xy.example");
    EXPECT_EQ(proxyPort, 3128);
    EXPECT_TRUE(authorizeProxy);
    EXPECT_EQ(std::wstring(proxyUser), L"\u00fcser");
    EXPECT_EQ(std::wstring(proxyPass), L"p\u00e4ss");

    // An empty host turns the proxy off and an empty user turns the login off, even with a
    // password given. Null texts count as empty.
    setOrvantaProxy("", 0, "", "ignored");
    EXPECT_FALSE(useProxy);
    EXPECT_FALSE(authorizeProxy);
    setOrvantaProxy(nullptr, 0, nullptr, nullptr);
    EXPECT_FALSE(useProxy);
}

}  // namespace

namespace {

TEST_F(FacadeTest, TheLibraryOfAFacadeComesBackInTheNextOne) {
    ASSERT_NE(create(), nullptr);
    const std::wstring kept = tone("kept", false, 500);
    ASSERT_TRUE(facade->add(kept.c_str()));
    EXPECT_TRUE(facade->flush());
    // Added after the flush, so only the deletion of the facade can bring this song into the
    // cache.
    const std::wstring later = tone("later", true, 700);
    ASSERT_TRUE(facade->add(later.c_str()));
    // Deleting the facade writes what changed since.
    facade.reset();

    ASSERT_NE(create(), nullptr);
    EXPECT_TRUE(facade->getTrack(kept.c_str()).isValid());
    EXPECT_TRUE(facade->getTrack(later.c_str()).isValid());
    EXPECT_NE(facade->getCacheID(), 0);
}

}  // namespace

namespace {

TEST_F(FacadeTest, ACacheOfANewerProgramIsMovedAsideBeforeTheNewLibraryIsFlushed) {
    const std::string newer = std::string(1, '\x25') + "written by a later version";
    home.write("library.cache", newer);
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(facade->add(tone("one", false, 300).c_str()));
    facade.reset();
    // Nothing was moved aside before, so the plain name is free and takes no number. The deletion
    // above wrote the new library to the old path.
    EXPECT_EQ(testsupport::readFile(home.file("library.cache-unreadable")), newer);
    EXPECT_NE(testsupport::readFile(home.file("library.cache")), newer);
}

}  // namespace
