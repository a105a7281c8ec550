/*
 * Declares expression nodes that share one interface: as_double and as_str evaluate, dbg prints
 * the node, copy duplicates it and getParserType tells what kind of value it yields. Each copy is
 * built through a normal constructor from copied operands or a stored name, so no operand is
 * shared between trees, and cached pointers and gathered words start out empty. Nodes whose kind
 * is known only at evaluation report kMorType. HasOverlapExpression needs a bootstrap call before
 * its result means anything, and playlist nodes reach library playlists through the
 * PlaylistMembers interface.
 */
#pragma once
// Nodes that combine other nodes or reach into the evaluation context:
// arithmetic, comparisons, logic, text operators, the conditional, seeds,
// parameters, user fields, filters, playlists, song fields by number, the
// list size and the current time.
#include <string>
#include <vector>

#include "expr/Expression.h"

namespace Veltracore {
// Forward declarations are enough because this header only uses pointers to these classes; code
// that calls into them has to include the engine headers itself.
class Engine;
class LibraryFilter;
class LibraryPlaylist;
class Song;
}  // namespace Veltracore

// Declares the class and defines only copy inline; the other four methods' bodies and the
// constructor must be written out for each name. as_str is not overridden, so the text of such a
// node comes from the base class.
#define TW_UNARY_NODE(Name)                                                     \
    class Name : public UnaryExpression {                                       \
    public:                                                                     \
        explicit Name(Expression* operand);                                     \
        double as_double(ExpressionContext* ctx) override;                      \
        std::string dbg() const override;                                       \
        Expression* copy() const override { return new Name(operand->copy()); } \
        int getParserType() const override;                                     \
        bool isPrimitive() const override;                                      \
    };

// The first two print as prefix operators and report isPrimitive() as false; abs and strlen print
// as calls and report true.
TW_UNARY_NODE(NotExpression)
TW_UNARY_NODE(NegateExpression)
TW_UNARY_NODE(AbsExpression)
TW_UNARY_NODE(StrlenExpression)
#undef TW_UNARY_NODE

class SeedExpression : public UnaryExpression {
public:
    explicit SeedExpression(Expression* operand);
    double as_double(ExpressionContext* ctx) override;
    std::string as_str(ExpressionContext* ctx) override;
    std::string dbg() const override { return "seed " + operand->dbg(); }
    Expression* copy() const override { return new SeedExpression(operand->copy()); }
    int getType() const override { return kSeedNode; }
    // A seed changes where the operand is evaluated, not what it yields, so the kind is passed
    // through.
    int getParserType() const override { return operand->getParserType(); }
    bool isPrimitive() const override { return true; }
};

// The operand gives the name of the parameter, not its value; the value comes from the context of
// each evaluation.
class ParamExpression : public UnaryExpression {
public:
    explicit ParamExpression(Expression* name);
    double as_double(ExpressionContext* ctx) override;
    std::string as_str(ExpressionContext* ctx) override;
    // The mode alone decides and the operand is not asked: even with a fixed name, another context
    // can hold another expression under it.
    bool is_constant(int mode) const override { return mode == 1; }
    std::string dbg() const override { return "param " + operand->dbg(); }
    Expression* copy() const override { return new ParamExpression(operand->copy()); }
    int getType() const override { return kParamNode; }
    // What the name stands for is unknown until a context supplies the parameters, so the kind
    // stays open.
    int getParserType() const override { return kMorType; }
    bool isPrimitive() const override { return true; }
};

// Like a parameter, this takes a name as its operand, but the value comes from the subject song.
// Number and text are two readings of the same field.
class UserFieldExpression : public UnaryExpression {
public:
    explicit UserFieldExpression(Expression* name);
    double as_double(ExpressionContext* ctx) override;
    std::string as_str(ExpressionContext* ctx) override;
    // The value changes with the song, so not even a constant name makes the node constant in any
    // mode.
    bool is_constant(int) const override { return false; }
    std::string dbg() const override { return "field " + operand->dbg(); }
    Expression* copy() const override { return new UserFieldExpression(operand->copy()); }
    int getParserType() const override { return kMorType; }
};

