#pragma once
// Tag suggestions read out of file names: a naming pattern read backwards
// cuts a text taken from the song (its file name, its last folders, or the
// expansion of another pattern) into field values, and every value that
// differs from the song's field becomes a suggestion row.
#include <string>
#include <vector>

namespace Veltracore {

class AutoTagsTableRow;
class ModelHost;
class Song;

// The source is the song's file name without its extension; with k "\" in
// the pattern, the last k + 1 components of its path joined by "/" (each
// "\" of the pattern then matches one "/"). Rows are appended; the caller
// owns them.
void getAutoFixSuggestionsByFile(ModelHost* engine, Song* song, std::string pattern,
                                 std::vector<AutoTagsTableRow*>& rows, bool ignoreCase, bool trimBlanks);

// The source is the expansion of `sourcePattern` for the song (nothing
// happens when it fails), read with `pattern`.
void getAutoFixSuggestionsByPattern(ModelHost* engine, Song* song, std::string sourcePattern, std::string pattern,
                                    std::vector<AutoTagsTableRow*>& rows, bool ignoreCase, bool trimBlanks);

// Cuts `source` by `pattern` and appends a selected row for every field
// value that differs from the song's; no rows when the source does not fit.
void getAutoFixSuggestions2(ModelHost* engine, Song* song, std::wstring source, std::string pattern,
                            std::vector<AutoTagsTableRow*>& rows, bool backslashIsSeparator, bool ignoreCase,
                            bool trimBlanks);

}  // namespace Veltracore
