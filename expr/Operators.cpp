/*
 * Evaluates operator and reference nodes: a caller asks a node for a number or a text, and the
 * node asks its operands, passing on the same ExpressionContext. Failure travels beside the value
 * in ctx->errors: a missing reference adds 1 and gives zero or empty text, while a division or
 * remainder without a result stores 2 and gives 1.0, so the value alone does not show whether it
 * counts. Parameters, filters and the first load of a playlist open a ReferenceScope, whose
 * per-thread count ends circular references. Filter and playlist nodes keep the library object
 * they found and check it against the engine's lists before using it again.
 */
#include "expr/Operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Engine.h"
#include "engine/LibraryHooks.h"
#include "engine/Lyrics.h"
#include "engine/Song.h"
#include "expr/ExpressionContext.h"
#include "expr/SongFieldText.h"
#include "foundation/CocoaUtil.h"
#include "foundation/textutil.h"

namespace {

// References that evaluate other expressions (filters, playlists,
// parameters) count their nesting here, per thread, so that a filter that
// names itself ends as a missing reference instead of a stack overflow.
thread_local int referenceDepth = 0;

// Holds one level of nesting for as long as it lives, so every return path gives the level back. A
// caller must test ok() before it follows the reference.
class ReferenceScope {
public:
    // The initializer reads the count before it is raised: counts 0 to 31 enter, so 32 scopes can
    // be open at once and the next is refused.
    ReferenceScope() : entered(referenceDepth < kMaxReferenceDepth) {
        if (entered) ++referenceDepth;
    }
    ~ReferenceScope() {
        // A refused scope added nothing. If it subtracted anyway, the count would fall below the
        // number of open scopes and let deeper nesting through.
        if (entered) --referenceDepth;
    }
    // A copy would lower the count a second time for a single increment.
    ReferenceScope(const ReferenceScope&) = delete;
    ReferenceScope& operator=(const ReferenceScope&) = delete;
    bool ok() const { return entered; }

private:
    bool entered;
};

// The result is false whatever happens; callers use the comma operator, as in "return
// isMissing(ctx), 0.0", to set the flag and then yield their own value. The OR keeps a 2 that is
// already there, giving 3.
bool isMissing(ExpressionContext* ctx) {
    ctx->errors |= 1;
    return false;
}

// Folds A to Z only and ignores the locale, so accented letters and other non-ASCII bytes must
// match exactly.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads n bytes from both sides without looking for an end, so callers compare the sizes first.
// With n of 0 it gives true, which is how an empty prefix or suffix matches.
bool equalIgnoringAsciiCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// The size test comes first because the byte loop would otherwise run past the shorter text.
bool textsEqual(const std::string& a, const std::string& b) {
    return a.size() == b.size() && equalIgnoringAsciiCase(a.data(), b.data(), a.size());
}

// The name a filter or playlist node reads from its text node at
// construction, in a context of its own; the node is deleted.
std::wstring nameOf(Expression* node) {
    // A null node leads to an empty name, so the constructors that take a node accept null.
    if (node == nullptr) return std::wstring();
    ExpressionContext ctx(nullptr, nullptr, nullptr);
    // The name must be copied out before the node is deleted. It is fixed from here on: later
    // evaluations do not compute it again.
    std::wstring name = expand(node->as_str(&ctx));
    delete node;
    return name;
}

}  // namespace

// ---- one operand ----

NotExpression::NotExpression(Expression* operand) : UnaryExpression(operand) {}
// Any value other than zero, NaN included, becomes 0.0, so the result is 0.0 or 1.0.
double NotExpression::as_double(ExpressionContext* ctx) { return operand->as_double(ctx) == 0.0 ? 1.0 : 0.0; }
std::string NotExpression::dbg() const { return "!" + show(operand); }
int NotExpression::getParserType() const { return kCondType; }
bool NotExpression::isPrimitive() const { return false; }

