/*
 * Turns the words of an expression into parser tokens and nodes, and loads the user's own
 * vocabulary. lookup_id tries aliases first, then the built-in table, then the power words, and
 * makes whatever is left a string constant. loadPowerWords empties the tables and refills them
 * line by line, parsing each definition with the words read before it. Stored expressions belong
 * to the table and parses receive copies, so node and text budgets limit both what is stored and
 * what is copied.
 */
#include "expr/Identifiers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "expr/ExpressionContext.h"
#include "expr/Fields.h"
#include "expr/Operators.h"
#include "expr/ParseExpression.h"
#include "expr/ParseState.h"
#include "expr/SongFieldText.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"

// Keys are matched exactly, case included, unlike the built-in names and keywords.
std::map<std::string, std::string> aliases;
// The table owns its entries, so clearing it or replacing a word has to delete them.
std::map<std::string, PowerWord*> powerwords;
// While this is off, the names of the social group are passed over and can be taken by power
// words.
bool socialPowerWords = false;

PowerWord::~PowerWord() { delete expression; }

namespace {

enum Group { kAlways, kAcoustic, kSocial };

// A row gives its node in one of three ways: a field number makes a LookupExpression, a make
// function builds the node, and a row with neither (such as "listsize") yields only its token.
struct Builtin {
    std::string_view name;
    int token;
    int field;  // a song field number, or -1
    Expression* (*make)();
    Group group = kAlways;
};

// Gives each node class a plain function whose address fits the make column.
template <typename T>
Expression* make() {
    return new T();
}

// Built-in names in the order they are tried; the acoustic and social groups
// exist only while their switch is on.
const Builtin kBuiltins[] = {
    {"album", 274, 0, nullptr},
    {"artist", 274, 1, nullptr},
    {"length", 273, -1, make<SecondsExpression>},
    {"seconds", 273, -1, make<SecondsExpression>},
    {"title", 274, 3, nullptr},
    {"name", 274, 3, nullptr},
    {"track", 276, 4, nullptr},
    {"year", 273, -1, make<YearExpression>},
    {"status", 274, 6, nullptr},
    {"size", 273, -1, make<SizeExpression>},
    {"bytes", 273, -1, make<SizeExpression>},
    {"genre", 274, 8, nullptr},
    {"file", 274, 9, nullptr},
    {"filename", 274, 9, nullptr},
    {"path", 274, 9, nullptr},
    {"added", 273, -1, make<DateAddedExpression>},
    {"dateadded", 273, -1, make<DateAddedExpression>},
    {"artisttype", 274, 11, nullptr},
    {"artisttracks", 273, -1, make<ArtistTracksExpression>},
    {"composer", 274, 14, nullptr},
    {"conductor", 274, 15, nullptr},
    {"orchestra", 274, 16, nullptr},
    {"lyricist", 274, 17, nullptr},
    {"comments", 274, -1, make<CommentsExpression>},
    {"bitrate", 273, -1, make<BitRateExpression>},
    {"bps", 273, -1, make<BitRateExpression>},
    {"rating", 273, -1, make<RatingExpression>},
    {"hasfields", 272, -1, make<HasFieldsExpression>},
    {"vbr", 272, -1, make<IsVBRExpression>},
    {"hasimage", 272, -1, make<HasImageExpression>},
    {"haslyrics", 272, -1, make<HasLyricsExpression>},
    {"hassongspot", 272, -1, [] { return static_cast<Expression*>(new HasSpotExpression(1)); }},
    {"hasartistspot", 272, -1, [] { return static_cast<Expression*>(new HasSpotExpression(2)); }},
    {"hasspot", 272, -1, [] { return static_cast<Expression*>(new HasSpotExpression(3)); }},
    {"isstream", 272, -1, make<IsStreamExpression>},
    {"hasanalysis", 272, -1, make<HasArchivedAnalysisExpression>},
    {"lastmodified", 273, -1, make<LastModifiedExpression>},
    {"modified", 273, -1, make<LastModifiedExpression>},
    {"albumtracks", 273, -1, make<AlbumTracksExpression>},
    {"albumartists", 273, -1, make<AlbumArtistsExpression>},
    {"albumgain", 273, -1, make<AlbumGainExpression>},
    {"trackgain", 273, -1, make<TrackGainExpression>},
    {"buddy", 274, -1, make<BuddyExpression>},
    {"hasdrm", 272, -1, make<HasDRMExpression>},
    {"drm", 272, -1, make<HasDRMExpression>},
    {"lastplayed", 273, -1, make<LastPlayedExpression>},
    {"playcount", 273, -1, make<PlayCountExpression>},
    {"publisher", 274, 30, nullptr},
    {"enabled", 272, -1, make<IsEnabledExpression>},
    // Holds for disabled songs: the negation of the enabled test.
    {"disabled", 272, -1, [] { return static_cast<Expression*>(new NotExpression(new IsEnabledExpression())); }},
    {"disk", 276, 32, nullptr},
    {"partofset", 276, 32, nullptr},
    {"unplayed", 278, -1,
     [] { return static_cast<Expression*>(new EqExpression(new LookupExpression(29), new NumberExpression(0))); }},
    {"missingname", 272, -1, make<MissingNameExpression>},
    {"missingartist", 272, -1, make<MissingArtistExpression>},
    {"missingalbum", 272, -1, make<MissingAlbumExpression>},
    {"missinggenre", 272, -1, make<MissingGenreExpression>},
    {"artistgenres", 273, -1, make<ArtistGenres>},
    {"artistalbums", 273, -1, make<ArtistAlbums>},
    {"albumgenres", 273, -1, make<AlbumGenres>},
    {"channels", 273, -1, make<ChannelsExpression>},
    {"songs", 279, -1, [] { return static_cast<Expression*>(new NumberExpression(1)); }},
    {"tracks", 279, -1, [] { return static_cast<Expression*>(new NumberExpression(1)); }},
    {"now", 273, -1, make<NowExpression>},
    {"duplicate", 272, -1, make<HasDuplicateExpression>},
    {"listsize", 293, -1, nullptr},
    {"seedcount", 273, -1, make<SeedCountExpression>},
    // acoustic group
    {"acoustic", 294, -1, nullptr, kAcoustic},
    {"tempo", 273, -1, [] { return static_cast<Expression*>(new AcousticParamExpression(4)); }, kAcoustic},
    {"songid", 273, -1, make<SongIDExpression>, kAcoustic},
    {"energy", 273, -1, make<EnergyExpression>, kAcoustic},
    {"moodenergy", 273, -1, [] { return static_cast<Expression*>(new MoodEnergyExpression(false)); }, kAcoustic},
    {"absolutemoodenergy", 273, -1, [] { return static_cast<Expression*>(new MoodEnergyExpression(true)); }, kAcoustic},
    // reach and genre group
    {"songzqvgenre", 274, -1, make<ZQVGenreExpression>},
    {"genrezqvgenre", 274, -1, make<GenreZQVGenreExpression>},
    {"artistzqvgenre", 274, -1, make<ArtistZQVGenreExpression>},
    {"artistbegin", 273, -1, make<ArtistBeginExpression>},
    {"artistend", 273, -1, make<ArtistEndExpression>},
    {"artistreach", 273, -1, make<ArtistReachExpression>},
    {"songbegin", 273, -1, make<SongBeginExpression>},
    {"songreach", 273, -1, make<ReachExpression>},
    {"songrelativereach", 273, -1, make<RelativeReachExpression>},
    // social group
    {"songcoregenre", 273, -1, make<CoreGenreExpression>, kSocial},
    {"genrecoregenre", 273, -1, make<GenreCoreGenreExpression>, kSocial},
    {"artistcoregenre", 273, -1, make<ArtistCoreGenreExpression>, kSocial},
    {"artistcatalog", 273, -1, make<ArtistCatalogExpression>, kSocial},
    {"artistsubartists", 273, -1, make<ArtistSubArtistsExpression>, kSocial},
    {"songlocalreach", 273, -1, make<LocalReachExpression>, kSocial},
    {"textid", 273, -1, make<TextIDExpression>, kSocial},
    {"specificartist", 273, -1, make<SpecificArtistExpression>, kSocial},
};

// The keywords an alias may stand for.
const struct {
    // Matched against the alias's replacement, not the word typed: with "mins = minutes" the word
    // "mins" returns 289 and no node.
    std::string_view word;
    int token;
} kAliasKeywords[] = {{"abs", 260},    {"and", 262},      {"by", 280},       {"casecontains", 277}, {"contains", 275},
                      {"day", 283},    {"days", 287},     {"endswith", 281}, {"field", 291},        {"hour", 284},
                      {"hours", 288},  {"listsize", 293}, {"minute", 285},   {"minutes", 289},      {"not", 264},
                      {"or", 263},     {"overlap", 261},  {"param", 292},    {"seed", 267},         {"startswith", 282},
                      {"strlen", 259}, {"week", 286},     {"weeks", 290},    {"with", 257},         {"without", 258}};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The first matching row wins. A row whose group is switched off is skipped, not refused, so the
// search goes on and the name may still turn out to be a power word.
const Builtin* findBuiltin(const std::string& name) {
    for (const Builtin& b : kBuiltins) {
        if (b.group == kAcoustic && !acousticPowerWords) continue;
        if (b.group == kSocial && !socialPowerWords) continue;
        if (sameIgnoringCase(b.name, name)) return &b;
    }
    return nullptr;
}

// An unknown word is no failure: it sets the flag of value 2 and becomes a text constant, so the
// parse can go on.
int unresolved(const std::string& name, ParseState& state, Expression** node) {
    state.errors |= 2;
    *node = make_string_constant(name);
    return 274;
}

}  // namespace

