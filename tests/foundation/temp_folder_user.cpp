// Test helper program: temp_folder_user [keep]
// Prints the path of this process's temporary folder and exits normally;
// with "keep" it leaves a file in the folder first.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Folders.h"

int main(int argc, char** argv) {
    const std::string folder = platform::temporaryFolder();
    if (folder.empty()) return 1;
    if (argc > 1 && std::strcmp(argv[1], "keep") == 0) {
        FILE* file = std::fopen((folder + "/kept").c_str(), "w");
        if (file == nullptr || std::fclose(file) != 0) return 1;
    }
    std::printf("%s", folder.c_str());
    return 0;
}