NegateExpression::NegateExpression(Expression* operand) : UnaryExpression(operand) {}
double NegateExpression::as_double(ExpressionContext* ctx) { return -operand->as_double(ctx); }
std::string NegateExpression::dbg() const { return "-" + show(operand); }
int NegateExpression::getParserType() const { return kNumType; }
bool NegateExpression::isPrimitive() const { return false; }

AbsExpression::AbsExpression(Expression* operand) : UnaryExpression(operand) {}
double AbsExpression::as_double(ExpressionContext* ctx) { return std::fabs(operand->as_double(ctx)); }
// The function form brings its own parentheses, so the operand prints through dbg() directly.
std::string AbsExpression::dbg() const { return "abs(" + operand->dbg() + ")"; }
int AbsExpression::getParserType() const { return kNumType; }
bool AbsExpression::isPrimitive() const { return true; }

StrlenExpression::StrlenExpression(Expression* operand) : UnaryExpression(operand) {}
// Counts bytes, not characters: a letter stored as two bytes in UTF-8 adds 2.
double StrlenExpression::as_double(ExpressionContext* ctx) { return static_cast<double>(operand->as_str(ctx).size()); }
std::string StrlenExpression::dbg() const { return "strlen(" + operand->dbg() + ")"; }
int StrlenExpression::getParserType() const { return kNumType; }
bool StrlenExpression::isPrimitive() const { return true; }

// The operand is evaluated at the caller's seed index, so that a caller that
// steps the index over the seeds tests each seed in turn.
SeedExpression::SeedExpression(Expression* operand) : UnaryExpression(operand) { weight = 1; }

// Without a current seed the operand is not evaluated at all. Otherwise seedDepth is raised while
// the operand runs; being a counter and not a flag, it stays above zero for an outer seed when an
// inner one ends.
double SeedExpression::as_double(ExpressionContext* ctx) {
    if (ctx->getSeed() == nullptr) return isMissing(ctx), 0.0;
    ++ctx->seedDepth;
    // The destructor runs after the operand's value is computed, and also when the operand throws,
    // so seedDepth returns to its earlier value either way.
    struct Leave {
        ExpressionContext* c;
        ~Leave() { --c->seedDepth; }
    } leave{ctx};
    return operand->as_double(ctx);
}

// Follows the same steps as as_double and must stay in step with it; a missing seed gives empty
// text.
std::string SeedExpression::as_str(ExpressionContext* ctx) {
    if (ctx->getSeed() == nullptr) return isMissing(ctx), std::string();
    ++ctx->seedDepth;
    struct Leave {
        ExpressionContext* c;
        ~Leave() { --c->seedDepth; }
    } leave{ctx};
    return operand->as_str(ctx);
}

// The weight is assigned, not added to, so a complicated name expression weighs the same as a
// plain one.
ParamExpression::ParamExpression(Expression* name) : UnaryExpression(name) { weight = 3; }

// The operand yields the parameter's name, and the expression stored under that name in
// ctx->params yields the value. The lookup runs on each evaluation, and a null entry counts as
// missing just like an absent one.
double ParamExpression::as_double(ExpressionContext* ctx) {
    ctx->errors = 0;
    const auto it = ctx->params.find(expand(operand->as_str(ctx)));
    if (it == ctx->params.end() || it->second == nullptr) return isMissing(ctx), 0.0;
    // Opened after the lookup, so computing the name costs no level. A parameter that refers to
    // itself opens one scope per round until the limit turns the innermost reference into a
    // missing one.
    ReferenceScope scope;
    if (!scope.ok()) return isMissing(ctx), 0.0;
    return it->second->as_double(ctx);
}

// The text side of the same lookup; the stored expression is asked for its text, not for a number
// turned into text.
std::string ParamExpression::as_str(ExpressionContext* ctx) {
    ctx->errors = 0;
    const auto it = ctx->params.find(expand(operand->as_str(ctx)));
    if (it == ctx->params.end() || it->second == nullptr) return isMissing(ctx), std::string();
    ReferenceScope scope;
    if (!scope.ok()) return isMissing(ctx), std::string();
    return it->second->as_str(ctx);
}

