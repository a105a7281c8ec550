#pragma once
// The word functions of the overlap operators: a word starts at an ASCII
// letter and runs while letters follow; it is folded to lower case.
#include <string>
#include <vector>

// Whether the lower-case word is one of the common English words.
bool isCommonWord(const std::string& word);
// Appends the words of the text (repeats kept), common words left out when
// skipCommon is set.
void getWords(const std::string& text, std::vector<std::string>& out, bool skipCommon);
// Whether a word of the text is in the list.
bool overlaps(const std::vector<std::string>& words, const std::string& text, bool unused);
// The number of distinct words shared by the two texts.
int overlaps(const std::string& a, const std::string& b, bool skipCommon);
