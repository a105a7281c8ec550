#pragma once
// Running code inside a release scope, on the calling thread or on a new
// detached thread.

// Calls fn(arg) inside a new release scope (startPool/stopPool) and returns
// its result; an exception thrown by fn is swallowed and gives null.
void* runWithPool(void* (*fn)(void*), void* arg);

// Starts a detached thread that runs fn(arg) inside a release scope,
// swallowing any exception. True when the thread was started; false (and fn
// never runs) when it could not be.
bool runInThread(void (*fn)(long), long arg);

// The body of a runInThread thread: runWithPool(doThread, record).
void* doCocoaThread(void* record);
// Calls the record's function, swallows any exception, frees the record.
void* doThread(void* record);
