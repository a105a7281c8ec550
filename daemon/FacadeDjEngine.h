#pragma once

#include "daemon/DjEngine.h"

#include <QByteArray>
#include <QMutex>

#include <memory>
#include <string>
#include <vector>

class OrxDJ;
class OrxInterface;

namespace OVD {

// The DJ worker's engine: the engine facade, made on the worker thread by
// start() over the role's cache file with the analyser program of the
// binaries folder, and ended by shutdown() on that thread. stop() may come
// from any thread.
class FacadeDjEngine : public DjEngine {
public:
    // `binFolder` holds the analyser program; empty: the daemon's binaries folder.
    explicit FacadeDjEngine(QString binFolder = QString());
    ~FacadeDjEngine() override;

    bool start(const QString& cacheFile) override;
    void shutdown() override;
    void stop() override;

    bool hasTrack(const QString& path) override;
    bool add(const QString& path) override;
    bool isProcessing() override;
    bool startProcessing(bool firstPass) override;
    void flush() override;
    bool trackResult(const QString& path, int* status, bool* mixable) override;

    DjMix createMixForDj(const DjMixRequest& request) override;

    // The DJ of that name among the loaded ones; where several carry it (an
    // edited DJ file leaves its earlier definition loaded), the one whose
    // definition is `text`. Null when none has the name.
    static const OrxDJ* djNamed(const std::vector<OrxDJ>& djs, const std::wstring& name, const QByteArray& text);

    // The facade while the engine runs (for the worker's thread); null otherwise.
    OrxInterface* facade() const { return m_facade.get(); }

private:
    QString m_binFolder;
    // Guards the pointer against stop() from another thread while the
    // worker's shutdown() deletes the facade; the worker's own calls need no
    // lock, since only the worker sets or clears it.
    QMutex m_lock;
    std::unique_ptr<OrxInterface> m_facade;
};

}  // namespace OVD