UserFieldExpression::UserFieldExpression(Expression* name) : UnaryExpression(name) { weight = 3; }

double UserFieldExpression::as_double(ExpressionContext* ctx) {
    const std::string value = as_str(ctx);
    return value.empty() ? 0.0 : leadingNumber(value.c_str());
}

std::string UserFieldExpression::as_str(ExpressionContext* ctx) {
    ctx->errors = 0;
    const std::wstring name = expand(operand->as_str(ctx));
    const Veltracore::Song* song = subjectSong(ctx);
    // Having no song is not an error here: the text is empty and no missing flag is added.
    if (song == nullptr) return std::string();
    return squash(song->getUserField(name));
}

// ---- two operands ----

#define TW_BINARY_BASICS(Name, extraWeight, parserType)                                                        \
    Name::Name(Expression* left, Expression* right) : BinaryExpression(left, right) { weight += extraWeight; } \
    int Name::getParserType() const { return parserType; }

// The text argument brings its own spaces, and show() decides how each operand is printed.
#define TW_SHOWN_BETWEEN(Name, text) \
    std::string Name::dbg() const { return show(left) + text + show(right); }

// An extra weight of 0 leaves the weight as the base constructor set it; the text operators
// further down pass 3 or 10.
TW_BINARY_BASICS(PlusExpression, 0, kNumType)
TW_SHOWN_BETWEEN(PlusExpression, " + ")
double PlusExpression::as_double(ExpressionContext* ctx) {
    // C++ leaves open which operand of + runs first. Storing the left value fixes the order, which
    // matters because both operands can change the flags in the shared context.
    const double l = left->as_double(ctx);
    return l + right->as_double(ctx);
}

TW_BINARY_BASICS(MinusExpression, 0, kNumType)
TW_SHOWN_BETWEEN(MinusExpression, " - ")
double MinusExpression::as_double(ExpressionContext* ctx) {
    const double l = left->as_double(ctx);
    return l - right->as_double(ctx);
}

TW_BINARY_BASICS(MultExpression, 0, kNumType)
TW_SHOWN_BETWEEN(MultExpression, " * ")
double MultExpression::as_double(ExpressionContext* ctx) {
    const double l = left->as_double(ctx);
    return l * right->as_double(ctx);
}

TW_BINARY_BASICS(DivExpression, 0, kNumType)
TW_SHOWN_BETWEEN(DivExpression, " / ")
double DivExpression::as_double(ExpressionContext* ctx) {
    // The divisor goes first, so a division that cannot be carried out never evaluates the left
    // side. Flags already set end it with 0.0 and stay as they are.
    const double r = right->as_double(ctx);
    if (ctx->errors != 0) return 0.0;
    // The flags are known to be 0 here, so a plain assignment loses nothing: 6 / 0 gives 1.0 with
    // errors at 2. Negative zero takes this path too.
    if (r == 0.0) {
        ctx->errors = 2;
        return 1.0;
    }
    return left->as_double(ctx) / r;
}

// Integer remainder of the truncated operands. A divisor of 0, and
// -2147483648 % -1, have no integer result: like a division by zero they set
// the flags to 2 and give 1.0.
TW_BINARY_BASICS(ModExpression, 0, kNumType)
TW_SHOWN_BETWEEN(ModExpression, " % ")
double ModExpression::as_double(ExpressionContext* ctx) {
    // Fractions are cut off before the remainder is taken: 7.9 % 3.2 becomes 7 % 3 and gives 1.
    // The sign follows the left operand, so -7 % 3 gives -1.
    const int32_t a = truncateToInt32(left->as_double(ctx));
    const int32_t b = truncateToInt32(right->as_double(ctx));
    // Must come before the % below, because C++ leaves both cases undefined and the processor may
    // trap on them.
    if (b == 0 || (a == INT32_MIN && b == -1)) {
        ctx->errors = 2;
        return 1.0;
    }
    return static_cast<double>(a % b);
}

