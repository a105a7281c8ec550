// Start, stop and analysis of the DJ worker's engine facade.
#include "daemon/FacadeDjEngine.h"

#include "Shared/ovddir.h"
#include "audio/QuickTimeDecoder.h"
#include "daemon/IdentificationThread.h"
#include "daemon/OnlineServiceSettings.h"
#include "facade/OrxInterface.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>

#include <utility>

namespace OVD {

FacadeDjEngine::FacadeDjEngine(QString binFolder) : m_binFolder(std::move(binFolder)) {}

FacadeDjEngine::~FacadeDjEngine() { shutdown(); }

bool FacadeDjEngine::start(const QString& cacheFile) {
    const QString bin = QFileInfo(m_binFolder.isEmpty() ? OVDDir::pathToBin() : m_binFolder).absoluteFilePath();
    if (!QFileInfo::exists(bin + QStringLiteral("/orxcore"))) {
        qCritical() << "initOrvanta"
                    << "orxcore can't be found at" << bin;
        return false;
    }
    const QString folder = QFileInfo(cacheFile).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        qCritical() << "initOrvanta"
                    << "path" << folder << "does not exist;"
                    << "Orvanta SDK can't be initialized";
        return false;
    }
    applyOnlineServiceSettings();
    OrxInterface* facade =
        createExtInterface(stdWStringFromQString(cacheFile).c_str(), stdWStringFromQString(bin).c_str());
    if (facade == nullptr) {
        qCritical() << "bool OVD::IdentificationThread::initOrvanta()"
                    << "createExtInterface failed with code" << getCreateInterfaceError();
        return false;
    }
    {
        QMutexLocker lock(&m_lock);
        m_facade.reset(facade);
    }
    if (!initializeMP3(facade)) qWarning() << "Orvanta can't initialize mp3 files support";
    if (!initializeWAV(facade)) qWarning() << "Orvanta can't initialize wav files support";
    if (!Veltracore::initializeAAC(facade)) qWarning() << "Orvanta can't initialize m4a files support";
    if (!initializeOgg(facade)) qWarning() << "Orvanta can't initialize ogg vorbis files support";
    return true;
}

void FacadeDjEngine::shutdown() {
    std::unique_ptr<OrxInterface> facade;
    {
        QMutexLocker lock(&m_lock);
        facade = std::move(m_facade);
    }
    // Not final: the worker may be started again, and a new facade made.
    if (facade) facade->shutdown(false);
}

void FacadeDjEngine::stop() {
    QMutexLocker lock(&m_lock);
    if (m_facade) m_facade->stopProcessing(false, false);
}

bool FacadeDjEngine::hasTrack(const QString& path) {
    return m_facade && m_facade->getTrack(stdWStringFromQString(path).c_str()).isValid();
}

bool FacadeDjEngine::add(const QString& path) { return m_facade && m_facade->add(stdWStringFromQString(path).c_str()); }

bool FacadeDjEngine::isProcessing() { return m_facade && m_facade->isProcessing(); }

bool FacadeDjEngine::startProcessing(bool firstPass) { return m_facade && m_facade->startProcessing(firstPass, false); }

void FacadeDjEngine::flush() {
    if (m_facade) m_facade->flush();
}

bool FacadeDjEngine::trackResult(const QString& path, int* status, bool* mixable) {
    if (!m_facade) return false;
    const OrxTrack track = m_facade->getTrack(stdWStringFromQString(path).c_str());
    if (!track.isValid()) return false;
    *status = track.getStatus();
    *mixable = track.isMixable();
    return true;
}

}  // namespace OVD
