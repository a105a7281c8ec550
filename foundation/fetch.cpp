/*
 * Keeps one process-wide fetcher pointer in an atomic, so threads can replace and read it without
 * a lock.
 */
#include "foundation/fetch.h"

#include <atomic>

namespace {
std::atomic<URLFetcher> fetcher{nullptr};
}

void setURLFetcher(URLFetcher f) { fetcher.store(f); }

URLFetcher getURLFetcher() { return fetcher.load(); }
