#pragma once
// What the attribute spices (genre, geo, era, popularity, social) share:
// reading a condition and numbers that are constants or expressions, testing
// the condition against the seeds of a mix, and finding the artists that the
// seeds stand for.
#include <memory>
#include <string>
#include <vector>

class Expression;
class ExpressionContext;
class Recipe;
class RecipeBook;
class TinyNode;

namespace Veltracore {
class Album;
class Artist;
class MixEngine;
class MusicData;
class ProfileMixEngine;
class ProfileProvider;
class Song;
}  // namespace Veltracore

// A number attribute: digits only make a constant; any other text an
// expression that replaces the constant at mix time.
struct NumberAttribute {
    double constant = 0.0;
    std::unique_ptr<Expression> expression;

    // The expression's value in the context (no current song), or the
    // constant when there is no expression or no context.
    double value(ExpressionContext* context) const;
};

// Reads the attribute into `number`; a text that does not parse records
// `error` followed by the text and keeps the default.
void readNumber(RecipeBook& book, Recipe* recipe, const std::string& text, NumberAttribute& number,
                const std::wstring& error);
// Reads a condition; a text that does not parse records `error` + text.
void readCondition(RecipeBook& book, Recipe* recipe, const std::string& text, std::unique_ptr<Expression>& condition,
                   const std::wstring& error);
// "on"/"true" and "off"/"false"; false for any other text.
bool parseSwitch(const std::string& text, bool& value);

// Whether a spice with this condition acts for the seeds: no condition
// holds; otherwise it must hold for any seed. Without a context it fails.
bool conditionHolds(Veltracore::MixEngine& mix, Expression* condition, std::vector<Veltracore::MusicData*>& seeds);
bool conditionHolds(Veltracore::ProfileMixEngine& mix, Expression* condition,
                    std::vector<Veltracore::ProfileProvider*>& seeds);

// The song a seed is, or null.
const Veltracore::Song* seedSong(const Veltracore::MusicData* seed);
// The main artist of a song seed, or null.
Veltracore::Artist* seedMainArtist(const Veltracore::MusicData* seed);
// The artist of an artist seed, or null.
Veltracore::Artist* seedArtist(const Veltracore::ProfileProvider* seed);
// The artist of an artist seed or the common artist of an album seed.
Veltracore::Artist* providerArtist(const Veltracore::ProfileProvider* item);

// "%.2lf" and "%d" in the C locale.
std::string formatDouble(double value);
std::string formatInt(int value);
