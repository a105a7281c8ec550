/*
 * Nodes own their operands and form a tree that is built from the leaves up. Each constructor
 * derives weight, depth, node count and text size from its operands once, so these are cheap to
 * read later but do not follow an operand replaced afterwards. Visitors walk the tree from parent
 * to children, and the base class answers a request for the wrong kind of value with an error bit
 * and a default.
 */
#include "expr/Expression.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include <locale.h>
#include <stdlib.h>

#include "expr/ExpressionContext.h"

// Pure virtual, yet it needs a body because derived destructors call it.
Expression::~Expression() = default;

double Expression::as_double(ExpressionContext* ctx) {
    if (ctx != nullptr) ctx->errors |= 1;
    return 1.0;
}

std::string Expression::as_str(ExpressionContext* ctx) {
    if (ctx != nullptr) ctx->errors |= 1;
    return std::string();
}

bool Expression::is_constant(int) const { return false; }
void Expression::accept(ExpressionVisitor* visitor) { visitor->visit(this); }
int Expression::getType() const { return kPlainNode; }
bool Expression::isPrimitive() const { return false; }

ExpressionVisitor::~ExpressionVisitor() = default;

void SeedCounter::visit(Expression* node) {
    if (node->getType() == kSeedNode) ++count;
}

void PlaylistCounter::visit(Expression* node) {
    if (node->getType() == kListSizeNode) ++count;
}

UnaryExpression::UnaryExpression(Expression* operand) : operand(operand) {
    if (operand != nullptr) {
        weight = operand->weight;
        nesting = operand->depth() + 1;
        nodes = operand->nodeCount() + 1;
        textBytes = operand->textSize();
    }
}

// The operand is deleted with its parent, so a node must not be shared between two parents.
UnaryExpression::~UnaryExpression() { delete operand; }

bool UnaryExpression::is_constant(int mode) const { return operand != nullptr && operand->is_constant(mode); }

void UnaryExpression::accept(ExpressionVisitor* visitor) {
    visitor->visit(this);
    if (operand != nullptr) operand->accept(visitor);
}

// Null operands add nothing. A leaf beside a unary node over a leaf gives depth max(1, 2) + 1 = 3
// and 1 + 1 + 2 = 4 nodes.
BinaryExpression::BinaryExpression(Expression* left, Expression* right) : left(left), right(right) {
    const int lw = left != nullptr ? left->weight : 0;
    const int rw = right != nullptr ? right->weight : 0;
    weight = lw + rw;
    nesting = std::max(left != nullptr ? left->depth() : 0, right != nullptr ? right->depth() : 0) + 1;
    for (const Expression* operand : {left, right}) {
        if (operand == nullptr) continue;
        nodes += operand->nodeCount();
        textBytes += operand->textSize();
    }
}

BinaryExpression::~BinaryExpression() {
    delete left;
    delete right;
}

// A missing operand makes the node not constant.
bool BinaryExpression::is_constant(int mode) const {
    return left != nullptr && left->is_constant(mode) && right != nullptr && right->is_constant(mode);
}

void BinaryExpression::accept(ExpressionVisitor* visitor) {
    visitor->visit(this);
    if (left != nullptr) left->accept(visitor);
    if (right != nullptr) right->accept(visitor);
}

// Equal weights keep their order; weights 1 and 3 swap. The meaning of the operator is not
// considered, so this suits only operators whose operands may change places.
void BinaryExpression::optimize() {
    const int lw = left != nullptr ? left->weight : 0;
    const int rw = right != nullptr ? right->weight : 0;
    if (lw < rw) std::swap(left, right);
}

std::string NumberExpression::dbg() const { return formatNumber(numberValue); }

std::string show(const Expression* node) {
    if (node == nullptr) return std::string();
    if (node->isPrimitive()) return node->dbg();
    return "(" + node->dbg() + ")";
}

int32_t truncateToInt32(double value) {
    // Written as a negated range test so that NaN, which fails both comparisons, also lands here.
    // The open lower bound lets -2147483648.5 truncate to -2147483648.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

std::string formatNumber(double value) {
    const int32_t whole = truncateToInt32(value);
    // 3.0 prints as "3" and 2.5 as "2.500000". For 1e10 the truncation gives INT32_MIN, the
    // difference is not zero, and the fixed form is used.
    if (value - whole == 0.0) return std::to_string(whole);
    // Fixed notation of a double needs at most 309 digits before the point.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return std::string();
    return std::string(buffer, r.ptr);
}

double leadingNumber(const char* text) {
    // Created once on the first call and kept. It fixes the decimal point as a dot whatever locale
    // the process uses, so "2.5 kg" gives 2.5.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, nullptr, cLocale);
}
