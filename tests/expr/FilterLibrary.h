/*
 * Sets up five tagged songs that differ in artist, album, genre, year, rating and dates, so that a
 * filter or an order can tell them apart. The constructor fixes the time zone, adds the songs
 * through the shared fixture and then sets the values that are not given as tags. Tests reach a
 * song by its own pointer or take the whole set from all.
 */
#pragma once
// A small library of tagged songs (no files) for the filter, order and
// playlist tests, with the time zone pinned so that dates are stable.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/Song.h"
#include "tests/engine/LibraryFixture.h"

namespace filtertest {

using namespace Veltracore;

inline std::vector<std::string> titles(const std::vector<Song*>& songs) {
    std::vector<std::string> out;
    for (const Song* s : songs) out.push_back(librarytest::narrow(s->name));
    return out;
}

// Local midnight of a day (TZ is UTC in these tests).
inline long dayStart(int year, int month, int day) {
    // Zeroing the struct leaves hour, minute and second at midnight. Years count from 1900 and
    // months from 0, so 4 July 2008 is stored as 108, 6, 4.
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return static_cast<long>(timegm(&t));
}

class FilterLibrary {
public:
    FilterLibrary() {
        // The 1 replaces a TZ that is already set; tzset then makes the C library's local time
        // functions use it.
        setenv("TZ", "UTC", 1);
        tzset();
        using librarytest::tags;
        alpha = add(L"/music/one/alpha.fak", tags(L"Alpha", L"Ann", L"First", L"Rock", L"1", L"1990"));
        beta = add(L"/music/one/beta.fak", tags(L"Beta", L"Ann", L"First", L"Rock", L"2", L"1995"));
        gamma = add(L"/music/two/gamma.fak", tags(L"Gamma", L"Bob", L"Second", L"Jazz", L"1", L"2001"));
        delta = add(L"/music/two/delta.fak", tags(L"Delta", L"Bob", L"Second", L"Pop", L"2", L"2008"));
        epsilon = add(L"/music/three/epsilon.fak", tags(L"Epsilon", L"Cy", L"Third", L"Jazz", L"", L""));
        alpha->setCustomField(kFieldRating, CustomFieldContainer::intValue(3));
        beta->setCustomField(kFieldRating, CustomFieldContainer::intValue(5));
        delta->setCustomField(kFieldRating, CustomFieldContainer::intValue(1));
        gamma->flags |= kSongHasLyrics;
        alpha->fileSize = 1234567;
        // One hour past midnight, so the stored time lies inside the day and not on its edge.
        alpha->dateAdded = static_cast<int32_t>(dayStart(2008, 7, 4) + 3600);
        // Two days before the moment of the run, so this date moves with the clock while the one
        // above is fixed.
        beta->lastModified = static_cast<int32_t>(std::time(nullptr) - 2 * 86400);
        all = {alpha, beta, gamma, delta, epsilon};
    }

    Song* add(const std::wstring& path, const fakes::FakeTags& t) { return librarytest::addTagged(engine, path, t); }

    // Declared before engine, which is given its address: it is built first and destroyed last.
    librarytest::RecordingListener listener;
    Engine engine{&listener, false, false};
    Song* alpha = nullptr;
    Song* beta = nullptr;
    Song* gamma = nullptr;
    Song* delta = nullptr;
    Song* epsilon = nullptr;
    std::vector<Song*> all;
};

}  // namespace filtertest