// Names that are not defined are looked up without being added to the
// tables, so a stream of unknown words does not grow them.
int lookup_id(const char* text, int parseType, ParseState& state, Expression** node) {
    *node = nullptr;
    std::string name = text;
    // An alias is replaced once and the result is not looked up as an alias again, so two that
    // name each other can't loop. Coming first, an alias can also hide a built-in name.
    if (const auto alias = aliases.find(name); alias != aliases.end() && !alias->second.empty()) {
        for (const auto& k : kAliasKeywords)
            if (sameIgnoringCase(k.word, alias->second)) return k.token;
        name = alias->second;
    }
    if (const Builtin* b = findBuiltin(name)) {
        if (b->field >= 0) {
            // Only parse type 0 may read song fields. In the others "name" and "title" (field 3)
            // mean the genre's name, and a field such as "album" becomes plain text. Rows without
            // a field number are not affected by the parse type.
            if (parseType == 0) {
                *node = new LookupExpression(b->field);
                return b->token;
            }
            if (b->field == 3) {
                *node = new GenreNameExpression();
                return 274;
            }
            return unresolved(name, state, node);
        }
        // Without a make function the node stays null and the token alone tells the parser what it
        // met.
        if (b->make != nullptr) *node = b->make();
        return b->token;
    }
    // Reached only when no active built-in has the name, so a power word can't redefine one.
    if (const auto word = powerwords.find(name); word != powerwords.end() && word->second != nullptr) {
        const Expression* stored = word->second->expression;
        if (stored != nullptr) {
            // Past the budget the parse ends here, refused, before the copy
            // is made.
            if (stored->nodeCount() > state.nodesLeft || stored->textSize() > state.textLeft) {
                reportParseError(state);
                return 0;
            }
            // The test above ensures that neither subtraction wraps below zero. The parse gets a
            // copy because the stored tree stays with the table.
            state.nodesLeft -= stored->nodeCount();
            state.textLeft -= stored->textSize();
            *node = stored->copy();
        }
        return word->second->type;
    }
    return unresolved(name, state, node);
}

