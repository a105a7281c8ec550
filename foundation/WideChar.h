#pragma once
// Character classes and case mapping of wide (UTF-32) characters that do not
// depend on the process locale: the Unicode tables of the C library's
// built-in C.UTF-8 locale are used whatever LANG says. Where that locale is
// missing, only ASCII letters and white space are classified.

namespace wide {

bool isUpper(int ch);
bool isLower(int ch);
bool isAlpha(int ch);
// A letter or a digit.
bool isAlnum(int ch);
bool isSpace(int ch);
int toLower(int ch);
int toUpper(int ch);

}  // namespace wide
