#pragma once
// Naming patterns: texts that mix literal characters with references to the
// named fields of a field provider ("%a\%l\%0t %n"). Expanding one gives a
// label, a file name or a folder path; field references take modifiers that
// change the case, blanks, accents and length of the value.
#include <string>

namespace Veltracore {

class FieldProvider;
class ModelHost;

// The pattern (UTF-8) expanded against the provider; UTF-8. `ok` becomes
// false when a referenced field is not found or an embedded expression does
// not parse; expansion goes on and the failed reference gives nothing. With
// `forFileName` field values cannot create folders or hold characters that
// file names refuse, and the whole result is cleaned as a path.
std::string fillInPattern(std::string pattern, ModelHost* engine, const FieldProvider* provider, bool& ok,
                          bool forFileName);

// True when the pattern expands against this provider without any failure.
// `position` is set to 0.
bool validatePattern(std::string pattern, ModelHost* engine, const FieldProvider* provider, int& position);

// Reads one truncation option ("<", "<>", ">", "><", each optionally
// followed by "{length}" or "{length,marker}") at the start of `text`;
// returns the characters it used beyond the first. `mode` is always set,
// `length` and `marker` only when given.
int parseTruncationOptions(std::string text, int& mode, int& length, std::wstring& marker);

}  // namespace Veltracore
