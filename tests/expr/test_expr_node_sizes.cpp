// Every node class keeps the size of its subtree (nodes and text bytes),
// which the power-word budget relies on before it copies a tree. The sizes
// are kept by hand in each constructor, so each class has a row here that
// checks them against what the node was built from and against a walk of
// the tree; a class declared in the expression headers without a row fails.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "expr/Expression.h"
#include "expr/Fields.h"
#include "expr/Operators.h"

namespace {

using Operands = std::vector<Expression*>;

struct NodeRow {
    int operands;
    std::function<Expression*(const Operands&)> make;
    size_t ownText;  // the text the node holds itself
};

// An operand with several nodes and some text, so that a constructor that
// drops an operand's share shows.
Expression* sampleOperand() {
    return new StrCatExpression(new StringExpression("ab"), new NotExpression(new StringExpression("cde")));
}

std::string className(const Expression& node) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(node).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 ? std::string(name.get()) : std::string(typeid(node).name());
}

// Counts every node the tree walk reaches and the texts of the nodes that
// hold one.
class SizeWalk : public ExpressionVisitor {
public:
    size_t nodes = 0;
    size_t text = 0;
    std::vector<Expression*> visited;
    void visit(Expression* node) override {
        ++nodes;
        visited.push_back(node);
        if (auto* s = dynamic_cast<StringExpression*>(node)) text += s->stringValue.size();
        if (auto* f = dynamic_cast<FilterExpression*>(node)) text += f->filterName.size();
        if (auto* p = dynamic_cast<PlaylistExpression*>(node)) text += p->playlistName.size();
    }
};

// Every node of the tree, each taken as a root, agrees with a walk of its
// own subtree.
void expectSizesMatchWalk(Expression* root) {
    SizeWalk all;
    root->accept(&all);
    for (Expression* node : all.visited) {
        SizeWalk walk;
        node->accept(&walk);
        EXPECT_EQ(node->nodeCount(), walk.nodes) << className(*node);
        EXPECT_EQ(node->textSize(), walk.text) << className(*node);
    }
}

#define LEAF(T)                                                      \
    {                                                                \
        0, [](const Operands&) -> Expression* { return new T(); }, 0 \
    }
#define UNARY(T)                                                           \
    {                                                                      \
        1, [](const Operands& o) -> Expression* { return new T(o[0]); }, 0 \
    }
#define BINARY(T)                                                                \
    {                                                                            \
        2, [](const Operands& o) -> Expression* { return new T(o[0], o[1]); }, 0 \
    }

const NodeRow kRows[] = {
    {0, [](const Operands&) -> Expression* { return new NumberExpression(2.5); }, 0},
    {0, [](const Operands&) -> Expression* { return new StringExpression("seven"); }, 5},
    UNARY(NotExpression),
    UNARY(NegateExpression),
    UNARY(AbsExpression),
    UNARY(StrlenExpression),
    UNARY(SeedExpression),
    UNARY(ParamExpression),
    UNARY(UserFieldExpression),
    BINARY(PlusExpression),
    BINARY(MinusExpression),
    BINARY(MultExpression),
    BINARY(DivExpression),
    BINARY(ModExpression),
    BINARY(GTExpression),
    BINARY(GEExpression),
    BINARY(LTExpression),
    BINARY(LEExpression),
    BINARY(EqExpression),
    BINARY(NotEqExpression),
    BINARY(AndExpression),
    BINARY(OrExpression),
    BINARY(ContainsExpression),
    BINARY(IContainsExpression),
    BINARY(StartsWithExpression),
    BINARY(EndsWithExpression),
    BINARY(StreqExpression),
    BINARY(StrneExpression),
    BINARY(OverlapExpression),
    BINARY(StrCatExpression),
    BINARY(HasOverlapExpression),
    {3, [](const Operands& o) -> Expression* { return new ConditionalExpression(o[0], o[1], o[2]); }, 0},
    {0, [](const Operands&) -> Expression* { return new FilterExpression(L"Loud ones"); }, 9},
    {0, [](const Operands&) -> Expression* { return new PlaylistExpression(new StringExpression("Mix")); }, 3},
    {0, [](const Operands&) -> Expression* { return new LookupExpression(3); }, 0},
    LEAF(ListSizeExpression),
    LEAF(SeedCountExpression),
    LEAF(NowExpression),
    LEAF(YearExpression),
    LEAF(SecondsExpression),
    LEAF(SizeExpression),
    LEAF(DateAddedExpression),
    LEAF(LastModifiedExpression),
    LEAF(LastPlayedExpression),
    LEAF(PlayCountExpression),
    LEAF(RatingExpression),
    LEAF(BitRateExpression),
    LEAF(ChannelsExpression),
    LEAF(TrackGainExpression),
    LEAF(AlbumGainExpression),
    LEAF(AlbumTracksExpression),
    LEAF(AlbumArtistsExpression),
    LEAF(ArtistTracksExpression),
    LEAF(ArtistAlbums),
    LEAF(ArtistGenres),
    LEAF(AlbumGenres),
    LEAF(ArtistTypeExpression),
    LEAF(SongIDExpression),
    LEAF(EnergyExpression),
    LEAF(SongBeginExpression),
    LEAF(ReachExpression),
    LEAF(RelativeReachExpression),
    LEAF(LocalReachExpression),
    LEAF(ArtistBeginExpression),
    LEAF(ArtistEndExpression),
    LEAF(ArtistReachExpression),
    LEAF(ArtistCatalogExpression),
    LEAF(ArtistSubArtistsExpression),
    LEAF(SpecificArtistExpression),
    LEAF(TextIDExpression),
    LEAF(CoreGenreExpression),
    LEAF(GenreCoreGenreExpression),
    LEAF(ArtistCoreGenreExpression),
    LEAF(HasFieldsExpression),
    LEAF(IsVBRExpression),
    LEAF(HasImageExpression),
    LEAF(HasLyricsExpression),
    LEAF(HasDRMExpression),
    LEAF(HasArchivedAnalysisExpression),
    LEAF(HasDuplicateExpression),
    LEAF(IsEnabledExpression),
    LEAF(MissingNameExpression),
    LEAF(MissingArtistExpression),
    LEAF(MissingGenreExpression),
    LEAF(MissingAlbumExpression),
    LEAF(IsStreamExpression),
    LEAF(CommentsExpression),
    LEAF(BuddyExpression),
    LEAF(ZQVGenreExpression),
    LEAF(GenreZQVGenreExpression),
    LEAF(ArtistZQVGenreExpression),
    LEAF(GenreNameExpression),
    {0, [](const Operands&) -> Expression* { return new MoodEnergyExpression(true); }, 0},
    {0, [](const Operands&) -> Expression* { return new HasSpotExpression(2); }, 0},
    {0, [](const Operands&) -> Expression* { return new AcousticParamExpression(4); }, 0},
};

