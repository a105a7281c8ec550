/*
 * Answers naming-pattern fields for a single file, first from its path and then from the tags read
 * when the provider is built. fillInPatternFromFile wraps a short-lived provider around one path
 * and hands it to fillInPattern as the field source. Fields with a default text leave ok true,
 * while those without one clear ok when they are empty or zero.
 */
#include "autotag/FileFieldProvider.h"

#include <strings.h>

#include <cstdio>

#include "autotag/NamingPatterns.h"
#include "engine/Engine.h"
#include "engine/SongFieldNames.h"
#include "foundation/TagDecoder.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"

namespace Veltracore {

// path is declared before tags and so is initialised first; the tag reader must use the member, as
// filePath has been moved from.
FileFieldProvider::FileFieldProvider(std::wstring filePath)
    : path(std::move(filePath)), tags(getTagWriter(path.c_str(), true)) {}

// Defined here because the header only declares TagDecoder, and unique_ptr needs the complete type
// to delete it.
FileFieldProvider::~FileFieldProvider() = default;

namespace {

// Drops the information whether the default was used, so a defaulted field still counts as
// answered.
std::wstring fixed(const std::wstring& text, const wchar_t* defaultText) {
    bool usedDefault = false;
    return fix(text, defaultText, usedDefault);
}

std::wstring afterLastSeparator(const std::wstring& text) {
    const size_t cut = text.find_last_of(L"\\/");
    return cut == std::wstring::npos ? text : text.substr(cut + 1);
}

// Zero stands for a missing number and clears ok. The format must take one int: 7 with "%02d"
// gives "07".
std::wstring number(int value, const char* format, bool& ok) {
    if (value == 0) {
        ok = false;
        return std::wstring();
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return std::wstring(buffer, buffer + std::char_traits<char>::length(buffer));
}

}  // namespace

std::wstring FileFieldProvider::getField(ModelHost*, std::string name, bool& ok) const {
    ok = true;
    auto is = [&](const char* a) { return strcasecmp(name.c_str(), a) == 0; };
    auto fail = [&]() {
        ok = false;
        return std::wstring();
    };
    // The fields down to the check of tags need only the path and work for files without readable
    // tags.
    if (is("file") || is("f")) return afterLastSeparator(path);
    if (is("1") || is("2") || is("3")) return getPathFragment(path, name[0] - '0', ok);
    if (is("x") || is("ext")) {
        const size_t dot = path.rfind(L'.');
        if (dot == std::wstring::npos || dot + 1 == path.size()) return fail();
        return path.substr(dot + 1);
    }
    if (tags == nullptr) return fail();
    if (is("artist") || is("a")) return fixed(tags->getArtist(), L"Various Artists");
    if (is("composer") || is("lyricist") || is("conductor") || is("orchestra")) {
        const std::wstring raw = is("composer")    ? tags->getComposer()
                                 : is("lyricist")  ? tags->getLyricist()
                                 : is("conductor") ? tags->getConductor()
                                                   : tags->getOrchestra();
        std::wstring value = fixed(raw, L"");
        if (value.empty()) ok = false;
        return value;
    }
    if (is("name") || is("n") || is("title")) {
        std::wstring value = fixed(tags->getName(), L"");
        // An untitled file is named after itself: "x/01 Song.mp3" gives "01 Song". A name such as
        // ".mp3" leaves nothing and ends as "Untitled".
        if (value.empty()) {
            value = afterLastSeparator(path);
            const size_t dot = value.rfind(L'.');
            if (dot != std::wstring::npos) value.resize(dot);
        }
        return value.empty() ? L"Untitled" : value;
    }
    if (is("album")) return fixed(tags->getAlbum(), L"Miscellaneous");
    if (is("genre") || is("g")) return fixed(tags->getGenre(), L"Miscellaneous");
    if (is("year") || is("y")) return number(tags->getYear(), "%d", ok);
    if (is("track") || is("t")) return number(tags->getTrack(), "%d", ok);
    if (is("0track") || is("0t")) return number(tags->getTrack(), "%02d", ok);
    if (is("abc") || is("abc2") || is("abc3")) {
        const std::wstring artist = fixed(tags->getArtist(), L"Various Artists");
        // "abc" means one letter; otherwise the fourth character is the digit, so "abc2" gives 2.
        const int length = name.size() == 3 ? 1 : name[3] - '0';
        return getArtistPrefix(getSortName(artist.c_str()), length);
    }
    return fail();
}

std::string fillInPatternFromFile(std::string pattern, std::wstring path, bool& ok, bool forFileName) {
    FileFieldProvider provider(std::move(path));
    if (!provider.hasTags()) {
        ok = false;
        return std::string();
    }
    // The engine may be null here because getField ignores that argument.
    return fillInPattern(std::move(pattern), nullptr, &provider, ok, forFileName);
}

}  // namespace Veltracore
