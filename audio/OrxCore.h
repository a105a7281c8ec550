#pragma once
// The bridge to the outside analyser program `orxcore`: its install root,
// one run per job with the result file in the engine's home folder, and the
// readers of its big-endian result files.
#include <string>
#include <vector>

class DataInput;

namespace Veltracore {

class Engine;
class Fingerprint;
class Job;
class Song;
class WorkerThread;

// Every run gets the extra argument "-qtmp3".
extern bool passQTMP3;

void setInstallRoot(const wchar_t* folder);
// Null until set.
const wchar_t* getInstallRoot();
// The folder of the program started as programPath (searched on the PATH
// when it has no '/').
void setInstallRootFromExe(const char* programPath);
// Installs the fingerprint and analysis run functions and tells whether the
// program is in the install root.
bool connectOrxCore();

// The engine's home folder; a private folder (mode 0700) of the process is
// set first when none is set, so result files never land in a shared place.
const wchar_t* ensureHomeDir();
// "<home>/<process id>-<worker id>.tmp"
std::wstring analyserResultFile(int workerId);
// Program path, command, audio file, result file and "-qtmp3" when set.
std::vector<std::wstring> analyserCommandLine(const wchar_t* command, const wchar_t* file,
                                              const std::wstring& resultFile);

// One run for a worker: true when the program exited normally with status
// 0. The job's time limit bounds the run; a longer run is killed.
bool doJobExternalAnalysis(Job& job, WorkerThread& worker, const wchar_t* file, std::wstring& resultFile,
                           const wchar_t* command);
// The same without a job or worker (worker id 0; nobody stops it).
bool doExternalAnalysis(const wchar_t* file, std::wstring& resultFile, const wchar_t* command);

// The run functions of the jobs.
bool doExternalAnalysis(Job& job, WorkerThread& worker, short* values);
bool doExternalFingerprint(Job& job, WorkerThread& worker, Fingerprint*& result);

bool validateAudio(Engine* engine, Song* song, long& first, long& second);
bool validateAudio(std::wstring path);

// Result-file readers. Analysis: byte 1 and 35 big-endian 16-bit values.
bool readAnalysisResult(DataInput& in, short* values);
// Validation: byte 1 and two big-endian 64-bit values, of which the low 32
// bits are kept.
bool readValidationResult(DataInput& in, long& first, long& second);

}  // namespace Veltracore
