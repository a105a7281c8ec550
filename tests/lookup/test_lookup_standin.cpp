// The stand-in look-up server as a program: it prints its ports, answers
// from its script file and prints each request it decodes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "lookup/Messages.h"
#include "lookup/Transport.h"
#include "tests/support/TempDir.h"

namespace {

std::string hexOf(const std::vector<unsigned char>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// A child process with its standard output on a pipe.
class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (out != nullptr) fclose(out);
    }
    std::string line() {
        char buffer[4096];
        if (out == nullptr || fgets(buffer, sizeof buffer, out) == nullptr) return std::string();
        std::string text = buffer;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    pid_t pid = -1;
    FILE* out = nullptr;
};

}  // namespace

TEST(LookupStandInProgram, AnswersFromItsScriptAndPrintsWhatItDecodes) {
    const char* bin = getenv("TW_BIN_DIR");
    ASSERT_NE(nullptr, bin);
    testsupport::TempDir dir;
    BufferDataOutput reply;
    reply.writeUTF("music.cpp.server.UpdateResponse");
    reply.writeUnsignedByte(9);
    const std::string script =
        dir.write("script.txt", "# answers\nUpdate reply " + hexOf(reply.bytes) + "\n* announce 10 0102\n");
    Program program({std::string(bin) + "/lookupStandIn", "--port", "0", "--proxy-port", "0", "--script", script});
    const std::string first = program.line();
    int direct = 0, page = 0;
    ASSERT_EQ(2, sscanf(first.c_str(), "ports %d %d", &direct, &page)) << first;
    EXPECT_GT(direct, 0);
    EXPECT_GT(page, 0);

    const std::string savedHost = lookup::host;
    const int savedPort = lookup::port;
    lookup::host = "127.0.0.1";
    lookup::port = direct;
    lookup::tryAutoProxy = false;
    lookup::lastAttempt = 0;
    BufferDataOutput request;
    writeRequestStart(request, RequestKind::Update);
    writeClientPart(request, RequestKind::Update);
    int length = 0;
    std::unique_ptr<unsigned char[]> answer(sendData(request.bytes.data(), (int)request.bytes.size(), &length));
    ASSERT_TRUE(answer);
    EXPECT_EQ(reply.bytes, std::vector<unsigned char>(answer.get(), answer.get() + length));
    EXPECT_EQ("Update v4 client=Tagwright/1.0/Linux", program.line());
    // The second step announces 10 bytes and sends 2.
    answer.reset(sendData(request.bytes.data(), (int)request.bytes.size(), &length));
    EXPECT_FALSE(answer);
    disconnect();
    lookup::host = savedHost;
    lookup::port = savedPort;
    lookup::tryAutoProxy = true;
}
