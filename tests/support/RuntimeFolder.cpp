/*
 * Points an unset or empty $XDG_RUNTIME_DIR at a static temporary folder, which lasts until the
 * program exits.
 */
#include "tests/support/RuntimeFolder.h"

#include <cstdlib>

#include "tests/support/TempDir.h"

namespace testsupport {

void privateRuntimeFolderWhenUnset() {
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current != nullptr && *current != '\0') return;
    static TempDir folder;
    setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
}

}  // namespace testsupport
