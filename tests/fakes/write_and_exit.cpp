// Test helper program: write_and_exit <output file> <exit code> [line...]
// Writes each line followed by a line feed to the output file (none when
// the file is "-") and exits with the given code.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s <output file> <exit code> [line...]\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "-") != 0) {
        FILE* out = fopen(argv[1], "w");
        if (out == nullptr) return 3;
        for (int i = 3; i < argc; ++i) fprintf(out, "%s\n", argv[i]);
        if (fclose(out) != 0) return 3;
    }
    return atoi(argv[2]);
}
