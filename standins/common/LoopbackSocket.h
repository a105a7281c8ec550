#pragma once
// Sockets of the stand-in servers: they listen on 127.0.0.1 only.
#include <cstddef>
#include <string>

namespace standin {

// A listening socket on 127.0.0.1 at port (0 takes a free one); its
// descriptor, with the bound port in bound, or -1 when it cannot listen.
int listenOnLoopback(int port, int& bound);

// Sends every byte, retrying after interruptions; false when the peer is gone.
bool sendAll(int fd, const void* bytes, size_t n);
inline bool sendAll(int fd, const std::string& bytes) { return sendAll(fd, bytes.data(), bytes.size()); }

}  // namespace standin
