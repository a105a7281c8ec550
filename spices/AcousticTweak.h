#pragma once
// The "tweak" modifier: favours songs that go beyond the seeds on one
// acoustic attribute. With "more" on, songs above the weakest seed's value
// have their distance divided by the weight; with it off, songs below the
// strongest seed's value. The attribute is an analysis value (0 to 34), the
// mood energy (99) or bass, energy and loudness together (100). Made by the
// jar registered in the spice rack under "tweak".
#include <memory>
#include <string>

#include "mixing/Spice.h"
#include "spices/SeedListModifier.h"

class Expression;

namespace Veltracore {
class Profile;
}

class AcousticTweak : public SeedListModifier, public Spice {
public:
    static constexpr int kBass = 11;
    static constexpr int kTempo = 4;
    static constexpr int kEnergy = 99;
    static constexpr int kMultiEnergy = 100;

    AcousticTweak();
    ~AcousticTweak() override;

    // Reads "cond", "index", "weight" and "more". Refused only for a numeric
    // index that names neither an analysis value nor a special attribute.
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) override;
    // Appends the tweak to the recipe's modifiers.
    bool connect(RecipeBook& book, Recipe* recipe) override;
    SpiceJar* getSpiceJar() const override;

    // A null distance passes on unchanged: there is nothing to wrap.
    using SeedListModifier::modifyDistance;
    Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::SongDistance* inner) const override;
    Veltracore::ProfileProviderDistance* modifyDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        std::vector<Veltracore::ProfileProvider*>& seeds,
                                                        Veltracore::ProfileProviderDistance* inner) const override;

    SpiceMetric* createSpiceMetric(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                   std::vector<Veltracore::MusicData*>& seeds) const override;
    SpiceMetric* createSpiceMetric(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                   std::vector<Veltracore::ProfileProvider*>& seeds) const override;
    std::string describe() const override;
    void appendStats(StringConcatenator& out, const Veltracore::Artist* artist) const override;
    void appendStats(StringConcatenator& out, const Veltracore::Album* album) const override;
    void appendStats(StringConcatenator& out, const Veltracore::Song* song) const override;

    int index = 0;
    double weight = 2.5;
    bool more = true;
    std::unique_ptr<Expression> condition;
    std::unique_ptr<Expression> weightExpression;

private:
    void appendProfileStats(StringConcatenator& out, const Veltracore::Profile* profile) const;
};

class TweakJar : public SpiceJar {
public:
    std::string getName() const override { return "tweak"; }
    Spice* createSpice() const override { return new AcousticTweak(); }
    // Declares "cond", "index", "more" and "weight" on the shared context.
    TinyContext* setupContext(TinyContext* spiceContext) const override;
};

extern TweakJar tweakJar;
SpiceJar* getTweakSpice();