// Takes over the text node: it is either deleted or becomes part of the result. The constant
// "women" turns into artist type = 3, while other texts become a search within the artist field.
Expression* create_by_expression(Expression* text) {
    if (text->is_constant(0)) {
        // An empty context is enough for a constant, and the null recipe means no parameters are
        // loaded.
        ExpressionContext ctx(nullptr, nullptr, nullptr);
        const std::string word = text->as_str(&ctx);
        static const struct {
            std::string_view word;
            int type;
        } types[] = {{"men", 2}, {"women", 3}, {"groups", 10}, {"collaborations", 20}};
        for (const auto& t : types) {
            if (!sameIgnoringCase(t.word, word)) continue;
            delete text;
            return new EqExpression(new ArtistTypeExpression(), new NumberExpression(t.type));
        }
    }
    return new IContainsExpression(new LookupExpression(1), text);
}

// Trims in place by writing a terminator, so the buffer must be writable. The result points into
// that buffer and must not be freed. Text made only of spaces comes back empty.
char* pwtrim(char* s) {
    while (*s != 0 && std::isspace(static_cast<unsigned char>(*s))) ++s;
    char* end = s + std::strlen(s);
    while (end > s && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
    *end = 0;
    return s;
}

namespace {

// The words must be deleted before clear drops their pointers. User expression fields come from
// the same file, so they are reset along with the tables.
void clearTables() {
    for (auto& entry : powerwords) delete entry.second;
    powerwords.clear();
    aliases.clear();
    resetExprFields();
}

// "[label]#expression": a user expression field; the byte after "]" gives its
// kind (# 1, @ 2, anything else 0 and kept).
void addFieldLine(char* line) {
    // The caller has already found a "]" in the line, so close is not null. "[Mood]#moodenergy"
    // gives the label "Mood", kind 1 and the text after the "#".
    char* close = std::strchr(line, ']');
    const std::string label(line + 1, close);
    char* rest = close + 1;
    int kind = 0;
    if (*rest == '#') {
        kind = 1;
        ++rest;
    } else if (*rest == '@') {
        kind = 2;
        ++rest;
    }
    if (!addExprField(label, rest, kind)) log(0, "Too many power columns");
}

// What the power words read so far hold together, and what the file's
// definitions may still copy out of them: each line that uses a word copies
// it, so without this a file that names a large word again and again would
// cost its size times its lines.
struct VocabularySize {
    // nodes and text follow what is stored and can shrink when a word is replaced by a smaller
    // one. copiesLeft only goes down, as the copying has been done whatever becomes of the result.
    size_t nodes = 0;
    size_t text = 0;
    ParseBudget copiesLeft{kMaxVocabularyNodes, kMaxVocabularyText};
};

void addDefinitionLine(char* line, VocabularySize& used) {
    // A colon anywhere makes the line a power word, and "=" is tried only without one. "old: year
    // = 1970" therefore defines the word "old" and not an alias.
    char* split = std::strchr(line, ':');
    const bool isWord = split != nullptr;
    if (!isWord) split = std::strchr(line, '=');
    if (split == nullptr) return;
    *split = 0;
    const char* name = pwtrim(line);
    char* definition = pwtrim(split + 1);
    if (*name == 0 || *definition == 0) return;
    // Lines that don't begin with a letter or an underscore are ignored.
    if (!(std::isalpha(static_cast<unsigned char>(*name)) || *name == '_')) return;
    if (!isWord) {
        aliases[name] = definition;
        return;
    }
    static const struct {
        std::string_view word;
        int type;
    } types[] = {{"adj", 278}, {"noun", 279}, {"num", 273}, {"str", 274}, {"mor", 276}};
    int type = 0;
    for (const auto& t : types) {
        const size_t n = t.word.size();
        // The length test makes definition[n] a real character, and the space after the prefix
        // keeps "number" from passing as "num". "num seconds / 60" gives type 273 and leaves
        // "seconds / 60" to parse.
        if (std::strlen(definition) > n && sameIgnoringCase(t.word, std::string_view(definition, n)) &&
            std::isspace(static_cast<unsigned char>(definition[n]))) {
            type = t.type;
            definition = pwtrim(definition + n);
            break;
        }
    }
    // The definition, resolved, must fit the budget of one parse, what the
    // vocabulary has left and what the file may still copy; it is ignored
    // like a line that does not parse. What it copied is spent either way.
    const ParseBudget offered{std::min({kParseBudget.nodes, kMaxVocabularyNodes - used.nodes, used.copiesLeft.nodes}),
                              std::min({kParseBudget.text, kMaxVocabularyText - used.text, used.copiesLeft.text})};
    // The parse lowers this copy while offered keeps the start values. If 100 nodes were offered
    // and 40 remain, 60 are charged below, before the test for a failed parse.
    ParseBudget budget = offered;
    // Words used in the definition are copied in now, so they must be defined further up, and
    // redefining one later doesn't change the words built from it.
    std::unique_ptr<Expression> e(parseExpression(definition, 0, budget));
    used.copiesLeft.nodes -= offered.nodes - budget.nodes;
    used.copiesLeft.text -= offered.text - budget.text;
    if (!e) return;
    const auto earlier = powerwords.find(name);
    const Expression* replaced =
        earlier != powerwords.end() && earlier->second != nullptr ? earlier->second->expression : nullptr;
    // The replaced word is part of the total, so taking it out first can't go below zero: 50
    // stored, 20 replaced and 30 new make 60.
    const size_t nodesAfter = used.nodes - (replaced != nullptr ? replaced->nodeCount() : 0) + e->nodeCount();
    const size_t textAfter = used.text - (replaced != nullptr ? replaced->textSize() : 0) + e->textSize();
    // All limits are checked before the table is touched, so a refused redefinition leaves the
    // earlier word in force. This also keeps the totals within the maximum, which the subtractions
    // for the next line's offer rely on.
    if (e->nodeCount() > kParseBudget.nodes || e->textSize() > kParseBudget.text || nodesAfter > kMaxVocabularyNodes ||
        textAfter > kMaxVocabularyText)
        return;
    used.nodes = nodesAfter;
    used.text = textAfter;
    // Without a prefix the expression's own type is used, except that a condition (272) is stored
    // as 278, the type that "adj" gives.
    if (type == 0) {
        type = e->getParserType();
        if (type == 272) type = 278;
    }
    // A new name gets a null slot, for which delete does nothing. For a known name the old word
    // and its expression are freed here, after their sizes were read above.
    PowerWord*& slot = powerwords[name];
    delete slot;
    slot = new PowerWord(e.release(), type);
}

}  // namespace

// The tables are changed under the parser lock, so a parse on another thread
// never sees them half filled.
void loadPowerWords(const wchar_t* path) {
    LockOn hold(parserLock, 40, 0);
    // Clearing comes before opening, so a file that can't be opened leaves an empty vocabulary and
    // not the previous one.
    clearTables();
    FILE* file = wcsfopen(path, L"rt");
    if (file == nullptr) return;
    char buffer[2048];
    // Starts from zero for each load, which fits only because the tables were just cleared.
    VocabularySize used;
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        // The closing bracket is required here because addFieldLine relies on it; a line with "["
        // alone goes to addDefinitionLine, which ignores it.
        if (buffer[0] == '[' && std::strchr(buffer, ']') != nullptr)
            addFieldLine(buffer);
        else
            addDefinitionLine(buffer, used);
    }
    std::fclose(file);
}
