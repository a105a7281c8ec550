/*
 * getSongField lowers the name and walks a chain of comparisons; the first match returns the field
 * as text. Absent values go through one lambda that clears found, while a null artist, album or
 * genre gives an empty text with found still true. The cleaning helpers work on text alone and
 * share one template for wide and narrow strings; getSongField uses them just for the artist
 * prefixes.
 */
#include "engine/SongFieldNames.h"

#include <cctype>
#include <cwchar>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/EngineListener.h"
#include "engine/ModelHost.h"
#include "engine/Song.h"
#include "foundation/paths.h"
#include "foundation/util.h"

namespace Veltracore {

namespace {

std::wstring textOf(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

std::wstring number(const wchar_t* format, int value) {
    wchar_t buffer[32];
    std::swprintf(buffer, 32, format, value);
    return buffer;
}

// One pass with a small state machine that restarts at each separator. For example "..A  B. /C"
// becomes "A B/C": the leading dots and the second blank are skipped, and the dot and blank after
// B are written but erased at the slash.
template <typename String>
String cleanComponents(const String& text) {
    using Char = typename String::value_type;
    enum class State { Start, Ordinary, Dot, Blank };
    String out;
    State state = State::Start;
    // A blank or dot may turn out to be trailing, which is known only at the separator or the end,
    // so it is written first and counted for removal.
    size_t kept = 0;  // blanks and dots kept since the last ordinary character
    auto endComponent = [&]() {
        out.erase(out.size() - kept);
        kept = 0;
    };
    for (Char c : text) {
        if (c == Char('/') || c == Char('\\')) {
            endComponent();
            out.push_back(c);
            state = State::Start;
            continue;
        }
        const bool blank = c == Char(' ');
        const bool dot = c == Char('.');
        if (blank || dot) {
            // A component made only of dots ends up empty: "../x" gives "/x".
            if (state == State::Start) continue;
            // Only direct repeats collapse; a mix such as "a . b" stays unchanged.
            if (blank && state == State::Blank) continue;
            if (dot && state == State::Dot) continue;
            out.push_back(c);
            ++kept;
            state = blank ? State::Blank : State::Dot;
            continue;
        }
        out.push_back(c);
        kept = 0;
        state = State::Ordinary;
    }
    endComponent();
    return out;
}

}  // namespace

std::wstring cleanCharacters(std::wstring text) { return cleanComponents(text); }

std::string cleanCharacters(std::string text) { return cleanComponents(text); }

std::wstring getArtistPrefix(std::wstring name, int n) {
    std::wstring cleaned = cleanCharacters(name);
    // A negative n means no cut.
    if (n >= 0 && static_cast<int>(cleaned.size()) > n) cleaned.resize(n);
    return cleaned;
}

std::wstring getSongField(ModelHost* engine, const Song* song, std::string name, bool& found) {
    found = true;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto missing = [&found]() {
        found = false;
        return std::wstring();
    };
    if (song == nullptr) return missing();

    if (name == "artist" || name == "a") return song->artist != nullptr ? textOf(song->artist->name) : L"";
    int role = 0;
    if (name == "composer")
        role = kFieldComposer;
    else if (name == "lyricist")
        role = kFieldLyricist;
    else if (name == "orchestra")
        role = kFieldOrchestra;
    else if (name == "conductor")
        role = kFieldConductor;
    // A role without an artist is missing, unlike the main artist above, which gives an empty
    // text.
    if (role != 0) {
        const Artist* a = song->getRoleArtist(role);
        if (a == nullptr) return missing();
        return textOf(a->name);
    }
    if (name == "name" || name == "n" || name == "title") return textOf(song->name);
    if (name == "album") return song->album != nullptr ? textOf(song->album->name) : L"";
    if (name == "year" || name == "y") {
        // Year 0 stands for no year, as track 0 below stands for no track.
        if (song->year == 0) return missing();
        return number(L"%d", song->year);
    }
    if (name == "track" || name == "t" || name == "0track" || name == "0t") {
        if (song->track == 0) return missing();
        // A leading 0 in the name pads to two digits: track 7 gives "7" for "track" and "07" for
        // "0track".
        return number(name[0] == '0' ? L"%02d" : L"%d", song->track);
    }
    if (name == "si" || name == "0si" || name == "00si" || name == "000si") {
        Client* client = engine != nullptr ? engine->getClient() : nullptr;
        // Without an engine or client the index is 0, which counts as missing.
        const int index = client != nullptr ? client->getSongIndex(const_cast<Song*>(song)) : 0;
        if (index <= 0) return missing();
        static const wchar_t* formats[] = {L"%d", L"%02d", L"%03d", L"%04d"};
        // The length of the name picks the format: "si" has 2 characters and takes entry 0,
        // "000si" has 5 and takes entry 3, so index 12 prints as "0012".
        return number(formats[name.size() - 2], index);
    }
    if (name == "genre" || name == "g") return song->genre != nullptr ? textOf(song->genre->name) : L"";
    if (name == "file" || name == "f") return textOf(song->fileName);
    if (name == "abc" || name == "abc2" || name == "abc3") {
        // Plain "abc" means one character; otherwise the last digit is the length.
        const int n = name.size() == 3 ? 1 : name[3] - '0';
        const wchar_t* artistName = song->artist != nullptr ? song->artist->getSortName() : L"";
        return getArtistPrefix(artistName, n);
    }
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') {
        bool has = false;
        std::wstring fragment = getPathFragment(song->getFull(), name[0] - '0', has);
        if (!has) return missing();
        return fragment;
    }
    if (name == "x" || name == "ext") {
        const std::wstring file = textOf(song->fileName);
        const size_t dot = file.rfind(L'.');
        // No dot, or a dot at the very end, means no extension; "a.b.mp3" gives "mp3".
        if (dot == std::wstring::npos || dot + 1 >= file.size()) return missing();
        return file.substr(dot + 1);
    }
    return missing();
}

}  // namespace Veltracore
