/*
 * Holds one process-wide folder string, null until setHomeDir stores one.
 */
#include "foundation/HomeFolder.h"

#include <cwchar>
#include <memory>

namespace {
std::unique_ptr<wchar_t[]> home;
}

void setHomeDir(const wchar_t* folder) {
    // Copying before the old text is released allows passing getHomeDir()'s own pointer.
    std::unique_ptr<wchar_t[]> copy;
    if (folder != nullptr) {
        size_t n = wcslen(folder);
        copy.reset(new wchar_t[n + 1]);
        wmemcpy(copy.get(), folder, n + 1);
    }
    home = std::move(copy);
}

const wchar_t* getHomeDir() { return home.get(); }
