/*
 * Deletes files, through the trash when that is switched on, and makes names for temporary files
 * in the home folder or, without one, the platform's temporary folder.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "foundation/CocoaUtil.h"
#include "foundation/UniqueFd.h"
#include "foundation/paths.h"
#include "foundation/HomeFolder.h"
#include "platform/Folders.h"

bool unlinkWithUndo(const wchar_t* path) {
    if (path == nullptr) return false;
    if (useTrashIfPossible) return macSendToTrash(path);
    return wcsunlink(path) == 0;
}

// The empty file stays on disk and so reserves the name; the caller has to remove it.
std::wstring getTempFile() {
    const wchar_t* home = getHomeDir();
    std::string folder = home ? squash(home) : platform::temporaryFolder();
    if (folder.empty()) return std::wstring();
    std::string pattern = folder + "/" + std::to_string((long)getpid()) + "-XXXXXX.tmp";
    std::unique_ptr<char[]> buffer(new char[pattern.size() + 1]);
    // mkostemps overwrites the X's in place, so it needs a writable copy; its 4 is the length of
    // ".tmp".
    memcpy(buffer.get(), pattern.c_str(), pattern.size() + 1);
    // Only the name is wanted: the file is closed again at once.
    if (!UniqueFd(mkostemps(buffer.get(), 4, O_CLOEXEC))) return std::wstring();
    return expand(buffer.get());
}
