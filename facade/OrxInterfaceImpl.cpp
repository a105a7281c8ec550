// Creation, start-up and shutdown of the facade, the format initialisers and
// the engine's logging and proxy switches.
#include "facade/OrxInterfaceImpl.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/FileFormat.h"
#include "audio/JobSettings.h"
#include "audio/OrxCore.h"
#include "audio/QuickTimeDecoder.h"
#include "audio/SoundFile.h"
#include "audio/WorkerThread.h"
#include "engine/Engine.h"
#include "engine/EngineCache.h"
#include "expr/PatternExpressions.h"
#include "facade/FacadeCache.h"
#include "facade/FacadeState.h"
#include "foundation/CocoaUtil.h"
#include "foundation/connect2.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/textutil.h"
#include "lookup/Transport.h"
#include "lookup/http.h"
#include "mixing/InputControls.h"
#include "spices/SpiceCatalogue.h"

namespace facade {

std::atomic<OrxInterfaceImpl*> mmi{nullptr};
std::atomic<bool> processing{false};
std::atomic<bool> syncing{false};
std::atomic<bool> stopSyncing{false};
std::atomic<bool> alldone{false};
std::atomic<int> initError{0};

namespace {

std::atomic<bool> firstCreation{true};
std::atomic<bool> mp3Pending{true};
std::atomic<bool> oggPending{true};
std::atomic<bool> wavPending{true};

// Stops a pool on every way out of a scope.
class PoolGuard {
public:
    PoolGuard() : pool(startPool()) {}
    ~PoolGuard() { stopPool(pool); }
    PoolGuard(const PoolGuard&) = delete;
    PoolGuard& operator=(const PoolGuard&) = delete;

private:
    void* pool;
};

OrxInterfaceImpl* createInterface(const std::wstring& cachePath, bool identificationOnly) {
    PoolGuard pool;
    if (mmi.load() != nullptr || alldone) {
        initError = 3;
        return nullptr;
    }
    if (firstCreation.exchange(false)) {
        if (!identificationOnly) Veltracore::requireAUIDs = true;
        seedRandom(static_cast<unsigned>(std::time(nullptr)));
        // What the recipe reader, the mixes and the naming patterns take from
        // the layers above the library.
        installSpiceCatalogue();
        registerRecipeParams();
        registerPatternExpressions();
    }
    auto* facade = new OrxInterfaceImpl(cachePath);
    mmi = facade;
    return facade;
}

// Install root and analyser check, shared by both creations.
bool connectAnalyser(const wchar_t* installRoot) {
    Veltracore::setInstallRoot(installRoot);
    return Veltracore::connectOrxCore();
}

}  // namespace

}  // namespace facade

using namespace facade;

OrxInterfaceImpl::OrxInterfaceImpl(const std::wstring& cachePath) {
    initializeCore(this);
    engine = openLibrary(cachePath, this);
}

OrxInterfaceImpl::~OrxInterfaceImpl() {
    // An archiving run reads the library to its end.
    archiveRuns->waitForNone();
    // A destruction is not a final stop: the daemon pauses by deleting the
    // facade and creates a new one later.
    shutdown(false);
    waitForWorkersToEnd();
    Veltracore::destroyEngine(engine, nullptr);
    engine = nullptr;
    LockOn hold(innerLock, 1009, 0);
    OrxInterfaceImpl* self = this;
    if (mmi.compare_exchange_strong(self, nullptr)) initializeCore(nullptr);
    // Handles that outlive the facade keep their address; none is listed.
    handles.clear();
}

void OrxInterfaceImpl::shutdown(bool final) {
    if (syncing) stopSync(true, final);
    if (isProcessing()) stopProcessing(true, final);
    flushLibraryCache(engine, true);
}

void OrxInterfaceImpl::waitForWorkersToEnd() {
    // The stop's own wait has a limit; the library must outlive every worker
    // that still uses it, however long the last one takes.
    for (int seconds = 0; Veltracore::areWorkersRunning(); ++seconds) {
        if (seconds % 60 == 59) log(-1, L"Waiting for the processing workers to end.");
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // The last worker makes its final report under the engine lock.
    LockOn hold(innerLock, 1009, 0);
}

OrxInterface* createExtInterface(const wchar_t* cachePath, const wchar_t* installRoot) {
    if (!connectAnalyser(installRoot)) return nullptr;
    return createInterface(cachePath != nullptr ? cachePath : L"", false);
}

bool createZQVExtInterface(const wchar_t* installRoot) {
    if (!connectAnalyser(installRoot)) return false;
    return createInterface(L"", true) != nullptr;
}

int getCreateInterfaceError() { return initError; }

bool initializeMP3(OrxInterface*) {
    if (mp3Pending.exchange(false)) {
        PoolGuard pool;
        Veltracore::VeltracoreMixer mixer;
        Veltracore::setQuickTimeUsesMP3(true);
        Veltracore::initializeQuickTime(&mixer, L"");
    }
    return true;
}

bool initializeOgg(OrxInterface*) {
    if (oggPending.exchange(false)) {
        Veltracore::VeltracoreMixer mixer;
        initializeOggReader(&mixer);
    }
    return true;
}

bool initializeWAV(OrxInterface*) {
    if (wavPending.exchange(false)) {
        Veltracore::VeltracoreMixer mixer;
        initializeWaveReader(&mixer);
    }
    return true;
}

void enableOrvantaLogging(const wchar_t* logFilePath, int level) {
    // Every path given stays allocated until exit: another thread may be
    // writing a line through the one it read last.
    static std::mutex pathsLock;
    static std::vector<std::unique_ptr<wchar_t[]>> paths;
    std::lock_guard<std::mutex> hold(pathsLock);
    wchar_t* copy = logFilePath != nullptr ? copyString(logFilePath) : nullptr;
    if (copy != nullptr) paths.emplace_back(copy);
    logFile = copy;
    logex = level > 0;
    logLocks = level > 1;
    debug = level > 2;
}

void setOrvantaProxy(const char* host, int port, const char* user, const char* password) {
    if (host != nullptr && *host != 0)
        setProxy(expand(host).c_str(), port);
    else
        setProxy(nullptr, 0);
    if (user != nullptr && *user != 0)
        setProxyAuth(expand(user).c_str(), expand(password != nullptr ? password : "").c_str());
    else
        setProxyAuth(nullptr, nullptr);
}
