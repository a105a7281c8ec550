// The README's torrentLauncher section, run as written: a stand-in desktop
// entry in a private folder is found and started, a missing one is not.
#include "tests/support/BuiltPrograms.h"
#include "tests/support/ReadmeCommands.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(LauncherReadme, TheStandInEntryIsStartedAndAMissingOneIsNot) {
    const std::string readme = testsupport::readmeText();
    ASSERT_FALSE(readme.empty());
    const std::string piece = "build/bin/torrentLauncher;";
    std::string problem;
    const std::string block = testsupport::readmeBlockWith(readme, piece, problem);
    ASSERT_EQ(problem, "");

    testsupport::TempDir home, files;
    const std::string bin = testsupport::binDir();
    ASSERT_FALSE(bin.empty());
    // Nothing of this machine's own applications is found.
    testsupport::ScopedEnv homeEnv("HOME", home.path());
    testsupport::ScopedEnv dataHome("XDG_DATA_HOME", home.file("data"));
    testsupport::ScopedEnv dataDirs("XDG_DATA_DIRS", home.file("system"));
    const testsupport::ReadmeRun run =
        testsupport::runReadmeCommands(testsupport::mapReadmePaths(block, bin, files.path()));

    // It prints what the README says, line by line, in the test's folder.
    std::vector<std::string> printed;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) printed.push_back(line);
    std::vector<std::string> said;
    for (const std::string& word : testsupport::quotedWords(testsupport::readmeParagraphAfter(readme, piece)))
        said.push_back(testsupport::mapReadmePaths(word, bin, files.path()));
    EXPECT_EQ(printed, said) << run.output;
    EXPECT_TRUE(testsupport::fileExists(files.file("launch/started")));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
}

}  // namespace
