/*
 * Builds program paths from $TW_BIN_DIR, read anew at each call; an empty value counts as unset.
 */
#include "tests/support/BuiltPrograms.h"

#include <cstdlib>

namespace testsupport {

std::string binDir() {
    const char* bin = std::getenv("TW_BIN_DIR");
    return bin ? bin : "";
}

std::string builtProgram(const std::string& name) {
    const std::string bin = binDir();
    return (bin.empty() ? std::string(".") : bin) + "/" + name;
}

}  // namespace testsupport
