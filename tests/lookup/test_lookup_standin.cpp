// The stand-in look-up server as a program: it prints its ports, answers
// from its script file and prints each request it decodes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lookup/Messages.h"
#include "lookup/Transport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TempDir.h"

namespace {

std::string hexOf(const std::vector<unsigned char>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // The high four bits come first, so 9 becomes "09". Taking the bytes as unsigned keeps b
        // >> 4 within 0 to 15, the range of the digit table.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// The threads of a running process, the main one first.
std::vector<pid_t> threadsOf(pid_t pid) {
    // The main thread is put in before the folder is read, so index 0 stands for it and the list
    // is not empty even when the folder can't be opened.
    std::vector<pid_t> threads{pid};
    DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (tasks == nullptr) return threads;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        // The entries "." and ".." turn into 0 and are dropped here. The main thread has an entry
        // of its own, which is skipped because it is already in the list.
        if (tid > 0 && tid != pid) threads.push_back(tid);
    }
    closedir(tasks);
    return threads;
}

// Whether the program ends within the time; killed when it does not.
bool endsWithin(testsupport::ChildProgram& program, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(program.pid, &status, WNOHANG) == program.pid) {
            // After waitpid has reaped the child, the system may give its number to another
            // process, so the number must not be waited for or signalled again.
            program.pid = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // SIGKILL can't be caught or ignored, so the wait that follows has an end even for a program
    // that ignores the tested signal.
    kill(program.pid, SIGKILL);
    program.wait();
    return false;
}

}  // namespace

// A stop signal may reach any thread of a stand-in (the shell's kill picks
// none in particular); each of them must end the program.
TEST(StandInPrograms, EndOnAStopSignalWhicheverThreadItReaches) {
    const char* bin = getenv("TW_BIN_DIR");
    ASSERT_NE(nullptr, bin);
    testsupport::TempDir dir;
    const std::string table = dir.write("empty.table", "");
    const std::vector<std::vector<std::string>> programs = {
        {std::string(bin) + "/lookupStandIn", "--port", "0", "--proxy-port", "0"},
        {std::string(bin) + "/identificationStandIn", "--port", "0", "--table", table},
        {std::string(bin) + "/catalogueStandIn", "--port", "0", "--table", table},
    };
    for (const std::vector<std::string>& args : programs) {
        for (int signal : {SIGTERM, SIGINT}) {
            // A signal is expected to end the program, so each thread index needs a fresh start.
            // With three threads, indexes 0 to 2 are signalled, and a fourth start finds 3 >= 3
            // and leaves the loop.
            for (size_t which = 0;; ++which) {
                testsupport::ChildProgram program(args);
                ASSERT_EQ(0u, program.line().rfind("port", 0)) << args[0];
                const std::vector<pid_t> threads = threadsOf(program.pid);
                if (which >= threads.size()) break;
                // tgkill aims at one thread, while a plain kill would leave the choice of thread
                // to the kernel.
                ASSERT_EQ(0, syscall(SYS_tgkill, program.pid, threads[which], signal));
                EXPECT_TRUE(endsWithin(program, std::chrono::seconds(10)))
                    << args[0] << " signal " << signal << " to thread " << which << " of " << threads.size();
            }
        }
    }
}

TEST(LookupStandInProgram, AnswersFromItsScriptAndPrintsWhatItDecodes) {
    const char* bin = getenv("TW_BIN_DIR");
    ASSERT_NE(nullptr, bin);
    testsupport::TempDir dir;
    BufferDataOutput reply;
    reply.writeUTF("music.cpp.server.UpdateResponse");
    reply.writeUnsignedByte(9);
    const std::string script =
        dir.write("script.txt", "# answers\nUpdate reply " + hexOf(reply.bytes) + "\n* announce 10 0102\n");
    testsupport::ChildProgram program(
        {std::string(bin) + "/lookupStandIn", "--port", "0", "--proxy-port", "0", "--script", script});
    const std::string first = program.line();
    int direct = 0, page = 0;
    // The result is 2 only if both numbers were read, so a line with a single port fails here.
    ASSERT_EQ(2, sscanf(first.c_str(), "ports %d %d", &direct, &page)) << first;
    EXPECT_GT(direct, 0);
    EXPECT_GT(page, 0);

    const std::string savedHost = lookup::host;
    const int savedPort = lookup::port;
    lookup::host = "127.0.0.1";
    lookup::port = direct;
    // Keeps the broken second exchange from switching to the proxy page.
    lookup::tryAutoProxy = false;
    // Clears the time of the last failed attempt, which would otherwise hold back a new
    // connection.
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
    // The connection outlives an exchange, so it is closed before the old host and port come back.
    disconnect();
    lookup::host = savedHost;
    lookup::port = savedPort;
    lookup::tryAutoProxy = true;
}
