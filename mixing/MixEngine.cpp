#include "mixing/MixEngine.h"

#include "engine/Engine.h"
#include "mixing/ProfileMixEngine.h"

namespace Veltracore {

namespace {

Engine* firstLibrary(const std::vector<Engine*>& libraries) { return libraries.empty() ? nullptr : libraries.front(); }

}  // namespace

MixEngine::MixEngine() = default;
MixEngine::~MixEngine() = default;

void MixEngine::add(Engine* engine) {
    libraries.push_back(engine);
    if (listener == nullptr && engine != nullptr) listener = engine->listener;
}

void MixEngine::use(DJ* newDJ, Recipe* recipe) {
    dj = newDJ;
    context = std::make_unique<ExpressionContext>(firstLibrary(libraries), nullptr, recipe);
}

void MixEngine::setSeed(std::vector<MusicData*>& seeds) {
    if (context) context->seeds = seeds;
}

void MixEngine::setSeed(MusicData* seed) {
    if (context) context->seeds.assign(1, seed);
}

ProfileMixEngine::ProfileMixEngine() = default;
ProfileMixEngine::~ProfileMixEngine() = default;

void ProfileMixEngine::add(Engine* engine) {
    libraries.push_back(engine);
    if (listener == nullptr && engine != nullptr) listener = engine->listener;
}

void ProfileMixEngine::use(DJ* newDJ, Recipe* recipe) {
    dj = newDJ;
    context = std::make_unique<ExpressionContext>(firstLibrary(libraries), nullptr, recipe);
}

}  // namespace Veltracore