// Works like the unary macro: copy is inline, while the constructor, as_double, dbg and
// getParserType need a definition for each name. Both operands are copied, so the new node can
// outlive this one.
#define TW_BINARY_NODE(Name)                                                                \
    class Name : public BinaryExpression {                                                  \
    public:                                                                                 \
        Name(Expression* left, Expression* right);                                          \
        double as_double(ExpressionContext* ctx) override;                                  \
        std::string dbg() const override;                                                   \
        Expression* copy() const override { return new Name(left->copy(), right->copy()); } \
        int getParserType() const override;                                                 \
    };

TW_BINARY_NODE(PlusExpression)
TW_BINARY_NODE(MinusExpression)
TW_BINARY_NODE(MultExpression)
TW_BINARY_NODE(DivExpression)
TW_BINARY_NODE(ModExpression)
TW_BINARY_NODE(GTExpression)
TW_BINARY_NODE(GEExpression)
TW_BINARY_NODE(LTExpression)
TW_BINARY_NODE(LEExpression)
TW_BINARY_NODE(EqExpression)
TW_BINARY_NODE(NotEqExpression)
TW_BINARY_NODE(AndExpression)
TW_BINARY_NODE(OrExpression)
TW_BINARY_NODE(ContainsExpression)
TW_BINARY_NODE(IContainsExpression)
TW_BINARY_NODE(StartsWithExpression)
TW_BINARY_NODE(EndsWithExpression)
TW_BINARY_NODE(StreqExpression)
TW_BINARY_NODE(StrneExpression)
#undef TW_BINARY_NODE

// Prints as a call, so it needs no parentheses inside a larger form.
class OverlapExpression : public BinaryExpression {
public:
    OverlapExpression(Expression* left, Expression* right);
    double as_double(ExpressionContext* ctx) override;
    std::string dbg() const override;
    Expression* copy() const override { return new OverlapExpression(left->copy(), right->copy()); }
    int getParserType() const override;
    bool isPrimitive() const override { return true; }
};

// Joins two texts and defines only the text side; a number asked of this node is answered by the
// base class.
class StrCatExpression : public BinaryExpression {
public:
    StrCatExpression(Expression* left, Expression* right);
    std::string as_str(ExpressionContext* ctx) override;
    std::string dbg() const override { return show(left) + " strcat " + show(right); }
    Expression* copy() const override { return new StrCatExpression(left->copy(), right->copy()); }
    int getParserType() const override { return kStrType; }
};

// Whether the words of the right text meet the words gathered from the left
// text by bootstrap; 0.0 until then.
class HasOverlapExpression : public BinaryExpression {
public:
    // Written by bootstrap and read by as_double. It belongs to this node alone and is not carried
    // over by copy.
    std::vector<std::string> wordList;

    HasOverlapExpression(Expression* left, Expression* right);
    // Not virtual, so a caller needs the node's concrete type to reach it. Call it once before the
    // first evaluation and again whenever the left text may have changed.
    void bootstrap(ExpressionContext* ctx);
    double as_double(ExpressionContext* ctx) override;
    std::string dbg() const override { return "overlap(" + left->dbg() + "," + right->dbg() + ") != 0"; }
    // The copy starts with an empty word list and needs its own bootstrap, even if this node has
    // already had one.
    Expression* copy() const override { return new HasOverlapExpression(left->copy(), right->copy()); }
    int getParserType() const override { return kCondType; }
};

// Picks one of two expressions by a condition and owns all three. None may be null, since the
// constructor reads their sizes at once and evaluation follows them without a check.
class ConditionalExpression : public Expression {
public:
    Expression* condition;
    Expression* thenBranch;
    Expression* elseBranch;

    ConditionalExpression(Expression* condition, Expression* thenBranch, Expression* elseBranch);
    ~ConditionalExpression() override;
    double as_double(ExpressionContext* ctx) override;
    std::string as_str(ExpressionContext* ctx) override;
    bool is_constant(int mode) const override;
    std::string dbg() const override;
    Expression* copy() const override;
    void accept(ExpressionVisitor* visitor) override;
    int getParserType() const override;
};

// Membership in a song filter of the library, by name.
class FilterExpression : public Expression {
public:
    // The name is the lasting reference and the pointer below only a shortcut: copy passes on the
    // name alone, and a filter that was replaced is found again through it.
    std::wstring filterName;
    // Not owned. Null means that the next evaluation looks the name up, and a pointer that is set
    // still has to be found in the engine's list before use.
    Veltracore::LibraryFilter* cachedFilter = nullptr;

