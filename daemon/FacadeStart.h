#pragma once
// Start-up of an engine facade for a worker thread: the checks, the facade
// over the worker's cache file and the file formats, with the log lines the
// workers share.
#include <QString>

#include <memory>

class OrxInterface;

namespace OVD {

// The facade over the cache file with the analyser of the binaries folder,
// its formats registered; null, said in the log, when the analyser or the
// cache file's folder is missing or the facade cannot be made.
std::unique_ptr<OrxInterface> startFacade(const QString& cacheFile, const QString& binFolder);

}  // namespace OVD
