#pragma once
// Writing a whole buffer to a descriptor.

#include <cstddef>

namespace platform {

// Writes all n bytes, going on after partial writes and interrupted calls.
// False when a write fails or writes nothing.
bool writeAll(int fd, const void* data, std::size_t n);

}  // namespace platform
