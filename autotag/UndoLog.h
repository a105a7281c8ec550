#pragma once
// The undo log of applied tag suggestions: a plain-text file, only ever
// appended to, with one three-line record per applied row (head line, old
// value, new value). For a song it answers which of its fields auto-tagging
// changed and what they held before the first such change, as rows that put
// those values back.
//
// Record: "#<song id> *<time> @<field> : <path>\n<old value>\n<new value>\n",
// UTF-8. Line breaks and backslashes inside the texts are written as "\n",
// "\r" and "\\" so that a record always takes three lines.
#include <string>
#include <vector>

namespace Veltracore {

class AutoTagsTableRow;
class Song;

// The log file; empty means no log (the default).
extern std::wstring autofixUndoLog;

// Appends one record per selected row, all with the same time. False when
// no log is set or it cannot be opened or written.
bool appendToChangeLog(std::vector<AutoTagsTableRow*>& rows);

// Appends, for each field of the song (by its server id) that the log shows
// changed, a row that proposes the value before the first logged change,
// when the song's current value differs from it. False when no log is set
// or it cannot be read; true (and no rows) for a song with server id 0.
bool getUndoHistory(Song* song, std::vector<AutoTagsTableRow*>& rows);

}  // namespace Veltracore
