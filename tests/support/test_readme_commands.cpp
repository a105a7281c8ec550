// The README's commands in a test's folders: only the README's own paths
// move, whatever folders the test runs from.
#include "tests/support/ReadmeCommands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::mapReadmePaths;

TEST(ReadmeCommands, OnlyTheReadmesOwnPathsMove) {
    struct Case {
        const char* commands;
        const char* bin;
        const char* expected;
    };
    // In the second case the inserted bin folder itself starts with /tmp. Replacing build/bin
    // first and then /tmp over the whole result would give /P/co/build/bin/ovdfrontend, which this
    // row rejects.
    const Case cases[] = {
        {"build/bin/Tagwright & sleep 1", "/b/bin", "/b/bin/Tagwright & sleep 1"},
        // A build folder below /tmp stays where it is.
        {"build/bin/ovdfrontend OVD_LIBRARY_START path=/tmp name=Music", "/tmp/co/build/bin",
         "/tmp/co/build/bin/ovdfrontend OVD_LIBRARY_START path=/P name=Music"},
        {"lame \"/tmp/01. Intro.mp3\" >/tmp/s$n.wav", "/b", "lame \"/P/01. Intro.mp3\" >/P/s$n.wav"},
        // Words that only hold the letters are not the README's folders.
        {"ls /tmpfiles /var/tmp x/build/bin/y /tmp-old", "/b", "ls /tmpfiles /var/tmp x/build/bin/y /tmp-old"},
        {"cd /tmp; ls /tmp/", "/b", "cd /P; ls /P/"},
    };
    for (const Case& c : cases) EXPECT_EQ(mapReadmePaths(c.commands, c.bin, "/P"), c.expected) << c.commands;
}

TEST(ReadmeCommands, ABlockIsFoundByAPieceOnlyWhenItIsTheOnlyOneThatHoldsIt) {
    // Two indented blocks: four leading spaces are dropped from each line and deeper indentation
    // stays, so "continued" keeps four of its eight.
    const std::string readme =
        "Text\n\n    first line\n        continued\n\nMore text\n\n    second block\n    first again\n";
    EXPECT_EQ(testsupport::readmeBlocks(readme),
              (std::vector<std::string>{"first line\n    continued\n", "second block\nfirst again\n"}));
    std::string problem;
    // This lookup must come before the failing ones, because they share problem and it is expected
    // to be still empty here.
    EXPECT_EQ(testsupport::readmeBlockWith(readme, "second", problem), "second block\nfirst again\n");
    EXPECT_EQ(problem, "");
    // Both blocks hold "first" ("first line" and "first again"), so the result is empty and
    // problem gives the reason.
    EXPECT_EQ(testsupport::readmeBlockWith(readme, "first", problem), "");
    EXPECT_NE(problem.find("more than one"), std::string::npos) << problem;
    EXPECT_EQ(testsupport::readmeBlockWith(readme, "third", problem), "");
    EXPECT_NE(problem.find("no block"), std::string::npos) << problem;
}

TEST(ReadmeCommands, WhatABlockDoesIsSaidInTheParagraphAfterIt) {
    // The quoted words "no" and "three" sit in neighbouring paragraphs, so they would show up
    // below if too much text were returned.
    const std::string readme =
        "Before `no`.\n\n    run one\n    run two\n\nprints `one` and\n`two`.\n\nLater `three`.\n";
    // The piece matches the block's first line, yet the text returned starts after its last line,
    // "run two".
    const std::string said = testsupport::readmeParagraphAfter(readme, "run one");
    EXPECT_EQ(said, "prints `one` and\n`two`.\n");
    EXPECT_EQ(testsupport::quotedWords(said), (std::vector<std::string>{"one", "two"}));
    // A piece that no block holds gives an empty string.
    EXPECT_EQ(testsupport::readmeParagraphAfter(readme, "run three"), "");
}

}  // namespace
