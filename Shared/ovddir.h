#pragma once

#include <QString>

namespace OVD {

// Names the daemon's files: its base folder (which holds the databases, the
// engine cache files and the daemon log), the database and cache file of each
// role, and the folder of the running program.
class OVDDir {
public:
    OVDDir() = delete;

    // The base folder "OVD" inside the user's data folder ($XDG_DATA_HOME,
    // or ~/.local/share when that is unset); made when missing. Empty when it
    // cannot be made. The flag is not used.
    static QString basePath(bool create = true);
    // The folder of the running program.
    static QString pathToBin();
    static QString defaultPathToDatabaseFileForLabeler();
    static QString defaultPathToDatabaseFileForDj();
    static QString pathToOrxCacheFileForLabeler();
    static QString pathToOrxCacheFileForDj();
};

}  // namespace OVD
