/*
 * Lets one thread end another thread's long operation through a flag, a condition variable, a
 * callback and a socket shutdown, all guarded by one mutex. cancel runs the callback with that
 * mutex held, so the callback must not call back into the token. The flag is never reset.
 */
#include "lookup/CancelToken.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

CancelToken::~CancelToken() { unwatchSocket(); }

void CancelToken::cancel() {
    std::lock_guard<std::mutex> hold(mutex_);
    canceled_ = true;
    wake_.notify_all();
    if (action_) action_();
    if (watched_ >= 0) ::shutdown(watched_, SHUT_RDWR);
}

bool CancelToken::isCanceled() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return canceled_;
}

bool CancelToken::sleepFor(int milliseconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    return wake_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return canceled_; });
}

void CancelToken::setAction(std::function<void()> action) {
    std::lock_guard<std::mutex> hold(mutex_);
    action_ = std::move(action);
    if (canceled_ && action_) action_();
}

void CancelToken::clearAction() {
    std::lock_guard<std::mutex> hold(mutex_);
    action_ = nullptr;
}

bool CancelToken::watchSocket(int fd) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (canceled_) return false;
    // The duplicate refers to the same open socket, so shutting it down also ends calls blocked on
    // the caller's descriptor.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    if (watched_ >= 0) ::close(watched_);
    watched_ = copy;
    return true;
}

void CancelToken::unwatchSocket() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (watched_ < 0) return;
    ::close(watched_);
    watched_ = -1;
}
