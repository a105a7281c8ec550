#pragma once
// The song mix engine as recipes see it: the libraries, the DJ in use and
// the expression context that `use` makes, in which spices evaluate their
// conditions and the recipe stores its parameters. Scoring and collecting
// build on this class.
#include <memory>
#include <vector>

#include "expr/ExpressionContext.h"

class Recipe;

namespace Veltracore {

class DJ;
class Engine;
class EngineListener;
class MusicData;

class MixEngine {
public:
    MixEngine();
    ~MixEngine();
    MixEngine(const MixEngine&) = delete;
    MixEngine& operator=(const MixEngine&) = delete;

    // Appends a library; the first library's listener becomes the engine's.
    void add(Engine* engine);
    // Takes the DJ and makes a new context over the first library (or none),
    // with no current song and the recipe's inputs as parameters.
    void use(DJ* dj, Recipe* recipe);
    // Copy the seeds into the context; nothing without a context.
    void setSeed(std::vector<MusicData*>& seeds);
    void setSeed(MusicData* seed);

    DJ* dj = nullptr;
    std::vector<Engine*> libraries;
    std::unique_ptr<ExpressionContext> context;
    EngineListener* listener = nullptr;
    void* listenerContext = nullptr;
};

}  // namespace Veltracore
