// The stand-in catalogue service as a program: it prints its port, answers
// from its table file and never prints a request's query (the client key).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lookup/Catalogue.h"
#include "tests/support/TempDir.h"

namespace {

// A child process with its standard output on a pipe; stopped with SIGTERM.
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

TEST(CatalogueStandInProgram, AnswersFromItsTableAndKeepsTheKeyOutOfItsOutput) {
    const char* bin = getenv("TW_BIN_DIR");
    ASSERT_NE(nullptr, bin);
    testsupport::TempDir dir;
    const std::string table =
        dir.write("table.txt",
                  "# searches\nartists q the+AND+cure 200 <result><artist id=\"a1\" name=\"The Cure\"/></result>\n"
                  "songs q the+AND+cure 200 <result><song id=\"s\" name=\"Lovesong\" artist=\"The Cure\"/></result>\n");
    Program program({std::string(bin) + "/catalogueStandIn", "--port", "0", "--table", table});
    const std::string first = program.line();
    ASSERT_EQ(0u, first.rfind("port ", 0)) << first;
    ktlserver = "127.0.0.1";
    ktlport = std::atoi(first.c_str() + 5);
    ktlkey = "99999999999999999999999999999999";
    std::vector<KtlData*> results;
    EXPECT_TRUE(getKtlMatches("the cure", results, nullptr, nullptr));
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ("The Cure", results[0]->name);
    EXPECT_EQ("Lovesong by The Cure", results[1]->name);
    for (KtlData* d : results) delete d;
    for (int i = 0; i < 3; ++i) {
        const std::string line = program.line();
        EXPECT_EQ("GET /ktl.jsp", line);
    }
}

TEST(CatalogueStandInProgram, RefusesATableItCannotRead) {
    const char* bin = getenv("TW_BIN_DIR");
    ASSERT_NE(nullptr, bin);
    testsupport::TempDir dir;
    const std::string table = dir.write("table.txt", "artists maybe x 200 <result/>\n");
    Program program({std::string(bin) + "/catalogueStandIn", "--port", "0", "--table", table});
    EXPECT_EQ("", program.line());
    int status = 0;
    ASSERT_EQ(program.pid, waitpid(program.pid, &status, 0));
    program.pid = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
}