// Compares doubles exactly, without tolerance: 0.1 + 0.2 = 0.3 gives 0.0. When an operand is NaN,
// != gives 1.0 and the other five give 0.0.
#define TW_COMPARISON(Name, text, op)                \
    TW_BINARY_BASICS(Name, 0, kCondType)             \
    TW_SHOWN_BETWEEN(Name, text)                     \
    double Name::as_double(ExpressionContext* ctx) { \
        const double l = left->as_double(ctx);       \
        const double r = right->as_double(ctx);      \
        return (l op r) ? 1.0 : 0.0;                 \
    }

// The printed text and the C++ operator are separate arguments, which is why equality prints as =
// but compares with ==.
TW_COMPARISON(GTExpression, " > ", >)
TW_COMPARISON(GEExpression, " >= ", >=)
TW_COMPARISON(LTExpression, " < ", <)
TW_COMPARISON(LEExpression, " <= ", <=)
TW_COMPARISON(EqExpression, " = ", ==)
TW_COMPARISON(NotEqExpression, " != ", !=)
#undef TW_COMPARISON

AndExpression::AndExpression(Expression* left, Expression* right) : BinaryExpression(left, right) { optimize(); }
int AndExpression::getParserType() const { return kCondType; }
std::string AndExpression::dbg() const { return "(" + left->dbg() + ") && (" + right->dbg() + ")"; }
// A left value of zero ends the test, so the right side neither runs nor sets flags. The result is
// reduced to 0.0 or 1.0: 5 && 3 gives 1.0.
double AndExpression::as_double(ExpressionContext* ctx) {
    if (left->as_double(ctx) == 0.0) return 0.0;
    return right->as_double(ctx) == 0.0 ? 0.0 : 1.0;
}

OrExpression::OrExpression(Expression* left, Expression* right) : BinaryExpression(left, right) { optimize(); }
int OrExpression::getParserType() const { return kCondType; }
std::string OrExpression::dbg() const { return "(" + left->dbg() + ") || (" + right->dbg() + ")"; }
// The mirror of the "and" node: a left value other than zero skips the right side and any flags it
// would set.
double OrExpression::as_double(ExpressionContext* ctx) {
    if (left->as_double(ctx) != 0.0) return 1.0;
    return right->as_double(ctx) != 0.0 ? 1.0 : 0.0;
}

TW_BINARY_BASICS(ContainsExpression, 3, kCondType)
std::string ContainsExpression::dbg() const { return left->dbg() + " contains " + right->dbg(); }
// Case matters here, unlike in the other text tests. An empty right text is found in any left
// text, even an empty one.
double ContainsExpression::as_double(ExpressionContext* ctx) {
    const std::string l = left->as_str(ctx);
    const std::string r = right->as_str(ctx);
    return l.find(r) != std::string::npos ? 1.0 : 0.0;
}

TW_BINARY_BASICS(IContainsExpression, 3, kCondType)
TW_SHOWN_BETWEEN(IContainsExpression, " icontains ")
double IContainsExpression::as_double(ExpressionContext* ctx) {
    // The search gets C strings, so a zero byte inside either text would end it there; the plain
    // contains test searches the full length.
    const std::string l = left->as_str(ctx);
    const std::string r = right->as_str(ctx);
    return stristr(l.c_str(), r.c_str()) != nullptr ? 1.0 : 0.0;
}

TW_BINARY_BASICS(StartsWithExpression, 3, kCondType)
std::string StartsWithExpression::dbg() const { return left->dbg() + " startswith " + right->dbg(); }
double StartsWithExpression::as_double(ExpressionContext* ctx) {
    const std::string l = left->as_str(ctx);
    const std::string r = right->as_str(ctx);
    // The size test guards the byte loop, which would otherwise read past a left text shorter than
    // the prefix. An empty prefix matches.
    return l.size() >= r.size() && equalIgnoringAsciiCase(l.data(), r.data(), r.size()) ? 1.0 : 0.0;
}

