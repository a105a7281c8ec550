// The stand-in identification service: its table file, the answers to
// requests it does not serve, and the program that prints its port first.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lookup/http.h"
#include "standins/identification/StandInIdentification.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TempDir.h"

namespace {

// One request to the service; the status and body of its reply.
std::string send(int port, const std::string& method, const std::string& request, const std::string& body,
                 int& status) {
    int length = 0;
    unsigned char* reply =
        sendHttpMessage(method.c_str(), "127.0.0.1", port, request.data(), static_cast<int>(request.size()),
                        body.data(), static_cast<int>(body.size()), length, status, nullptr, 5000);
    std::string text(reinterpret_cast<const char*>(reply), reply != nullptr ? length : 0);
    delete[] reply;
    return text;
}

std::string post(int port, const std::string& body, int& status, const std::string& path = "/zpn/1/track") {
    return send(port, "POST", path + " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n", body,
                status);
}

TEST(IdentificationStandIn, AnswersByIdentifierOrFingerprintFromItsTable) {
    standin::StandInIdentification service;
    std::string error;
    ASSERT_TRUE(
        service.loadTable("# table\n\nAb+/c== 200 <r><title>by print</title></r>\n"
                          "0000-id 503 busy\n",
                          error));
    EXPECT_FALSE(service.loadTable("key notanumber <r/>\n", error));
    EXPECT_EQ("key notanumber <r/>", error);
    EXPECT_FALSE(service.loadTable("lonelykey\n", error));
    ASSERT_TRUE(service.start(0));
    int status = 0;
    // The fingerprint is taken as it stands in the form, not decoded.
    EXPECT_EQ("<r><title>by print</title></r>", post(service.port(), "cid=x&fpt=Ab+/c==&rmd=1", status));
    EXPECT_EQ(200, status);
    // An identifier comes before the fingerprint.
    EXPECT_EQ("busy", post(service.port(), "cid=x&uid=0000-id&fpt=Ab+/c==", status));
    EXPECT_EQ(503, status);
    // Unknown keys get the unknown answer.
    EXPECT_EQ(standin::kUnknownAnswer, post(service.port(), "cid=x&fpt=Ab%2b%2fc%3d%3d", status));
    EXPECT_EQ(200, status);
    post(service.port(), "cid=x&fpt=Ab+/c==", status, "/other");
    EXPECT_EQ(404, status);
    send(service.port(), "GET", "/zpn/1/track HTTP/1.0\r\n", "", status);
    EXPECT_EQ(404, status);
    send(service.port(), "POST", "/zpn/1/track HTTP/1.0\r\nContent-Length: 99999999999\r\n", "x", status);
    EXPECT_EQ(400, status);
    ASSERT_EQ(5u, service.received().size());
    EXPECT_EQ("Ab+/c==", service.received()[0].field("fpt"));

    // The key "*" answers every other print or identifier, but not a request
    // that carries neither.
    ASSERT_TRUE(service.loadTable("* 200 <r><title>any</title></r>\n", error));
    EXPECT_EQ("<r><title>any</title></r>", post(service.port(), "cid=x&fpt=other", status));
    EXPECT_EQ("<r><title>any</title></r>", post(service.port(), "cid=x&uid=1111-id", status));
    EXPECT_EQ("<r><title>by print</title></r>", post(service.port(), "cid=x&fpt=Ab+/c==", status));
    EXPECT_EQ(standin::kUnknownAnswer, post(service.port(), "cid=x&rmd=1", status));
}

TEST(IdentificationStandIn, TheProgramPrintsItsPortFirstAndServesItsTable) {
    const char* bin = getenv("TW_BIN_DIR");
    ASSERT_NE(nullptr, bin);
    testsupport::TempDir dir;
    const std::string table = dir.write("table.txt", "PRINT 200 <r><title>T</title></r>\n");
    testsupport::ChildProgram program({std::string(bin) + "/identificationStandIn", "--port", "0", "--table", table});
    const int port = program.readPort();
    ASSERT_GT(port, 0);
    int status = 0;
    EXPECT_EQ("<r><title>T</title></r>", post(port, "fpt=PRINT", status));
    EXPECT_EQ(200, status);
    EXPECT_EQ("POST /zpn/1/track HTTP/1.0 -> 200", program.line());
    const int exitStatus = program.stop();
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
}

}  // namespace
