// The README's lanePilot section, run as written: the stand-in host runs the
// plug-in against the stand-in router, and shows what the README says.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A port of 127.0.0.1 that nothing holds at the moment, for sockets of this type.
std::string freePort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    std::string port;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = std::to_string(ntohs(address.sin_port));
    ::close(fd);
    return port;
}

// The commands with the router's ports in `ports` (README port, port used).
std::string withPorts(std::string commands, const std::vector<std::pair<std::string, std::string>>& ports) {
    for (const auto& [readmePort, used] : ports)
        for (std::size_t at = commands.find(readmePort); at != std::string::npos;
             at = commands.find(readmePort, at + used.size()))
            commands.replace(at, readmePort.size(), used);
    return commands;
}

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
    // The README's ports, which its settings file names, become free ones, so
    // that runs of the suite side by side do not meet.
    ASSERT_NE(block.find("TcpPort=10101"), std::string::npos) << block;
    ASSERT_NE(block.find("EventPort=10111"), std::string::npos) << block;
    const std::string tcpPort = freePort(SOCK_STREAM), eventPort = freePort(SOCK_DGRAM);
    ASSERT_FALSE(tcpPort.empty() || eventPort.empty());
    const testsupport::ReadmeRun run = testsupport::runReadmeCommands(
        testsupport::mapReadmePaths(withPorts(block, {{"10101", tcpPort}, {"10111", eventPort}}), bin, files.path()));

    std::istringstream lines(run.output);
    std::size_t next = 0;
    for (std::string line; next < said.size() && std::getline(lines, line);)
        if (line.find(said[next]) != std::string::npos) ++next;
    EXPECT_EQ(next, said.size()) << "missing \"" << (next < said.size() ? said[next] : "") << "\" in:\n" << run.output;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
}

}  // namespace