TW_BINARY_BASICS(EndsWithExpression, 3, kCondType)
std::string EndsWithExpression::dbg() const { return left->dbg() + " endswith " + right->dbg(); }
double EndsWithExpression::as_double(ExpressionContext* ctx) {
    const std::string l = left->as_str(ctx);
    const std::string r = right->as_str(ctx);
    // The size test must stay first, because the unsigned subtraction would wrap for a longer
    // suffix. For "Live Version" and "version" the offset is 12 - 7 = 5, and the last seven bytes
    // match.
    return l.size() >= r.size() && equalIgnoringAsciiCase(l.data() + (l.size() - r.size()), r.data(), r.size()) ? 1.0
                                                                                                                : 0.0;
}

TW_BINARY_BASICS(StreqExpression, 0, kCondType)
TW_SHOWN_BETWEEN(StreqExpression, " str= ")
double StreqExpression::as_double(ExpressionContext* ctx) {
    const std::string l = left->as_str(ctx);
    // ASCII case is ignored, so "ABBA" equals "abba"; two empty texts are equal as well.
    return textsEqual(l, right->as_str(ctx)) ? 1.0 : 0.0;
}

TW_BINARY_BASICS(StrneExpression, 0, kCondType)
TW_SHOWN_BETWEEN(StrneExpression, " str!= ")
double StrneExpression::as_double(ExpressionContext* ctx) {
    const std::string l = left->as_str(ctx);
    return textsEqual(l, right->as_str(ctx)) ? 0.0 : 1.0;
}

TW_BINARY_BASICS(OverlapExpression, 10, kNumType)
std::string OverlapExpression::dbg() const { return "overlap(" + left->dbg() + "," + right->dbg() + ")"; }
// Evaluates both texts on each call. HasOverlapExpression is the cheaper form for a left text that
// stays the same over many calls.
double OverlapExpression::as_double(ExpressionContext* ctx) {
    const std::string l = left->as_str(ctx);
    const std::string r = right->as_str(ctx);
    return static_cast<double>(Veltracore::overlaps(l, r, true));
}

#undef TW_SHOWN_BETWEEN
#undef TW_BINARY_BASICS

StrCatExpression::StrCatExpression(Expression* left, Expression* right) : BinaryExpression(left, right) { weight += 2; }
std::string StrCatExpression::as_str(ExpressionContext* ctx) {
    std::string text = left->as_str(ctx);
    // The space goes in even when one side is empty: an empty left text and "x" give " x".
    text += ' ';
    text += right->as_str(ctx);
    return text;
}

HasOverlapExpression::HasOverlapExpression(Expression* left, Expression* right) : BinaryExpression(left, right) {
    weight += 4;
}
// Clearing first keeps a repeated call from adding to the old words. The left text is evaluated
// here and not in as_double, so its value belongs to the context given here until the next call.
void HasOverlapExpression::bootstrap(ExpressionContext* ctx) {
    wordList.clear();
    Veltracore::getWords(left->as_str(ctx), wordList, true);
}
double HasOverlapExpression::as_double(ExpressionContext* ctx) {
    return Veltracore::overlaps(wordList, right->as_str(ctx), false) ? 1.0 : 0.0;
}

// ---- the conditional ----

ConditionalExpression::ConditionalExpression(Expression* condition, Expression* thenBranch, Expression* elseBranch)
    : condition(condition), thenBranch(thenBranch), elseBranch(elseBranch) {
    // Only one branch runs per evaluation, so the branches count with their average: weights 3, 4
    // and 6 give 3 + (4 + 6) / 2 = 8.
    weight = condition->weight + (thenBranch->weight + elseBranch->weight) / 2;
    // Depth follows the deepest part: 2, 5 and 1 give 6. The node count below adds up all three
    // parts plus this node, as a copy would need them all.
    nesting = std::max({condition->depth(), thenBranch->depth(), elseBranch->depth()}) + 1;
    nodes = condition->nodeCount() + thenBranch->nodeCount() + elseBranch->nodeCount() + 1;
    textBytes = condition->textSize() + thenBranch->textSize() + elseBranch->textSize();
}

