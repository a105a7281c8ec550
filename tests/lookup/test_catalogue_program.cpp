// The stand-in catalogue service as a program: it prints its port, answers
// from its table file and never prints a request's query (the client key).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lookup/Catalogue.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TempDir.h"

TEST(CatalogueStandInProgram, AnswersFromItsTableAndKeepsTheKeyOutOfItsOutput) {
    // TW_BIN_DIR names the folder of the programs; without it the test fails rather than being
    // skipped.
    const char* bin = getenv("TW_BIN_DIR");
    ASSERT_NE(nullptr, bin);
    testsupport::TempDir dir;
    // A table line holds index, kind, text with plus signs for blanks, status and the body up to
    // the line end; # starts a comment.
    const std::string table =
        dir.write("table.txt",
                  "# searches\nartists q the+AND+cure 200 <result><artist id=\"a1\" name=\"The Cure\"/></result>\n"
                  "songs q the+AND+cure 200 <result><song id=\"s\" name=\"Lovesong\" artist=\"The Cure\"/></result>\n");
    testsupport::ChildProgram program({std::string(bin) + "/catalogueStandIn", "--port", "0", "--table", table});
    // With --port 0 the program picks the port and prints it first, so it is read before the
    // client is set up.
    const int port = program.readPort();
    ASSERT_GT(port, 0);
    ktlserver = "127.0.0.1";
    ktlport = port;
    ktlkey = "99999999999999999999999999999999";
    std::vector<KtlData*> results;
    EXPECT_TRUE(getKtlMatches("the cure", results, nullptr, nullptr));
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ("The Cure", results[0]->name);
    EXPECT_EQ("Lovesong by The Cure", results[1]->name);
    for (KtlData* d : results) delete d;
    // Three lines for the three searches, including albums, which has no table entry. Each line
    // stops before the question mark, behind which the key is sent.
    for (int i = 0; i < 3; ++i) {
        const std::string line = program.line();
        EXPECT_EQ("GET /ktl.jsp", line);
    }
}

TEST(CatalogueStandInProgram, RefusesATableItCannotRead) {
    const char* bin = getenv("TW_BIN_DIR");
    ASSERT_NE(nullptr, bin);
    testsupport::TempDir dir;
    // `maybe` stands where q or id is expected, so the program ends with status 1 before it prints
    // a port.
    const std::string table = dir.write("table.txt", "artists maybe x 200 <result/>\n");
    testsupport::ChildProgram program({std::string(bin) + "/catalogueStandIn", "--port", "0", "--table", table});
    EXPECT_EQ("", program.line());
    const int status = program.wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
}