    explicit FilterExpression(std::wstring name);
    // Reads the name from a text node, which it deletes.
    explicit FilterExpression(Expression* name);
    double as_double(ExpressionContext* ctx) override;
    std::string dbg() const override;
    Expression* copy() const override { return new FilterExpression(filterName); }
    int getParserType() const override { return kCondType; }
    bool isPrimitive() const override { return true; }

private:
    // The engine the cached filter came from; evaluating with a different one discards the cache.
    Veltracore::Engine* cachedIn = nullptr;
};

// The song side of a user playlist that membership tests use. A library
// playlist that offers this interface can be named by a playlist reference.
class PlaylistMembers {
public:
    virtual ~PlaylistMembers();
    virtual std::wstring getPlaylistName() const = 0;
    // Whether the songs are read (force: whatever the playlist's state).
    virtual bool isLoaded(bool force) const = 0;
    virtual bool load(Veltracore::Engine* engine) = 0;
    // PlaylistExpression calls this with a song that is not null, and only after it has checked
    // isLoaded and called load if needed.
    virtual bool contains(const Veltracore::Song* song) const = 0;
};

// Membership in a user playlist of the library, by name or file.
class PlaylistExpression : public Expression {
public:
    std::wstring playlistName;
    // Not owned, and the same object as cachedEntry seen through its other interface. The two are
    // set together, and this one being null means that a new lookup is due.
    PlaylistMembers* cachedPlaylist = nullptr;

    explicit PlaylistExpression(std::wstring name);
    // Takes over the text node: the name is read once and the node deleted, so the caller must not
    // use it afterwards.
    explicit PlaylistExpression(Expression* name);
    double as_double(ExpressionContext* ctx) override;
    std::string dbg() const override;
    Expression* copy() const override { return new PlaylistExpression(playlistName); }
    int getParserType() const override { return kCondType; }
    bool isPrimitive() const override { return true; }

private:
    Veltracore::Engine* cachedIn = nullptr;
    // Kept because the engine's list holds pointers of this type; it serves only to check by
    // address that the playlist is still listed.
    Veltracore::LibraryPlaylist* cachedEntry = nullptr;
};

// A song field by its number, as its display text or the number it starts with.
class LookupExpression : public Expression {
public:
    // The number goes unchanged to getSongField, and no range is checked here; a field without
    // text gives 0.0 or empty text.
    int32_t fieldNumber;

    explicit LookupExpression(int fieldNumber);
    double as_double(ExpressionContext* ctx) override;
    std::string as_str(ExpressionContext* ctx) override;
    std::string dbg() const override { return "song[" + std::to_string(fieldNumber) + "]"; }
    Expression* copy() const override { return new LookupExpression(fieldNumber); }
    // The same field can be read as text or as a number, so the surrounding expression decides
    // which is used.
    int getParserType() const override { return kMorType; }
};

// Depends on a collector in the context; evaluated without one, it counts as missing and gives
// 0.0.
class ListSizeExpression : public Expression {
public:
    ListSizeExpression() { weight = 1; }
    double as_double(ExpressionContext* ctx) override;
    std::string dbg() const override { return "listsize"; }
    Expression* copy() const override { return new ListSizeExpression(); }
    int getType() const override { return kListSizeNode; }
    int getParserType() const override { return kNumType; }
    bool isPrimitive() const override { return true; }
};

// Counts the seeds in the context and works without any, so it can be used to test for seeds
// before one is referred to.
class SeedCountExpression : public Expression {
public:
    double as_double(ExpressionContext* ctx) override;
    std::string dbg() const override { return "seedcount"; }
    Expression* copy() const override { return new SeedCountExpression(); }
    int getParserType() const override { return kNumType; }
};

// The time comes from the context and not from a clock read here, so whoever sets up the context
// determines what "now" means.
class NowExpression : public Expression {
public:
    double as_double(ExpressionContext* ctx) override;
    std::string dbg() const override { return "now"; }
    Expression* copy() const override { return new NowExpression(); }
    int getParserType() const override { return kNumType; }
    bool isPrimitive() const override { return true; }
};

// Filter, playlist and parameter references that lead back into expressions
// nest at most this deep on one thread; a deeper one counts as missing.
constexpr int kMaxReferenceDepth = 32;
