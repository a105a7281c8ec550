#pragma once
// The README's commands as tests run them: its indented blocks, taken as
// written, with the README's own paths moved into a test's folders.
#include <string>
#include <vector>

namespace testsupport {

// The text of README.md in the source folder ($TW_SOURCE_DIR); empty when
// it cannot be read.
std::string readmeText();

// The README's indented blocks, without their indentation.
std::vector<std::string> readmeBlocks(const std::string& readme);

// The one block that holds `piece`. When none or several do, an empty text
// and `problem` says which.
std::string readmeBlockWith(const std::string& readme, const std::string& piece, std::string& problem);

// The README's text right after the block that holds `piece`, up to the next
// blank line: what it says the block prints or does. Empty when no block
// holds `piece`.
std::string readmeParagraphAfter(const std::string& readme, const std::string& piece);

// The texts between backquotes, in order.
std::vector<std::string> quotedWords(const std::string& text);

// The commands with the README's own paths in a test's folders: a word that
// begins with "build/bin/" runs from `binDir`, and a path that begins with
// the folder "/tmp" lies in `tmpDir` instead. Each word is mapped once, so
// the folders put in may themselves lie below /tmp.
std::string mapReadmePaths(const std::string& commands, const std::string& binDir, const std::string& tmpDir);

// Runs commands with /bin/sh in the source folder, as the README's reader
// does, in the test's environment. What they printed on standard output
// (read until every program holding it has ended) and the shell's wait status.
struct ReadmeRun {
    std::string output;
    int status = -1;
};
ReadmeRun runReadmeCommands(const std::string& commands);

}  // namespace testsupport
