#pragma once
// The nodes of a parsed expression: the base class with its default answers,
// the one- and two-operand bases, the two literals and the tree walk.
#include <cstddef>
#include <cstdint>
#include <string>

class ExpressionContext;
class ExpressionVisitor;

// Parser types: the token classes a node stands for in the grammar.
enum ParserType : int {
    kCondType = 272,
    kNumType = 273,
    kStrType = 274,
    kMorType = 276,
    kAdjType = 278,
    kNounType = 279,
};

// Type codes of getType.
enum ExpressionTypeCode : int {
    kPlainNode = 0,
    kSeedNode = 1,
    kParamNode = 2,
    kListSizeNode = 3,
};

class Expression {
public:
    int32_t weight = 0;

    Expression() = default;
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;
    virtual ~Expression() = 0;

    // Without a value of the kind asked for: error bit 0, 1.0.
    virtual double as_double(ExpressionContext* ctx);
    // Without a text: error bit 0, the empty text.
    virtual std::string as_str(ExpressionContext* ctx);
    virtual bool is_constant(int mode) const;
    virtual std::string dbg() const = 0;
    virtual Expression* copy() const = 0;
    virtual void accept(ExpressionVisitor* visitor);
    virtual int getType() const;
    virtual int getParserType() const = 0;
    virtual bool isPrimitive() const;

    // Nodes on the longest path from this node to a leaf; the parser refuses
    // trees deeper than kMaxTreeDepth so that no walk can exhaust the stack.
    int depth() const { return nesting; }
    // Nodes of the subtree and the bytes of the texts they hold: what a copy
    // costs, known before it is made.
    size_t nodeCount() const { return nodes; }
    size_t textSize() const { return textBytes; }

protected:
    int nesting = 1;
    size_t nodes = 1;
    size_t textBytes = 0;
};

constexpr int kMaxTreeDepth = 1000;

class ExpressionVisitor {
public:
    virtual ~ExpressionVisitor();
    virtual void visit(Expression* node) = 0;
};

class SeedCounter : public ExpressionVisitor {
public:
    int32_t count = 0;
    void visit(Expression* node) override;
};

class PlaylistCounter : public ExpressionVisitor {
public:
    int32_t count = 0;
    void visit(Expression* node) override;
};

class UnaryExpression : public Expression {
public:
    Expression* operand;

    explicit UnaryExpression(Expression* operand);
    ~UnaryExpression() override;
    bool is_constant(int mode) const override;
    void accept(ExpressionVisitor* visitor) override;
};

class BinaryExpression : public Expression {
public:
    Expression* left;
    Expression* right;

    BinaryExpression(Expression* left, Expression* right);
    ~BinaryExpression() override;
    bool is_constant(int mode) const override;
    void accept(ExpressionVisitor* visitor) override;
    // Puts the heavier operand on the left, where it is evaluated first.
    void optimize();
};

class NumberExpression : public Expression {
public:
    double numberValue;

    explicit NumberExpression(double value) : numberValue(value) {}
    double as_double(ExpressionContext*) override { return numberValue; }
    bool is_constant(int) const override { return true; }
    std::string dbg() const override;
    Expression* copy() const override { return new NumberExpression(numberValue); }
    int getParserType() const override { return kNumType; }
    bool isPrimitive() const override { return true; }
};

class StringExpression : public Expression {
public:
    std::string stringValue;

    explicit StringExpression(std::string value) : stringValue(std::move(value)) { textBytes = stringValue.size(); }
    std::string as_str(ExpressionContext*) override { return stringValue; }
    bool is_constant(int) const override { return true; }
    std::string dbg() const override { return "\"" + stringValue + "\""; }
    Expression* copy() const override { return new StringExpression(stringValue); }
    int getParserType() const override { return kStrType; }
    bool isPrimitive() const override { return true; }
};

// The printed form of a node inside a larger one: empty for null, the node's
// own form when it is primitive, else that form in parentheses.
std::string show(const Expression* node);

// Truncation toward zero to a signed 32-bit integer; a value outside the range
// and NaN give -2147483648.
int32_t truncateToInt32(double value);

// A number as the printed forms show it: "%ld" of the integer when the value
// is whole and inside the 32-bit range, else "%lf" (six decimals) in full
// length, in the C locale.
std::string formatNumber(double value);

// The C library's atof in the C locale: the number the text starts with
// (after white space), 0.0 when it starts with none.
double leadingNumber(const char* text);
