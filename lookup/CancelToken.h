#pragma once
// A request to end a long operation early, made from another thread. The
// operation polls it, sleeps on it, lets it shut down the socket of an HTTP
// exchange in progress and registers an action (such as stopping the
// workers) that a cancel runs. A cancel is final for the token.
#include <condition_variable>
#include <functional>
#include <mutex>

class CancelToken {
public:
    CancelToken() = default;
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    // Any thread, any number of times: marks the token, wakes sleepers, runs
    // the registered action and shuts the watched socket down.
    void cancel();
    bool isCanceled() const;
    // Sleeps up to `milliseconds`; true when the token is (or becomes)
    // cancelled.
    bool sleepFor(int milliseconds);

    // The action that a later cancel runs; when the token is already
    // cancelled it runs at once. clearAction waits for a running action.
    void setAction(std::function<void()> action);
    void clearAction();

    // Watches a connected or connecting socket: a cancel shuts it down, which
    // ends a blocking connect, send or receive on it. The token keeps its own
    // duplicate of the descriptor, so the caller may close its copy at any
    // time. False (and nothing watched) when the token is already cancelled
    // or the descriptor cannot be duplicated.
    bool watchSocket(int fd);
    void unwatchSocket();

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool canceled_ = false;
    std::function<void()> action_;
    int watched_ = -1;
};
