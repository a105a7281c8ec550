// Identifying one file: the temporary engine that fingerprints it on the
// calling thread, the request and the reading of the answer.
#include "lookup/Pelorind.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "audio/WorkerThread.h"
#include "engine/Engine.h"
#include "engine/SilentListener.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/paths.h"
#include "lookup/CancelToken.h"
#include "lookup/PelorindAnswer.h"

using namespace Veltracore;

namespace {

// Background processing flags: a subset of the library, and (with a token)
// the listener's cancel answer is heeded between jobs.
constexpr int kSubset = 1;
constexpr int kListenCancel = 64;

// The temporary engine's listener while it processes: silent, except that
// it reports the token's cancel to the workers.
class CancelListener : public SilentListener {
public:
    explicit CancelListener(CancelToken* token) : token_(token) {}
    bool isCanceled(void*) override { return token_->isCanceled(); }

private:
    CancelToken* token_;
};

// Runs the engine's background processing for the one song on this thread,
// then waits a second at a time until no worker runs. A cancel ends a job
// in progress (its analyser child is killed) and the wait.
void fingerprint(Engine& engine, Song* song, CancelToken* cancel) {
    std::vector<Song*> one{song};
    std::unique_ptr<CancelListener> listener;
    int flags = kSubset;
    if (cancel != nullptr) {
        listener = std::make_unique<CancelListener>(cancel);
        engine.listener = listener.get();
        flags |= kListenCancel;
        // Only this engine's workers are stopped; a cancel before they start
        // is seen by their first look at the listener.
        cancel->setAction([&engine] {
            if (workEngine.load() == &engine) stopWorkerThreads(&engine);
        });
    }
    startWorkerThreads(&engine, one, flags, nullptr, nullptr);
    do {
        if (cancel != nullptr) {
            if (cancel->sleepFor(1000)) break;
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    } while (areWorkersRunning());
    if (cancel != nullptr) {
        cancel->clearAction();
        engine.listener = nullptr;
    }
}

}  // namespace

PelorindTrackData* getPelorind(std::wstring path, std::wstring clientId, std::wstring ext, CancelToken* cancel) {
    if (cancel != nullptr && cancel->isCanceled()) return nullptr;
    bool relative = false;
    path = resolvePath(std::wstring(), path, relative);
    std::string answer;
    {
        Engine engine(nullptr, false, true);
        std::vector<Song*> added;
        if (!engine.addMusic(path.c_str(), &added, nullptr, nullptr, nullptr, nullptr) || added.size() != 1)
            return nullptr;
        Song* song = added.front();
        fingerprint(engine, song, cancel);
        if (cancel != nullptr && cancel->isCanceled()) return nullptr;
        if ((song->flags & kSongHasAUID) == 0 && song->fingerprint == nullptr) return nullptr;
        const int requestMode = ext.empty() ? 1 : 2;
        answer = getPelorind(song, squash(clientId), pelorind::kClientVersion, false, requestMode, squash(ext), cancel);
    }
    if (answer.empty() || (cancel != nullptr && cancel->isCanceled())) return nullptr;
    return parsePelorindAnswer(answer);
}
