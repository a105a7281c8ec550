/*
 * Turns attribute texts into constants, expressions and switches, and maps seeds to songs and
 * artists. Reading happens once, when a spice is initialized; value and conditionHolds later
 * evaluate the stored expressions against a mix's context. Parse errors go to the recipe book and
 * are not returned, so callers carry on with whatever the attribute then holds.
 */
#include "spices/SpiceAttributes.h"

#include <charconv>
#include <cstdlib>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/MusicData.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/ParseExpression.h"
#include "expr/Queries.h"
#include "foundation/CocoaUtil.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/RecipeBook.h"
#include "mixing/Spice.h"

using namespace Veltracore;

double NumberAttribute::value(ExpressionContext* context) const {
    if (!expression || context == nullptr) return constant;
    // The context is shared, and its song stays cleared after this call.
    context->song = nullptr;
    return context->as_double(expression.get());
}

void readNumber(RecipeBook& book, Recipe* recipe, const std::string& text, NumberAttribute& number,
                const std::wstring& error) {
    // An absent attribute leaves `number` alone, which preserves a default set beforehand, such as
    // the 2.5 of the social weight.
    if (text.empty()) return;
    if (isConstant(text, true)) {
        number.constant = std::atof(text.c_str());
        // An expression would take precedence in value, so an earlier one has to go for the
        // constant to count.
        number.expression.reset();
        return;
    }
    Expression* parsed = parseExpression(text.c_str(), 0);
    if (parsed == nullptr) {
        book.addError(recipe, error + expand(text));
        return;
    }
    // The constant stays as it was and still serves when there is no context.
    number.expression.reset(parsed);
}

void readCondition(RecipeBook& book, Recipe* recipe, const std::string& text, std::unique_ptr<Expression>& condition,
                   const std::wstring& error) {
    // Unlike readNumber, this drops the earlier value first; after an empty or unparsable text the
    // condition is null, which conditionHolds treats as no condition.
    condition.reset();
    if (text.empty()) return;
    Expression* parsed = parseExpression(text.c_str(), 0);
    if (parsed == nullptr)
        book.addError(recipe, error + expand(text));
    else
        condition.reset(parsed);
}

// `value` is untouched when the result is false, so the caller's default survives.
bool parseSwitch(const std::string& text, bool& value) {
    if (text == "on" || text == "true") {
        value = true;
        return true;
    }
    if (text == "off" || text == "false") {
        value = false;
        return true;
    }
    return false;
}

bool conditionHolds(MixEngine& mix, Expression* condition, std::vector<MusicData*>& seeds) {
    // Tested before the context, so a spice without a condition also acts in a mix that has none.
    if (condition == nullptr) return true;
    if (!mix.context) return false;
    return testCondition(*mix.context, condition, seeds, true);
}

bool conditionHolds(ProfileMixEngine& mix, Expression* condition, std::vector<ProfileProvider*>& seeds) {
    if (condition == nullptr) return true;
    if (!mix.context) return false;
    return testCondition(*mix.context, condition, seeds, true);
}

const Song* seedSong(const MusicData* seed) {
    // The static_cast below checks nothing at run time, so the type test must come first.
    if (seed == nullptr || seed->getMusicDataType() != 2) return nullptr;
    return static_cast<const Song*>(seed);
}

Artist* seedMainArtist(const MusicData* seed) {
    const Song* song = seedSong(seed);
    return song != nullptr ? song->artist : nullptr;
}

Artist* seedArtist(const ProfileProvider* seed) {
    if (seed == nullptr || seed->getProfileType() != 1) return nullptr;
    return static_cast<Artist*>(seed->getProfileAssociation());
}

Artist* providerArtist(const ProfileProvider* item) {
    if (item == nullptr) return nullptr;
    if (item->getProfileType() == 1) return static_cast<Artist*>(item->getProfileAssociation());
    // An album may yield a null common artist, so callers have to test the result.
    if (item->getProfileType() == 2) return static_cast<Album*>(item->getProfileAssociation())->getCommonArtist();
    return nullptr;
}

std::string formatDouble(double value) {
    // Locale-independent, as the C locale prints it.
    char buffer[400];
    // The longest finite value needs 309 digits, a sign, a point and two decimals, 313 characters
    // in all, so the buffer suffices. to_chars writes no terminating zero, hence the string is
    // built from the end pointer; 2.5 becomes "2.50".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

std::string formatInt(int value) { return std::to_string(value); }
