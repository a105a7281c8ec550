#pragma once
// What an expression is evaluated against: the library, the current song,
// the seeds and collector of a mix, named parameters and the error flags.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Expression;
class Recipe;

namespace Veltracore {
class Engine;
class Genre;
class MusicData;
class Song;
class SongCollector;
}  // namespace Veltracore

class ExpressionContext {
public:
    Veltracore::Engine* engine;
    Veltracore::Song* song;
    std::vector<Veltracore::MusicData*> seeds;
    Veltracore::SongCollector* collector = nullptr;
    Veltracore::Genre* genre = nullptr;
    int32_t seedDepth = 0;
    uint32_t seedIndex = 0;
    int32_t time = 0;
    std::map<std::wstring, Expression*> params;
    // Bit 0: a value or reference was missing; the whole value 2: a division
    // by zero.
    int32_t errors = 0;

    ExpressionContext(Veltracore::Engine* engine, Veltracore::Song* song, Recipe* recipe);
    ExpressionContext(Veltracore::Engine* engine, Veltracore::Genre* genre);
    ~ExpressionContext();
    ExpressionContext(const ExpressionContext&) = delete;
    ExpressionContext& operator=(const ExpressionContext&) = delete;

    // Takes ownership; an expression stored under the name before is deleted.
    void setParam(std::wstring name, Expression* expression);
    // The recipe's input controls as parameters (see recipeParams).
    void setParams(Recipe* recipe);
    // The seed at seedIndex when it is a song, else null.
    Veltracore::Song* getSeed() const;
    // The clock, read once per context.
    int32_t getTime();

    // Clears the flags and evaluates; an exception is logged and gives 0.0.
    double as_double(Expression* expression);
    // Clears the flags and takes the text; exceptions reach the caller.
    std::string as_str(Expression* expression);
};

// The song a node reads: the current seed inside a seed reference, else the
// context's song; null when there is none.
Veltracore::Song* subjectSong(const ExpressionContext* ctx);

// The display text of a value: its text, or its number when it has no text.
std::string getString(Expression* expression, ExpressionContext* ctx);

int getSeedCount(Expression* expression);
int getPlaylistCount(Expression* expression);

// Set by the recipe layer: stores a recipe's input controls as parameters of
// the context (a checkbox as 1.0 or 0.0, a slider as its value).
extern void (*recipeParams)(Recipe* recipe, ExpressionContext& ctx);

// The number of songs the collector has collected so far.
extern int (*collectedSongCount)(const Veltracore::SongCollector* collector);
