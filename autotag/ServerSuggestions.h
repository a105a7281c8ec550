#pragma once
// Tag suggestions from the look-up server: songs the server does not know
// yet are first identified by their fingerprints, then the server's records
// of the songs and its album candidates become suggestion rows for title,
// artist, role artists, genre, year, album and track.
#include <map>
#include <string>
#include <vector>

class AlbumDescription;

namespace Veltracore {

class AutoTagsTableRow;
class Engine;
class Song;

// Flags of AutoFixOptions.
enum AutoFixFlag : int {
    kAutoFixAlbum = 8,      // suggest the album title (asks for album candidates)
    kAutoFixYear = 16,      // suggest the year (source: yearSource)
    kAutoFixTrack = 1024,   // suggest the track number (asks for album candidates)
    kAutoFixOption = 2048,  // sets the request option 1024
};

struct AutoFixOptions {
    // 1, 2 and 4 go to the server unchanged; see AutoFixFlag for the others.
    int flags = 0;
    // 0 the genre as it is, 1 the part before the first "/", 2 the two parts
    // around the first "/" in alphabetical order.
    int genreForm = 0;
    // With kAutoFixYear: 0 the server's song record, 1 the chosen album
    // candidate; other values suggest no year.
    int yearSource = 0;
};

// The request options the flags ask for.
int requestOptions(const AutoFixOptions& options);

// Empties `rows` and fills it with the suggestions for the songs (the
// caller owns the rows). Progress and cancellation go through the engine's
// listener. True when every step succeeded and nothing was cancelled.
bool getAutoFixSuggestions(Engine* engine, std::vector<Song*>& songs, std::vector<AutoTagsTableRow*>& rows,
                           AutoFixOptions& options, bool ignoreCase, bool trimBlanks, void* context);

// One metadata request for the songs (each must have a server id); appends
// the suggestions. True when a metadata reply was read to its end.
bool lookupMetadata(Engine* engine, std::vector<Song*>& songs, std::vector<AutoTagsTableRow*>& rows,
                    AutoFixOptions& options, bool ignoreCase, bool trimBlanks, void* context);

// "<title>@<year>" of an album candidate.
std::wstring getAlbumKey(Song* song, AlbumDescription* album);
// How many candidates of the reply have the candidate's key (0, and the key
// added, when none).
int getHits(Song* song, AlbumDescription* album, std::map<std::wstring, int>& hits);
// a is not 0 and (b is 0 or a is earlier).
bool isBetterYear(int a, int b);

}  // namespace Veltracore
