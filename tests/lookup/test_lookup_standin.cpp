// The stand-in look-up server as a program: it prints its ports, answers
// from its script file and prints each request it decodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "lookup/Messages.h"
#include "lookup/Transport.h"
#include "tests/support/ChildProgram.h"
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
    testsupport::ChildProgram program(
        {std::string(bin) + "/lookupStandIn", "--port", "0", "--proxy-port", "0", "--script", script});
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
