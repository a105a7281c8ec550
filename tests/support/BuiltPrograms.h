#pragma once
// The build's own programs, as the tests start them.
#include <string>

namespace testsupport {

// The folder the build puts its programs in ($TW_BIN_DIR); empty when unset.
std::string binDir();

// The path of the built program `name`; in the current folder when
// TW_BIN_DIR is unset.
std::string builtProgram(const std::string& name);

}  // namespace testsupport
