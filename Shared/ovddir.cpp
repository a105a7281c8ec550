/*
 * Builds the file paths for the labeler and DJ roles, all under one per-user folder. Each database
 * or cache request resolves that folder afresh and creates it if absent, so asking for a path can
 * write to disk; the files themselves are not touched.
 */
#include "Shared/ovddir.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

const QString companyNameInPath = QStringLiteral("OVD");
const QString labelerDatabaseFileName = QStringLiteral("labeler.db");
const QString djDatabaseFileName = QStringLiteral("dj.db");

// The user's data folder: $XDG_DATA_HOME when it is an absolute path,
// otherwise ~/.local/share.
QString userLibraryFolder() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // Cleaning drops a trailing slash, so "/data/" leads to "/data/OVD".
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString databasePath(const QString& fileName) {
    const QString base = OVD::OVDDir::basePath(true);
    // An empty result means failure; joining anyway would yield a file in the root directory.
    if (base.isEmpty()) {
        qCritical() << "can't determine database filepath";
        return QString();
    }
    return base + QLatin1Char('/') + fileName;
}

}  // namespace

namespace OVD {

QString OVDDir::basePath(bool) {
    const QString library = userLibraryFolder();
    const QString base = library + QLatin1Char('/') + companyNameInPath;
    QDir libraryDir(library);
    bool ok = QFileInfo(base).isDir();
    // mkpath also makes missing parents. A plain file already named OVD skips this step, leaving
    // ok false.
    if (!ok && !libraryDir.exists(companyNameInPath)) ok = QDir().mkpath(base);
    if (!ok) {
        qCritical() << "can't create" << base << "directory";
        return QString();
    }
    return base;
}

// Needs a live QCoreApplication.
QString OVDDir::pathToBin() { return QCoreApplication::applicationDirPath(); }

QString OVDDir::defaultPathToDatabaseFileForLabeler() { return databasePath(labelerDatabaseFileName); }

QString OVDDir::defaultPathToDatabaseFileForDj() { return databasePath(djDatabaseFileName); }

QString OVDDir::pathToOrxCacheFileForLabeler() { return basePath(true) + QStringLiteral("/labeler.cache"); }

QString OVDDir::pathToOrxCacheFileForDj() { return basePath(true) + QStringLiteral("/dj.cache"); }

}  // namespace OVD
