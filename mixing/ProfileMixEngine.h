#pragma once
// The mix engine of artist, album and playlist mixes as recipes see it: the
// libraries, the DJ in use and the expression context made by `use`.
#include <memory>
#include <vector>

#include "expr/ExpressionContext.h"

class Recipe;

namespace Veltracore {

class DJ;
class Engine;
class EngineListener;

class ProfileMixEngine {
public:
    ProfileMixEngine();
    ~ProfileMixEngine();
    ProfileMixEngine(const ProfileMixEngine&) = delete;
    ProfileMixEngine& operator=(const ProfileMixEngine&) = delete;

    void add(Engine* engine);
    // As MixEngine::use.
    void use(DJ* dj, Recipe* recipe);

    DJ* dj = nullptr;
    std::vector<Engine*> libraries;
    std::unique_ptr<ExpressionContext> context;
    EngineListener* listener = nullptr;
    void* listenerContext = nullptr;
};

}  // namespace Veltracore