ConditionalExpression::~ConditionalExpression() {
    // The node owns its three parts, so each must be a separate tree; one passed in twice would be
    // deleted twice.
    delete condition;
    delete thenBranch;
    delete elseBranch;
}

// Only the chosen branch is evaluated, so flags the other would set do not arise.
double ConditionalExpression::as_double(ExpressionContext* ctx) {
    return condition->as_double(ctx) != 0.0 ? thenBranch->as_double(ctx) : elseBranch->as_double(ctx);
}

std::string ConditionalExpression::as_str(ExpressionContext* ctx) {
    return condition->as_double(ctx) != 0.0 ? thenBranch->as_str(ctx) : elseBranch->as_str(ctx);
}

// All three parts must be constant, even though a constant condition would always choose the same
// branch.
bool ConditionalExpression::is_constant(int mode) const {
    return condition->is_constant(mode) && thenBranch->is_constant(mode) && elseBranch->is_constant(mode);
}

std::string ConditionalExpression::dbg() const {
    return condition->dbg() + " ? " + thenBranch->dbg() + " : " + elseBranch->dbg();
}

// Copies each part, because both nodes will delete their own.
Expression* ConditionalExpression::copy() const {
    return new ConditionalExpression(condition->copy(), thenBranch->copy(), elseBranch->copy());
}

// The visitor sees this node before its parts, then the parts in the order condition, then, else.
void ConditionalExpression::accept(ExpressionVisitor* visitor) {
    visitor->visit(this);
    condition->accept(visitor);
    thenBranch->accept(visitor);
    elseBranch->accept(visitor);
}

// Branches of different kinds leave the kind open until evaluation, so a number in one and a text
// in the other give kMorType.
int ConditionalExpression::getParserType() const {
    const int t = thenBranch->getParserType();
    return t == elseBranch->getParserType() ? t : kMorType;
}

// ---- filters and playlists ----

FilterExpression::FilterExpression(std::wstring name) : filterName(std::move(name)) {
    weight = 3;
    // Uses the member because the parameter has been moved from. The size counts wide characters,
    // not bytes.
    textBytes = filterName.size();
}
FilterExpression::FilterExpression(Expression* name) : FilterExpression(nameOf(name)) {}
std::string FilterExpression::dbg() const { return "filter " + squash(filterName); }

// Resolves the filter before looking for a song, so an unknown name is flagged even when there is
// no song to test; a missing song alone just gives 0.0.
double FilterExpression::as_double(ExpressionContext* ctx) {
    Veltracore::Engine* engine = ctx->engine;
    if (engine == nullptr) return isMissing(ctx), 0.0;
    // The cached filter is used only while the library still holds it.
    if (cachedFilter != nullptr && (cachedIn != engine || std::find(engine->filters.begin(), engine->filters.end(),
                                                                    cachedFilter) == engine->filters.end()))
        cachedFilter = nullptr;
    // The search above compares addresses only, so a pointer to a filter no longer listed is
    // dropped without being followed. A failed lookup leaves the cache null, so the next
    // evaluation tries the name again.
    if (cachedFilter == nullptr) {
        cachedFilter = engine->getFilterByName(filterName);
        cachedIn = engine;
        if (cachedFilter == nullptr) return isMissing(ctx), 0.0;
    }
    Veltracore::Song* song = subjectSong(ctx);
    if (song == nullptr) return 0.0;
    // The filter may contain an expression that names this filter again, so the nested evaluation
    // has to be counted.
    ReferenceScope scope;
    if (!scope.ok()) return isMissing(ctx), 0.0;
    return cachedFilter->applyFilter(engine, song) ? 1.0 : 0.0;
}

PlaylistMembers::~PlaylistMembers() = default;

PlaylistExpression::PlaylistExpression(std::wstring name) : playlistName(std::move(name)) {
    weight = 3;
    textBytes = playlistName.size();
}
PlaylistExpression::PlaylistExpression(Expression* name) : PlaylistExpression(nameOf(name)) {}
std::string PlaylistExpression::dbg() const { return "playlist " + squash(playlistName); }

