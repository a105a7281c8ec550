/*
 * Keeps one process-wide folder string; setting it copies first, then frees the old one, which
 * ends earlier getHomeDir pointers.
 */
#include "lookup/ClientSettings.h"

#include <cwchar>

namespace {
wchar_t* home = nullptr;
}

void setHomeDir(const wchar_t* folder) {
    wchar_t* copy = nullptr;
    if (folder != nullptr) {
        size_t n = wcslen(folder);
        copy = new wchar_t[n + 1];
        wmemcpy(copy, folder, n + 1);
    }
    delete[] home;
    home = copy;
}

const wchar_t* getHomeDir() { return home; }
