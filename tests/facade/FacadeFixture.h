#pragma once
// A facade test's surroundings: an install root holding the stand-in
// programs of the build, a private home folder for the analyser's result
// files, tone files made by sox and lame, and no network look-ups.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "audio/JobSettings.h"
#include "audio/WorkerThread.h"
#include "facade/OrxInterface.h"
#include "foundation/CocoaUtil.h"
#include "lookup/ClientSettings.h"
#include "tests/audio/WriteFixtures.h"
#include "tests/support/TempDir.h"

namespace facadetest {

class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("TW_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        for (const char* program : {"orxcore", "Mp4TagProbe"})
            ASSERT_EQ(symlink((std::string(bin) + "/" + program).c_str(), root.file(program).c_str()), 0) << program;
        setHomeDir(expand(home.path()).c_str());
        Veltracore::skipNetwork = true;
        Veltracore::lookupHooks = Veltracore::LookupHooks();
        Veltracore::numThreads = 1;
    }
    void TearDown() override {
        facade.reset();
        ASSERT_FALSE(Veltracore::areWorkersRunning());
        setHomeDir(nullptr);
    }

    std::wstring installRoot() const { return expand(root.path()); }
    std::wstring cachePath() const { return expand(home.file("library.cache")); }

    // The facade of this test, with the MP3 and WAV formats on.
    OrxInterface* create() {
        facade.reset(createExtInterface(cachePath().c_str(), installRoot().c_str()));
        if (facade != nullptr) {
            initializeMP3(facade.get());
            initializeWAV(facade.get());
        }
        return facade.get();
    }

    // A tone of its own pitch: "<name>.wav" made by sox, or "<name>.mp3"
    // encoded by lame from it. The full path.
    std::wstring tone(const std::string& name, bool mp3, int hz) {
        const std::string wav = media.file(name + ".wav");
        const std::string made = mp3 ? media.file(name + ".mp3") : wav;
        EXPECT_EQ(writetest::run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", "-e", "signed-integer", wav,
                                  "synth", "2", "sine", std::to_string(hz)}),
                  0);
        if (mp3) {
            EXPECT_EQ(writetest::run({"lame", "--quiet", "-b", "128", wav, made}), 0);
            unlink(wav.c_str());
        }
        return expand(made);
    }

    bool waitForProcessingEnd(int seconds = 120) {
        for (int i = 0; i < seconds * 100 && facade->isProcessing(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !facade->isProcessing();
    }

    testsupport::TempDir root, home, media;
    std::unique_ptr<OrxInterface> facade;
};

}  // namespace facadetest