double PlaylistExpression::as_double(ExpressionContext* ctx) {
    Veltracore::Engine* engine = ctx->engine;
    if (engine == nullptr) return isMissing(ctx), 0.0;
    // The engine's list holds LibraryPlaylist pointers, so cachedEntry is the one searched for,
    // while cachedPlaylist is the one used. Both are set together.
    if (cachedPlaylist != nullptr &&
        (cachedIn != engine ||
         std::find(engine->playlists.begin(), engine->playlists.end(), cachedEntry) == engine->playlists.end()))
        cachedPlaylist = nullptr;
    if (cachedPlaylist == nullptr) {
        // The first match in list order wins. The name must match exactly, while the file path is
        // compared without regard to case.
        for (Veltracore::LibraryPlaylist* entry : engine->playlists) {
            // A cast between two interfaces of the same object, settled at run time; a playlist
            // that does not offer PlaylistMembers gives null and is passed over.
            auto* members = dynamic_cast<PlaylistMembers*>(entry);
            if (members == nullptr) continue;
            bool found = members->getPlaylistName() == playlistName;
            if (!found) {
                const std::wstring path = entry->getPlaylistFile();
                // The test for an empty path keeps an empty name from matching a playlist that has
                // no file.
                found = !path.empty() && wcsicmp(path.c_str(), playlistName.c_str()) == 0;
            }
            if (found) {
                cachedPlaylist = members;
                cachedEntry = entry;
                cachedIn = engine;
                break;
            }
        }
        if (cachedPlaylist == nullptr) return isMissing(ctx), 0.0;
        // Reached only right after a lookup; later evaluations with a valid cache go straight to
        // the membership test.
        if (!cachedPlaylist->isLoaded(false)) {
            ReferenceScope scope;
            if (!scope.ok()) {
                // Without this the next evaluation would find the cache filled, skip the load and
                // test a playlist that was never read.
                cachedPlaylist = nullptr;
                return isMissing(ctx), 0.0;
            }
            cachedPlaylist->load(engine);
        }
    }
    const Veltracore::Song* song = subjectSong(ctx);
    return song != nullptr && cachedPlaylist->contains(song) ? 1.0 : 0.0;
}

// ---- song fields by number, list size, seeds, time ----

LookupExpression::LookupExpression(int fieldNumber) : fieldNumber(fieldNumber) { weight = 3; }

double LookupExpression::as_double(ExpressionContext* ctx) {
    const Veltracore::Song* song = subjectSong(ctx);
    if (song == nullptr) return 0.0;
    wchar_t buffer[kSongFieldBuffer];
    // The text is read through the returned pointer, not through buffer, and null counts as an
    // empty field. Since buffer is local, the text is converted before the method returns.
    const wchar_t* text = getSongField(buffer, song, fieldNumber, false);
    if (text == nullptr || *text == 0) return 0.0;
    return leadingNumber(squash(text).c_str());
}

std::string LookupExpression::as_str(ExpressionContext* ctx) {
    const Veltracore::Song* song = subjectSong(ctx);
    if (song == nullptr) return std::string();
    wchar_t buffer[kSongFieldBuffer];
    const wchar_t* text = getSongField(buffer, song, fieldNumber, false);
    return text != nullptr ? squash(text) : std::string();
}

double ListSizeExpression::as_double(ExpressionContext* ctx) {
    // collectedSongCount is a hook that may be unset, so both it and the collector are checked
    // before the call.
    if (ctx->collector == nullptr || collectedSongCount == nullptr) return isMissing(ctx), 0.0;
    // One is added to the count, so an empty collector gives 1.0 and one with four songs gives
    // 5.0.
    return collectedSongCount(ctx->collector) + 1.0;
}

// No seeds simply gives 0.0, with no missing flag, unlike a seed reference.
double SeedCountExpression::as_double(ExpressionContext* ctx) { return static_cast<double>(ctx->seeds.size()); }

double NowExpression::as_double(ExpressionContext* ctx) { return ctx->getTime(); }