#undef LEAF
#undef UNARY
#undef BINARY

TEST(NodeSizes, EveryClassKeepsTheSizeOfItsTree) {
    for (const NodeRow& row : kRows) {
        Operands operands;
        size_t nodes = 1;
        size_t text = row.ownText;
        for (int i = 0; i < row.operands; ++i) {
            operands.push_back(sampleOperand());
            nodes += operands.back()->nodeCount();
            text += operands.back()->textSize();
        }
        std::unique_ptr<Expression> node(row.make(operands));
        const std::string name = className(*node);
        SCOPED_TRACE(name);
        EXPECT_EQ(node->nodeCount(), nodes);
        EXPECT_EQ(node->textSize(), text);
        expectSizesMatchWalk(node.get());
        // A copy, which is what the budget pays for, keeps them too.
        std::unique_ptr<Expression> copied(node->copy());
        EXPECT_EQ(className(*copied), name);
        EXPECT_EQ(copied->nodeCount(), nodes);
        EXPECT_EQ(copied->textSize(), text);
        expectSizesMatchWalk(copied.get());
    }
}

// The classes the expression language's headers and sources declare: by "class X :
// public ...Expression" and by the node macros; classes that others derive
// from are bases, not nodes of their own.
// The word that starts at `from` (letters, digits and '_').
std::string wordAt(const std::string& line, size_t from) {
    size_t end = from;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
    return line.substr(from, end - from);
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::set<std::string> declaredNodeClasses() {
    std::set<std::string> classes;
    std::set<std::string> bases;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TW_EXPR_SOURCE_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".h" && extension != ".cpp") continue;
        std::ifstream in(entry.path());
        EXPECT_TRUE(in) << entry.path();
        ++files;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\\') continue;  // inside a macro's definition
            const size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos) continue;
            if (line.compare(start, 6, "class ") == 0) {
                const std::string name = wordAt(line, start + 6);
                const size_t base = line.find(": public ", start);
                if (base == std::string::npos) continue;
                const std::string baseName = wordAt(line, base + 9);
                if (!endsWith(baseName, "Expression")) continue;
                classes.insert(name);
                bases.insert(baseName);
            } else if (start == 0 && line.compare(0, 3, "TW_") == 0 && line.find('(') != std::string::npos) {
                classes.insert(wordAt(line, line.find('(') + 1));
            }
        }
    }
    EXPECT_GT(files, 10u);
    for (const std::string& base : bases) classes.erase(base);
    return classes;
}

TEST(NodeSizes, EveryDeclaredClassHasARow) {
    std::set<std::string> covered;
    for (const NodeRow& row : kRows) {
        Operands operands;
        for (int i = 0; i < row.operands; ++i) operands.push_back(sampleOperand());
        std::unique_ptr<Expression> node(row.make(operands));
        covered.insert(className(*node));
    }
    const std::set<std::string> declared = declaredNodeClasses();
    EXPECT_GT(declared.size(), 90u);  // the scan found the headers' classes
    for (const std::string& name : declared) EXPECT_EQ(covered.count(name), 1u) << name << " has no row";
    EXPECT_EQ(covered.size(), std::size(kRows));  // no two rows for one class
}

}  // namespace
