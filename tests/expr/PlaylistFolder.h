/*
 * Gives a test a fresh folder with a lists subfolder, helpers to write and read files by relative
 * name, and removes the whole tree when the object goes.
 */
#pragma once
// A private folder per test for playlist files, removed afterwards.
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/CocoaUtil.h"

namespace filtertest {

class PlaylistFolder {
public:
    PlaylistFolder() {
        // mkdtemp replaces the six X in place, so it needs a writable buffer; root is set only
        // when the folder was made.
        std::string pattern = ::testing::TempDir() + "playlists-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) root = pattern;
        mkdir((root + "/lists").c_str(), 0700);
    }
    ~PlaylistFolder() {
        // FTW_DEPTH visits the contents before their folder, since remove takes only an empty one;
        // FTW_PHYS removes links without following them.
        if (!root.empty())
            nftw(
                root.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
    // A copy would remove the same folder when it is destroyed.
    PlaylistFolder(const PlaylistFolder&) = delete;
    PlaylistFolder& operator=(const PlaylistFolder&) = delete;

    std::string path(const std::string& name) const { return root + "/" + name; }
    std::wstring wide(const std::string& name) const { return expand(path(name)); }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
    }
    std::string read(const std::string& name) const {
        // A file that cannot be opened reads as an empty text.
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Names in the folder, hidden ones included.
    int entries(const std::string& folder) const;

    std::string root;
};

inline int PlaylistFolder::entries(const std::string& folder) const {
    int n = 0;
    // A folder that cannot be opened counts as 0, like an empty one.
    if (DIR* d = opendir(path(folder).c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
        closedir(d);
    }
    return n;
}

}  // namespace filtertest
