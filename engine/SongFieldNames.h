#pragma once
// The fields of a song that naming patterns read by name, and the helpers
// that make texts safe as path components.
#include <string>

namespace Veltracore {

class ModelHost;
class Song;

// The value of one named field of a song; found becomes false when the field
// is empty or unknown. Names compare without regard to case.
std::wstring getSongField(ModelHost* engine, const Song* song, std::string name, bool& found);

// Per path component: leading blanks and dots removed, runs of blanks or of
// dots collapsed, trailing blanks and dots removed; separators kept.
std::wstring cleanCharacters(std::wstring text);
std::string cleanCharacters(std::string text);

// cleanCharacters of the name, cut to its first n characters.
std::wstring getArtistPrefix(std::wstring name, int n);

}  // namespace Veltracore
