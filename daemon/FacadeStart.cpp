/*
 * Checks that the analyser program and the cache file's folder exist, applies the online service
 * settings, and only then makes the engine facade and registers the audio formats with it, so that
 * a missing piece is logged and answered with null before any facade exists.
 */
#include "daemon/FacadeStart.h"

#include "audio/QuickTimeDecoder.h"
#include "daemon/IdentificationThread.h"
#include "daemon/OnlineServiceSettings.h"
#include "facade/OrxInterface.h"

#include <QDebug>
#include <QFileInfo>

namespace OVD {

std::unique_ptr<OrxInterface> startFacade(const QString& cacheFile, const QString& binFolder) {
    const QString bin = QFileInfo(binFolder).absoluteFilePath();
    if (!QFileInfo::exists(bin + QStringLiteral("/orxcore"))) {
        qCritical() << "initOrvanta"
                    << "orxcore can't be found at" << bin;
        return nullptr;
    }
    const QString cacheFolder = QFileInfo(cacheFile).absolutePath();
    // Only the folder has to exist, not the cache file in it. An empty path is tested by itself
    // because it names no folder to check.
    if (cacheFile.isEmpty() || !QFileInfo(cacheFolder).isDir()) {
        qCritical() << "initOrvanta"
                    << "path" << cacheFolder << "does not exist;"
                    << "Orvanta SDK can't be initialized";
        return nullptr;
    }
    applyOnlineServiceSettings();
    std::unique_ptr<OrxInterface> facade(
        createExtInterface(stdWStringFromQString(cacheFile).c_str(), stdWStringFromQString(bin).c_str()));
    if (!facade) {
        qCritical() << "bool OVD::IdentificationThread::initOrvanta()"
                    << "createExtInterface failed with code" << getCreateInterfaceError();
        return nullptr;
    }
    // A format that cannot be registered costs only a warning: the facade is still returned and
    // works with the other formats.
    if (!initializeMP3(facade.get())) qWarning() << "Orvanta can't initialize mp3 files support";
    if (!initializeWAV(facade.get())) qWarning() << "Orvanta can't initialize wav files support";
    if (!Veltracore::initializeAAC(facade.get())) qWarning() << "Orvanta can't initialize m4a files support";
    if (!initializeOgg(facade.get())) qWarning() << "Orvanta can't initialize ogg vorbis files support";
    return facade;
}

}  // namespace OVD
