/*
 * Runs the external program orxcore to analyse, fingerprint or validate audio files and reads back
 * what it wrote. A run picks a result file named after the process and worker, builds the command
 * line, starts the child and waits for it. Only after a clean exit with status 0 is the result
 * file parsed, and a ResultFile object deletes it afterwards. The install root must be set before
 * connectOrxCore or a run, because the program's path is built from it.
 */
#include "audio/OrxCore.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "audio/ChildProcess.h"
#include "audio/Job.h"
#include "audio/WorkerThread.h"
#include "engine/Fingerprint.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "lookup/ClientSettings.h"

namespace Veltracore {

bool passQTMP3 = false;

namespace {

// Null means that no root was set, which differs from an empty root: that one stands for the top
// folder and gives "/orxcore".
std::unique_ptr<std::wstring> installRoot;

// Deletes the result file when the run's reader is done with it, whatever
// happened.
class ResultFile {
public:
    ResultFile() = default;
    ~ResultFile() {
        if (!path.empty()) wcsunlink(path.c_str());
    }
    // Not copyable, because the first copy to be destroyed would delete the file the other still
    // refers to.
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;
    // Filled by the run through a reference; while it is empty the destructor deletes nothing.
    std::wstring path;
};

void printWaitStatus(int status) {
    printf("  exited: %s\n", WIFEXITED(status) ? "Y" : "N");
    // Has a meaning only when the line above says Y.
    printf("  status: %d\n", WEXITSTATUS(status));
    printf("  signaled: %s\n", WIFSIGNALED(status) ? "Y" : "N");
    printf("  sig     : %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    printf("  stopped: %s\n", WIFSTOPPED(status) ? "Y" : "N");
    printf("  sig    : %d\n", WIFSTOPPED(status) ? WSTOPSIG(status) : 0);
}

std::vector<std::string> narrowArgs(const std::vector<std::wstring>& argv) {
    std::vector<std::string> out;
    out.reserve(argv.size());
    for (const std::wstring& a : argv) out.push_back(squash(a));
    return out;
}

// Starts the run and waits; worker may be null (the quick check).
bool runAnalyser(WorkerThread* worker, int workerId, int limitSeconds, const wchar_t* file, std::wstring& resultFile,
                 const wchar_t* command) {
    // Set before anything can fail, so that the caller's ResultFile cleans up after a failed run
    // too.
    resultFile = analyserResultFile(workerId);
    // Removes a leftover of the same name, which could otherwise be taken for the result of this
    // run.
    wcsunlink(resultFile.c_str());
    std::vector<std::string> argv = narrowArgs(analyserCommandLine(command, file, resultFile));
    int pid = spawnProgram(argv);
    if (pid < 0) {
        if (worker == nullptr) log(0L, L"execv failed");
        return false;
    }
    if (worker != nullptr) worker->setChild(pid);
    // The callback zeroes the worker's pid so that it does not go on naming a finished process,
    // whose number the system may reuse.
    ChildEnd end = waitForChild(pid, limitSeconds, worker != nullptr ? &worker->childLock : nullptr, [worker] {
        if (worker != nullptr) worker->pid = 0;
    });
    if (debug) {
        printf("waitpid returned pid=%d status=%d\n", pid, end.status);
        printWaitStatus(end.status);
    }
    if (end.timedOut) {
        wchar_t line[1200];
        swprintf(line, 1200, L"%lsAnalyser killed after %d seconds: %ls", worker ? worker->logPrefix().c_str() : L"",
                 limitSeconds, file);
        log(-1L, line);
    }
    // WIFEXITED has to be tested as well: a child killed by signal 9 has wait status 9, whose exit
    // status part is 0 and would look like success.
    return WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
}

}  // namespace

void setInstallRoot(const wchar_t* folder) {
    // Replaces the string, so a pointer obtained earlier from getInstallRoot is no longer valid. A
    // null folder clears the root.
    installRoot = folder != nullptr ? std::make_unique<std::wstring>(folder) : nullptr;
}

const wchar_t* getInstallRoot() { return installRoot ? installRoot->c_str() : nullptr; }

void setInstallRootFromExe(const char* programPath) {
    if (programPath == nullptr) return;
    std::string path = programPath;
    std::wstring resolved;
    // A name without a slash was found by the shell through its search path, so it is looked up
    // the same way; if that yields nothing, it is resolved as a path below.
    if (path.find('/') == std::string::npos) resolved = expand(findProgram(programPath));
    if (resolved.empty()) {
        bool relative = false;
        resolved = resolvePath(L"", expand(path), relative);
    }
    size_t cut = lastSeparator(resolved);
    if (cut == std::wstring::npos) return;
    // Keeps the folder part: "/opt/app/tool" sets "/opt/app".
    setInstallRoot(resolved.substr(0, cut).c_str());
}

bool connectOrxCore() {
    // Both pointers are set before the checks, so they stay installed even when this returns
    // false.
    fp_func = doExternalFingerprint;
    analysis_func = doExternalAnalysis;
    const wchar_t* root = getInstallRoot();
    if (root == nullptr) {
        log(-1L, L"Cannot find orxcore (no install path).");
        return false;
    }
    struct stat st;
    // Tests only that the path exists, not that it can be executed.
    if (wcsstat((std::wstring(root) + L"/orxcore").c_str(), &st) != 0) {
        log(-1L, L"Cannot find orxcore.");
        return false;
    }
    return true;
}

const wchar_t* ensureHomeDir() {
    // Disk threads name their result files at the same time.
    static std::mutex settingHome;
    // Makes the check and the setting one step; otherwise two threads could both see no home
    // folder and both set one.
    std::lock_guard<std::mutex> hold(settingHome);
    if (getHomeDir() == nullptr) setHomeDirToTemporaryDirectory();
    return getHomeDir();
}

std::wstring analyserResultFile(int workerId) {
    const wchar_t* home = ensureHomeDir();
    wchar_t name[64];
    // Process 4711 with worker 3 gives "/4711-3.tmp". Runs that overlap within one process need
    // different worker ids, or they would share a file.
    swprintf(name, 64, L"/%ld-%d.tmp", static_cast<long>(getpid()), workerId);
    return std::wstring(home != nullptr ? home : L"") + name;
}

std::vector<std::wstring> analyserCommandLine(const wchar_t* command, const wchar_t* file,
                                              const std::wstring& resultFile) {
    const wchar_t* root = getInstallRoot();
    std::vector<std::wstring> argv;
    argv.push_back(std::wstring(root != nullptr ? root : L"") + L"/orxcore");
    argv.push_back(command);
    // A null file becomes an empty argument, so the result file keeps its position.
    argv.push_back(file != nullptr ? file : L"");
    argv.push_back(resultFile);
    if (passQTMP3) argv.push_back(L"-qtmp3");
    return argv;
}

bool doJobExternalAnalysis(Job& job, WorkerThread& worker, const wchar_t* file, std::wstring& resultFile,
                           const wchar_t* command) {
    // Clears what an earlier job may have left on this worker before the new run starts.
    worker.setInsufficientResources(false);
    return runAnalyser(&worker, worker.id, job.timeLimit, file, resultFile, command);
}

bool doExternalAnalysis(const wchar_t* file, std::wstring& resultFile, const wchar_t* command) {
    return runAnalyser(nullptr, 0, 0, file, resultFile, command);
}

bool readAnalysisResult(DataInput& in, short* values) {
    bool failed = false;
    // The result starts with a byte that must be 1, followed by 35 shorts, 71 bytes in all. On a
    // short file some values may already be overwritten when this returns false.
    if (in.readUnsignedByte(failed) != 1 || failed) return false;
    for (int i = 0; i < 35; ++i) values[i] = in.readShort(failed);
    return !failed;
}

bool readValidationResult(DataInput& in, long& first, long& second) {
    bool failed = false;
    if (in.readUnsignedByte(failed) != 1 || failed) return false;
    long long a = in.readLong(failed);
    long long b = in.readLong(failed);
    if (failed) return false;
    // Keeps the low 32 bits as a signed number: 0x1FFFFFFFF becomes -1. The outputs are assigned
    // only after both reads succeeded.
    first = static_cast<int32_t>(a & 0xffffffff);
    second = static_cast<int32_t>(b & 0xffffffff);
    return true;
}

bool doExternalAnalysis(Job& job, WorkerThread& worker, short* values) {
    ResultFile result;
    bool ran = doJobExternalAnalysis(job, worker, job.path.c_str(), result.path, L"analyze");
    if (!ran) return false;
    FileDataInput in;
    if (!in.open(result.path.c_str())) return false;
    // Read into a local array first, so the caller's values stay untouched when the result is
    // incomplete.
    short read[35];
    if (!readAnalysisResult(in, read)) return false;
    std::copy(read, read + 35, values);
    return true;
}

bool doExternalFingerprint(Job& job, WorkerThread& worker, Fingerprint*& print) {
    print = nullptr;
    ResultFile result;
    bool ran = doJobExternalAnalysis(job, worker, job.path.c_str(), result.path, L"fp");
    if (!ran) return false;
    FileDataInput in;
    if (in.open(result.path.c_str())) {
        std::unique_ptr<Fingerprint> read(Fingerprint::readFrom(in));
        if (read && !in.failed) print = read.release();
    }
    // True says only that the program ran successfully; print is still null if its result could
    // not be read, so callers must check it. A print that is set belongs to the caller.
    return true;
}

bool ValidateJob::execute(WorkerThread& worker) {
    ResultFile result;
    if (doJobExternalAnalysis(*this, worker, path.c_str(), result.path, L"validate")) {
        FileDataInput in;
        long a = 0, b = 0;
        if (in.open(result.path.c_str()) && readValidationResult(in, a, b)) {
            valid = 1;
            first = static_cast<int32_t>(a);
            second = static_cast<int32_t>(b);
        }
    }
    // Returns true even when validation failed; the outcome is in valid, which is set to 1 only
    // after both numbers were read.
    return true;
}

bool validateAudio(Engine* engine, Song* song, long& first, long& second) {
    if (song == nullptr) return false;
    ValidateJob job(song);
    WorkerThread worker(0, 0, engine, 0, nullptr);
    // Called directly, so the caller waits until the child has ended. On failure first and second
    // keep their old values.
    job.execute(worker);
    if (!job.valid) return false;
    first = job.first;
    second = job.second;
    return true;
}

bool validateAudio(std::wstring path) {
    ResultFile result;
    if (!doExternalAnalysis(path.c_str(), result.path, L"quickvalidate")) return false;
    FileDataInput in;
    long first = 0, second = 0;
    if (!in.open(result.path.c_str()) || !readValidationResult(in, first, second)) return false;
    // The first number decides: 9 fails and 10 passes.
    return first > 9;
}

}  // namespace Veltracore
