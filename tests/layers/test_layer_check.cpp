// The layer check (cmake/CheckLayers.cmake): it passes on the tree, and it
// catches a planted wrong-way include or link while letting right-way ones
// through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace {

// Gives an empty string when the variable is unset, since building a std::string from a null
// pointer is undefined; the first test asserts that it is set.
std::string sourceDir() {
    const char* dir = std::getenv("TW_SOURCE_DIR");
    return dir != nullptr ? dir : "";
}

struct Outcome {
    bool passed = false;
    std::string output;
};

// Runs the script through the shell on any root, but with the rules of the real tree, so planted
// files are judged by the same document. The single quotes keep paths with spaces whole, which
// means a path may not contain a single quote itself. The -D definitions stand before -P because
// CMake needs them defined before it runs the script.
Outcome runCheck(const std::string& root, const std::string& links) {
    std::string command = std::string("'") + TW_CMAKE + "' -DROOT='" + root + "' -DRULES='" + sourceDir() +
                          "/docs/layers.md'" + (links.empty() ? "" : " -DLINKS='" + links + "'") + " -P '" +
                          sourceDir() + "/cmake/CheckLayers.cmake' 2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened counts as a failed check with no output.
    if (pipe == nullptr) return outcome;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    // Zero means the script exited normally with status 0. The output is read to its end first, so
    // the script is not cut off while still writing.
    outcome.passed = pclose(pipe) == 0;
    return outcome;
}

TEST(LayerCheck, TheTreeKeepsItsLayers) {
    ASSERT_FALSE(sourceDir().empty());
    Outcome outcome = runCheck(sourceDir(), TW_LAYER_LINKS);
    EXPECT_TRUE(outcome.passed) << outcome.output;
    // The closing message is required too, so a script that ends early with status 0 does not pass
    // for a check that was done.
    EXPECT_NE(std::string::npos, outcome.output.find("layers kept")) << outcome.output;
}

// Each case plants one file in an otherwise empty root, so the result depends on that file alone.
// Besides plain wrong-way includes, the table covers spaces around the # sign, a file in a nested
// folder (foundation/deep still counts as foundation), and an include inside a comment, which must
// be ignored.
TEST(LayerCheck, PlantedIncludes) {
    struct Case {
        const char* file;
        const char* text;
        const char* fault;  // null: the check passes
    } cases[] = {
        {"foundation/Planted.cpp", "#include \"engine/Engine.h\"\n",
         "wrong-way include: foundation/Planted.cpp includes engine/Engine.h (foundation may not use engine)"},
        {"foundation/deep/Planted.h", "  #  include \"lookup/http.h\"\n",
         "foundation/deep/Planted.h includes lookup/http.h"},
        {"audio/Upward.cpp", "#include \"expr/Expression.h\"\n", "(audio may not use expr)"},
        {"lookup/Upward.cpp", "#include \"mixing/MoodEnergy.h\"\n", "(lookup may not use mixing)"},
        {"engine/Upward.cpp", "#include \"mixing/MoodEnergy.h\"\n", "(engine may not use mixing)"},
        {"mixing/Planted.cpp", "#include \"facade/Facade.h\"\n", "(mixing may not use facade)"},
        {"Shared/Planted.cpp", "#include \"engine/Engine.h\"\n", "(Shared may not use engine)"},
        {"pluginapi/Planted.cpp", "#include \"Shared/ovdtrack.h\"\n", "(pluginapi may not use Shared)"},
        {"engine/Fine.cpp", "#include \"foundation/paths.h\"\n#include \"audio/FileFormat.h\"\n#include <vector>\n",
         nullptr},
        {"audio/Fine.cpp", "#include \"engine/Song.h\"\n#include \"lookup/http.h\"\n", nullptr},
        {"daemon/Fine.cpp", "#include \"Shared/ovdtrack.h\"\n#include \"facade/Facade.h\"\n", nullptr},
        {"standins/Fine.cpp", "#include \"daemon/Logger.h\"\n", nullptr},
        {"foundation/Fine.cpp", "// #include \"engine/Engine.h\" in a comment\n#include \"gtest/gtest.h\"\n", nullptr},
    };
    for (const Case& c : cases) {
        testsupport::TempDir root;
        root.write(c.file, c.text);
        // An empty second argument leaves LINKS out of the command, so no link list is passed.
        Outcome outcome = runCheck(root.path(), "");
        if (c.fault == nullptr) {
            EXPECT_TRUE(outcome.passed) << c.file << "\n" << outcome.output;
        } else {
            EXPECT_FALSE(outcome.passed) << c.file << "\n" << outcome.output;
            // The text must name the planted fault; a failure for another reason, such as
            // unreadable rules, would not do.
            EXPECT_NE(std::string::npos, outcome.output.find(c.fault)) << c.file << "\n" << outcome.output;
        }
    }
}

// A link line has four words: the layer and name of the target that links, then the layer and name
// of what it links. A dash stands for the layer of an outside library. Thus "Shared
// shared_messaging daemon daemon_log" is refused because Shared may not use daemon, while "Shared
// shared_store - Qt6::Sql" passes, although Qt is refused for engine.
TEST(LayerCheck, PlantedLinks) {
    struct Case {
        const char* link;
        const char* fault;  // null: the check passes
    } cases[] = {
        {"foundation foundation lookup lookup", "wrong-way link: foundation (foundation) links lookup"},
        {"audio audio expr expr", "(audio may not use expr)"},
        {"lookup lookupclient mixing mixing", "(lookup may not use mixing)"},
        {"Shared shared_messaging daemon daemon_log", "(Shared may not use daemon)"},
        {"engine engine - Qt6::Core", "engine (engine) links Qt6::Core (engine is plain C++ without Qt)"},
        {"engine engine audio audio", nullptr},
        {"Shared shared_store - Qt6::Sql", nullptr},
        {"qosplugin qosplugin pluginapi pluginapi", nullptr},
        {"foundation foundation - EXPAT::EXPAT", nullptr},
    };
    for (const Case& c : cases) {
        testsupport::TempDir root;
        // The call returns the full path of the list it wrote, which is what the script is given.
        std::string links = root.write("links.txt", std::string(c.link) + "\n");
        Outcome outcome = runCheck(root.path(), links);
        if (c.fault == nullptr) {
            EXPECT_TRUE(outcome.passed) << c.link << "\n" << outcome.output;
        } else {
            EXPECT_FALSE(outcome.passed) << c.link << "\n" << outcome.output;
            EXPECT_NE(std::string::npos, outcome.output.find(c.fault)) << c.link << "\n" << outcome.output;
        }
    }
}

}  // namespace
