/*
 * Takes commands out of the README and runs them, so that tests check what it tells its readers.
 * The text is cut into indented blocks, one block is picked by a piece of its text, its paths are
 * mapped into the test's folders and the result goes to a shell. The paragraph after a block and
 * its backquoted words supply what to expect from it.
 */
#include "tests/support/ReadmeCommands.h"

#include "tests/support/ChildProgram.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

// A character that continues a path or a word, so that what follows it is
// not the start of one of the README's paths.
bool continuesPath(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '/' || c == '-' || c == '~' || c == '$';
}

}  // namespace

std::string readmeText() {
    const char* source = std::getenv("TW_SOURCE_DIR");
    if (!source || !*source) return std::string();
    const std::string path = std::string(source) + "/README.md";
    return fileExists(path) ? readFile(path) : std::string();
}

std::vector<std::string> readmeBlocks(const std::string& readme) {
    std::vector<std::string> found;
    std::string current;
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);) {
        // Four spaces mark a block line; deeper indentation is kept. An empty line has no
        // indentation, so it ends a block.
        if (line.rfind("    ", 0) == 0) {
            current += line.substr(4) + '\n';
        } else if (!current.empty()) {
            found.push_back(current);
            current.clear();
        }
    }
    // A block that runs to the end of the text has no following line to close it.
    if (!current.empty()) found.push_back(current);
    return found;
}

// The problem text is written only on failure, so a caller tells failure by the empty result.
std::string readmeBlockWith(const std::string& readme, const std::string& piece, std::string& problem) {
    std::string only;
    int count = 0;
    for (const std::string& block : readmeBlocks(readme)) {
        if (block.find(piece) == std::string::npos) continue;
        ++count;
        only = block;
    }
    if (count == 1) return only;
    problem = (count == 0 ? "no block of the README holds " : "more than one block of the README holds ") + piece;
    return std::string();
}

std::string readmeParagraphAfter(const std::string& readme, const std::string& piece) {
    std::istringstream lines(readme);
    bool inBlock = false, found = false;
    std::string paragraph;
    for (std::string line; std::getline(lines, line);) {
        const bool indented = line.rfind("    ", 0) == 0;
        if (!found) {
            if (indented) inBlock = true;
            // Only indented lines are searched, so a mention of the piece in running text does not
            // count.
            if (inBlock && indented && line.find(piece) != std::string::npos) found = true;
            if (!indented) inBlock = false;
            continue;
        }
        if (indented) continue;  // the rest of the block
        if (line.empty()) {
            // Empty lines between the block and its paragraph are skipped; the first one after
            // some text ends it.
            if (paragraph.empty()) continue;
            break;
        }
        paragraph += line + '\n';
    }
    return paragraph;
}

std::vector<std::string> quotedWords(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        words.push_back(text.substr(open + 1, close - open - 1));
        // Going on behind the closing quote keeps pairs apart: `a` b `c` gives a and c, not the b
        // between them.
        open = close;
    }
    return words;
}

std::string mapReadmePaths(const std::string& commands, const std::string& binDir, const std::string& tmpDir) {
    static const std::string kBin = "build/bin/";
    static const std::string kTmp = "/tmp";
    std::string out;
    out.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size();) {
        // This looks at the input, not at what was put out, so "./build/bin/x" and "/var/tmp" stay
        // as they are.
        const bool wordStart = i == 0 || !continuesPath(commands[i - 1]);
        if (wordStart && commands.compare(i, kBin.size(), kBin) == 0) {
            out += binDir + '/';
            i += kBin.size();
            continue;
        }
        const std::size_t end = i + kTmp.size();
        // "/tmp" and "/tmp/x" are mapped, but "/tmpfile" is another name and is left alone.
        if (wordStart && commands.compare(i, kTmp.size(), kTmp) == 0 &&
            (end == commands.size() || commands[end] == '/' || !continuesPath(commands[end]))) {
            out += tmpDir;
            i = end;
            continue;
        }
        out += commands[i++];
    }
    return out;
}

ReadmeRun runReadmeCommands(const std::string& commands) {
    const char* source = std::getenv("TW_SOURCE_DIR");
    // The folder and the commands go in as arguments $0 and $1, so quotes in them need no
    // escaping. If cd fails, the commands do not run.
    ChildProgram shell({"/bin/sh", "-c", "cd \"$0\" && eval \"$1\"", source ? source : ".", commands});
    ReadmeRun run;
    char buffer[4096];
    // Reading to the end before waiting keeps the shell from blocking on a full pipe.
    for (std::size_t n; shell.out != nullptr && (n = std::fread(buffer, 1, sizeof buffer, shell.out)) > 0;)
        run.output.append(buffer, n);
    run.status = shell.wait();
    return run;
}

}  // namespace testsupport
