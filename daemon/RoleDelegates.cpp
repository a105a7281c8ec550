/*
 * Holds what differs between the labeler and the DJ role in two constant profiles and runs the
 * shared clean-up and completion code on the profile the delegate was built with. A delegate class
 * adds only its choice of profile and the worker it makes. cleanDatabase() marks the library as
 * incomplete, and completeDatabase() sets that mark later on.
 */
#include "daemon/RoleDelegates.h"

#include "Shared/globalsettings.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovddir.h"
#include "Shared/ovdtrack.h"
#include "daemon/DjThread.h"
#include "daemon/FacadeDjEngine.h"
#include "daemon/LabelerThread.h"

#include <QDebug>
#include <QFile>

#include <memory>

namespace OVD {

namespace {

// Plain functions, because the profile holds ordinary function pointers, which can't point to a
// member function of the database object.
bool cleanLabeler() { return Database::instance()->cleanLabelerLibrary(); }
bool cleanDj() { return Database::instance()->cleanDjLibrary(); }

// The values fill RoleProfile by position. Four neighbours are setting pointers of one type, so
// swapping two of them would still compile and would store values under the wrong setting.
const RoleProfile& labelerProfile() {
    static const RoleProfile profile{QStringLiteral("labelersocket"),
                                     &OVDDir::pathToOrxCacheFileForLabeler,
                                     &cleanLabeler,
                                     [](Track* track) { track->setOwnedByLabeler(true); },
                                     &LABELER_LIBRARY_COMPLETE,
                                     &LABELER_LIBRARY_PATH,
                                     &LABELER_LIBRARY_NAME,
                                     &LABELER_LIBRARY_TYPE,
                                     "can't delete orx cache file for labeler",
                                     "can't clean labeler library database"};
    return profile;
}

const RoleProfile& djProfile() {
    static const RoleProfile profile{QStringLiteral("djsocket"),
                                     &OVDDir::pathToOrxCacheFileForDj,
                                     &cleanDj,
                                     [](Track* track) { track->setOwnedByDj(true); },
                                     &DJ_LIBRARY_COMPLETE,
                                     &DJ_LIBRARY_PATH,
                                     &DJ_LIBRARY_NAME,
                                     &DJ_LIBRARY_TYPE,
                                     "can't delete orx cache file for dj",
                                     "can't clean dj library database"};
    return profile;
}

}  // namespace

void RoleDelegate::setTrackOwner(Track* track) const {
    if (track) m_profile.markOwner(track);
}

// Goes from cache file to tables to settings and stops at the first failure, so the settings still
// describe the old library when either of the first two steps fails.
bool RoleDelegate::cleanDatabase(const QString& path, const QString& name, const QString& type) {
    const QString cacheFile = m_profile.cacheFile();
    // An empty path or a missing file counts as already deleted.
    if (!cacheFile.isEmpty() && QFile::exists(cacheFile) && !QFile::remove(cacheFile)) {
        qWarning() << "cleanDatabase" << m_profile.cacheDeleteFailed;
        return false;
    }
    if (!m_profile.cleanLibrary()) {
        qWarning() << "cleanDatabase" << m_profile.cleanFailed;
        return false;
    }
    GlobalSettings::setValue(*m_profile.completeSetting, false);
    GlobalSettings::setValue(*m_profile.pathSetting, path);
    GlobalSettings::setValue(*m_profile.nameSetting, name);
    GlobalSettings::setValue(*m_profile.typeSetting, type);
    return true;
}

bool RoleDelegate::completeDatabase(bool complete) {
    return GlobalSettings::setValue(*m_profile.completeSetting, complete);
}

LabelerAppControllerDelegate::LabelerAppControllerDelegate() : RoleDelegate(labelerProfile()) {}

IdentificationThread* LabelerAppControllerDelegate::createIdentificationThread() const { return new LabelerThread; }

DjAppControllerDelegate::DjAppControllerDelegate() : RoleDelegate(djProfile()) {}

// Makes a new worker on each call and hands it the engine through a unique_ptr; the delegate keeps
// no pointer to either.
IdentificationThread* DjAppControllerDelegate::createIdentificationThread() const {
    return new DjThread(std::make_unique<FacadeDjEngine>());
}

}  // namespace OVD
