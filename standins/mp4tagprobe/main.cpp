// Mp4TagProbe: the outside AAC tag program.
//
//   Mp4TagProbe -out <output> -readtags <file>
//   Mp4TagProbe -writetags [-ts] <file> key=value ...
//   Mp4TagProbe -image <file> <output>
//   Mp4TagProbe -writeimage [-ts] <file> <picture>
//   Mp4TagProbe -clearimages [-ts] <file>
//
// Exit status 0 on success; "-ts" keeps the file's modification time.
#include <cstdio>
#include <string>
#include <vector>

#include "standins/mp4tagprobe/Mp4Tags.h"

using namespace mp4probe;

namespace {

int usage() {
    fprintf(stderr,
            "usage: Mp4TagProbe -out <output> -readtags <file>\n"
            "       Mp4TagProbe -writetags [-ts] <file> key=value ...\n"
            "       Mp4TagProbe -image <file> <output>\n"
            "       Mp4TagProbe -writeimage [-ts] <file> <picture>\n"
            "       Mp4TagProbe -clearimages [-ts] <file>\n");
    return Usage;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string& command = args[0];
    if (command == "-out") {
        if (args.size() != 4 || args[2] != "-readtags") return usage();
        return readTags(args[3], args[1]);
    }
    if (command == "-image") {
        if (args.size() != 3) return usage();
        return readImage(args[1], args[2]);
    }
    // The writing commands: "-ts" may follow the command, then the file.
    size_t at = 1;
    bool keepTime = args.size() > at && args[at] == "-ts";
    if (keepTime) ++at;
    if (args.size() <= at) return usage();
    const std::string& file = args[at++];
    std::vector<std::string> rest(args.begin() + (long)at, args.end());
    if (command == "-writetags") return writeTags(file, rest, keepTime);
    if (command == "-writeimage") {
        if (rest.size() != 1) return usage();
        return writeImage(file, rest[0], keepTime);
    }
    if (command == "-clearimages") {
        if (!rest.empty()) return usage();
        return clearImages(file, keepTime);
    }
    return usage();
}
