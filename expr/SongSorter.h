#pragma once
// A user-chosen song order by any song column. Columns whose values come
// from user expressions are evaluated once per song, not per comparison.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Veltracore {

class Song;

class SongSorter {
public:
    SongSorter(int column, bool ascending, bool subsort);
    // True when a sorts before b.
    bool operator()(const Song* a, const Song* b) const;

    int column;
    bool ascending;
    bool subsort;

    // The value of an expression column for one song.
    struct ExpressionKey {
        bool error = false;
        double value = 0.0;
        // -1 until asked: whether the expression's text is empty.
        mutable int textEmpty = -1;
        const Song* song = nullptr;
    };
    // Whether the column is an active user expression field of numbers.
    static bool isExpressionColumn(int column);
    static ExpressionKey keyOf(int column, const Song* song);
    // The order of two keys of an expression column (ascending).
    static bool keyBefore(int column, const ExpressionKey& a, const ExpressionKey& b);

private:
    bool before(const Song* a, const Song* b) const;
    const ExpressionKey& cachedKey(const Song* song) const;
    // Shared by the copies a sort makes of the sorter.
    std::shared_ptr<std::unordered_map<const Song*, ExpressionKey>> keys;
};

// Sorts the songs by the column; expression columns evaluate each song once.
void sortSongs(std::vector<Song*>& songs, int column, bool ascending, bool subsort);

}  // namespace Veltracore
