#pragma once
// Whole-file reads of "http://" addresses. The foundation holds no HTTP
// client: the online layer registers its fetcher when it starts, and until
// then such addresses cannot be read.
#include <string>

// Fetches an address; on true `body` is a new[] buffer of `length` bytes that
// the caller deletes. The last argument is a progress callback, unused.
using URLFetcher = bool (*)(std::wstring url, unsigned char*& body, int& length, void* callback);

// Replaces the registered fetcher; null removes it.
void setURLFetcher(URLFetcher fetcher);
// The registered fetcher, or null.
URLFetcher getURLFetcher();
