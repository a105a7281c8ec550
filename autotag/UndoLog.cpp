/*
 * Keeps a text log of applied tag changes and turns it back into rows that restore a song's
 * earlier values. appendToChangeLog writes three lines per selected row, escaped so that no text
 * can add a line. getUndoHistory reads the log from its start, three lines at a time, and lets the
 * first record of each field decide, since that one holds the oldest value. Both depend on the
 * path in autofixUndoLog and return false while it is empty.
 */
#include "autotag/UndoLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "autotag/TagEdits.h"
#include "engine/AutoTagRows.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/textutil.h"

namespace Veltracore {

std::wstring autofixUndoLog;

namespace {

// Field numbers the log answers for.
constexpr int kMaxField = 44;
// A line longer than this is cut; the rest of it is read and dropped.
constexpr size_t kMaxLine = 1 << 20;

// A unique_ptr does not call its deleter for null, so a failed open needs no special care.
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileClose>;

// The backslash is escaped too; otherwise a path such as C:\new would come back with a line break
// in it. Working on single bytes is fine for UTF-8, whose multi-byte characters contain no ASCII
// bytes.
std::string escapeLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string unescapeLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to combine with and is kept, as can happen when
        // a long line was cut.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char next = text[++i];
        if (next == 'n')
            out.push_back('\n');
        else if (next == 'r')
            out.push_back('\r');
        else if (next == '\\')
            out.push_back('\\');
        else {
            // An unknown pair is kept whole, so text that was never escaped loses nothing here.
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return out;
}

// One whole line without its line feed; false at the end of the file.
bool readLine(FILE* file, std::string& line) {
    // Long lines arrive in pieces: 5000 bytes and a line feed take three reads, of 2047, 2047 and
    // 907 bytes. Past the size limit reading goes on without storing, so the next call starts at
    // the next line.
    line.clear();
    char buffer[2048];
    bool any = false;
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        any = true;
        size_t n = std::strlen(buffer);
        const bool ended = n > 0 && buffer[n - 1] == '\n';
        if (ended) --n;
        if (line.size() < kMaxLine) line.append(buffer, std::min(n, kMaxLine - line.size()));
        if (ended) break;
    }
    // An empty line still returns true, which keeps an empty old or new value apart from the end
    // of the file.
    return any;
}

// The field number after the first "@" that follows the first "*"; 0
// without them or without a number.
int fieldOf(const std::string& head) {
    // The path comes after these marks in the head line, so a "*" or "@" inside it is not found
    // first.
    const size_t star = head.find('*');
    if (star == std::string::npos) return 0;
    const size_t at = head.find('@', star);
    if (at == std::string::npos) return 0;
    const long value = std::strtol(head.c_str() + at + 1, nullptr, 10);
    // The range is checked before narrowing to int; a number outside it becomes one above the
    // limit, which getUndoHistory skips.
    return value < 0 || value > 1000000 ? kMaxField + 1 : static_cast<int>(value);
}

std::wstring valueOf(const std::string& line) { return trim(expand(unescapeLine(line)).c_str()); }

}  // namespace

bool appendToChangeLog(std::vector<AutoTagsTableRow*>& rows) {
    if (autofixUndoLog.empty()) return false;
    File file(wcsfopen(autofixUndoLog.c_str(), L"a"));
    if (!file) return false;
    const long now = static_cast<long>(std::time(nullptr));
    std::string text;
    for (const AutoTagsTableRow* row : rows) {
        if (!row->isSelected()) continue;
        text += "#" + std::to_string(row->songID) + " *" + std::to_string(now) + " @" + std::to_string(row->field) +
                " : " + escapeLine(squash(row->filePath)) + "\n" + escapeLine(squash(row->oldValue)) + "\n" +
                escapeLine(squash(row->newValue)) + "\n";
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // The close comes first in the expression because buffered data may fail to reach the file
    // only then. Releasing the pointer keeps the deleter from closing a second time.
    return std::fclose(file.release()) == 0 && written;
}

bool getUndoHistory(Song* song, std::vector<AutoTagsTableRow*>& rows) {
    if (autofixUndoLog.empty()) return false;
    // Id 0 would match the records of every song without a server id, so nothing is looked up for
    // it.
    if (song == nullptr || song->songID == 0) return song != nullptr;
    File file(wcsfopen(autofixUndoLog.c_str(), L"r"));
    if (!file) return false;
    bool taken[kMaxField + 1] = {};
    std::string head, oldLine, newLine;
    while (readLine(file.get(), head)) {
        bool counts = false;
        if (!head.empty() && head[0] == '#') {
            char* end = nullptr;
            const long id = std::strtol(head.c_str() + 1, &end, 10);
            counts = end != head.c_str() + 1 && id == song->songID;
        }
        const int field = counts ? fieldOf(head) : 0;
        // The two value lines are read even for other songs' records; otherwise the next round
        // would take a value for a head line.
        const bool missingOld = !readLine(file.get(), oldLine);
        const bool missingNew = missingOld || !readLine(file.get(), newLine);
        if (missingOld) oldLine.clear();
        if (missingNew) newLine.clear();
        // The limit must be tested before the array is indexed; the array has one entry for each
        // number from 0 to 44.
        if (!counts || field > kMaxField || taken[field]) continue;
        // Marked before the comparison, so a field is settled even if it yields no row. With A to
        // B and then B to C logged, a song holding C is offered A, and a song holding A again is
        // offered nothing instead of B.
        taken[field] = true;
        const std::wstring loggedOld = valueOf(oldLine);
        bool known = false;
        std::wstring current = getTagText(song, field, known);
        // For a field that cannot be read from the song, the logged value stands in, so the
        // comparison finds no difference and no row is made.
        if (!known) current = loggedOld;
        if (autoFixNamesAreEqual(loggedOld, current, true, true)) continue;
        // Owned here while it is filled, so an exception in between does not leak it.
        auto row = std::make_unique<AutoTagsTableRow>();
        row->field = field;
        row->filePath = song->getFull();
        row->oldValue = current;
        row->newValue = loggedOld;
        row->songID = song->songID;
        rows.push_back(row.release());
    }
    return true;
}

}  // namespace Veltracore
