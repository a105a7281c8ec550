/*
 * Copies a recipe's check boxes and sliders into an expression context as numeric parameters,
 * through a hook that registerRecipeParams installs.
 */
#include "mixing/InputControls.h"

#include <mutex>

#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "mixing/Recipe.h"

MyControl::~MyControl() = default;

namespace {

void storeControls(Recipe* recipe, ExpressionContext& ctx) {
    for (MyControl* control : recipe->controls) {
        // The type number decides the cast, so it must match the control's class; other numbers
        // set no parameter.
        switch (control->getType()) {
            case 1:
                ctx.setParam(control->param,
                             new NumberExpression(static_cast<CheckboxControl*>(control)->value ? 1.0 : 0.0));
                break;
            case 2:
                ctx.setParam(control->param, new NumberExpression(static_cast<SliderControl*>(control)->value));
                break;
            default:
                break;
        }
    }
}

}  // namespace

void registerRecipeParams() {
    static std::once_flag once;
    std::call_once(once, [] { recipeParams = storeControls; });
}
