// The README's lanePilot section, run as written: the stand-in host runs the
// plug-in against the stand-in router, and shows what the README says.

#include <sys/stat.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/BuiltPrograms.h"
#include "tests/support/ReadmeCommands.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::ScopedEnv;

TEST(PluginReadme, TheHostStandInShowsTheFeaturesStateBeforeAndAfterASwitch) {
    const std::string readme = testsupport::readmeText();
    ASSERT_FALSE(readme.empty());
    const std::string piece = "build/bin/hostStandIn --action";
    std::string problem;
    const std::string block = testsupport::readmeBlockWith(readme, piece, problem);
    ASSERT_EQ(problem, "");

    // What the README says it shows, in this order.
    std::vector<std::string> said;
    for (const std::string& word : testsupport::quotedWords(testsupport::readmeParagraphAfter(readme, piece)))
        if (word.rfind("Flowvance: ", 0) == 0 || word.rfind("plug-in exit status", 0) == 0) said.push_back(word);
    ASSERT_GE(said.size(), 3u) << testsupport::readmeParagraphAfter(readme, piece);

    // The plug-in's single-instance socket, the host's pipe and the settings
    // all lie in the test's folders.
    testsupport::TempDir home, files;
    ASSERT_EQ(::mkdir(home.file("run").c_str(), 0700), 0);
    ScopedEnv homeEnv("HOME", home.path());
    ScopedEnv runtime("XDG_RUNTIME_DIR", home.file("run"));
    ScopedEnv config("XDG_CONFIG_HOME", home.file("config"));
    ScopedEnv tmp("TMPDIR", home.path());
    const std::string bin = testsupport::binDir();
    ASSERT_FALSE(bin.empty());
    const testsupport::ReadmeRun run =
        testsupport::runReadmeCommands(testsupport::mapReadmePaths(block, bin, files.path()));

    std::istringstream lines(run.output);
    std::size_t next = 0;
    for (std::string line; next < said.size() && std::getline(lines, line);)
        if (line.find(said[next]) != std::string::npos) ++next;
    EXPECT_EQ(next, said.size()) << "missing \"" << (next < said.size() ? said[next] : "") << "\" in:\n" << run.output;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
}

}  // namespace
