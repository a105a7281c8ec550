#pragma once
// The "jitter" ranking: multiplies every candidate's distance by a random
// factor between a low and a high bound, drawn anew at each evaluation, so
// that mixes are less predictable. It wraps a nested ranking (the recipe's
// default acoustic ranking when the element names none) and, as a modifier,
// any distance handed to it. A condition can switch it off for a mix.
#include <memory>

#include "mixing/Distances.h"
#include "mixing/Spice.h"
#include "spices/SpiceReading.h"

class Expression;

// The wrapped distance times a random factor: uniform between low and high,
// or (exponential) clustered near 1 within half their difference.
class JitterDistance : public Veltracore::ModifierDistance {
public:
    JitterDistance(Veltracore::SongDistance* core, double low, double high, bool exponential);
    JitterDistance(Veltracore::ProfileProviderDistance* core, double low, double high, bool exponential);
    double operator()(const Veltracore::Song* song) const override;
    double operator()(const Veltracore::ProfileProvider* item) const override;
    std::string debug() const override { return "JitterDistance"; }
    double factor() const;

    bool exponential;
    double low;
    double high;
};

class JitterSpice : public DistanceSpice, public DistanceModifier {
public:
    JitterSpice();
    ~JitterSpice() override;

    // Reads "exp", "cond", "low", "high" and the nested ranking; errors go to
    // the book and the spice always initialises.
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) override;

    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed, Veltracore::BySongs* definition) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::BySongs* definition) override;
    Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        Veltracore::ProfileProvider* seed) override;
    Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        std::vector<Veltracore::ProfileProvider*>& seeds) override;

    // A null distance passes on unchanged: there is nothing to wrap.
    Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed,
                                             Veltracore::SongDistance* inner) const override;
    Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::SongDistance* inner) const override;
    Veltracore::ProfileProviderDistance* modifyDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        Veltracore::ProfileProvider* seed,
                                                        Veltracore::ProfileProviderDistance* inner) const override;
    Veltracore::ProfileProviderDistance* modifyDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        std::vector<Veltracore::ProfileProvider*>& seeds,
                                                        Veltracore::ProfileProviderDistance* inner) const override;

    NestedRanking nested;
    double low = 0.9;
    double high = 1.1;
    std::unique_ptr<Expression> condition;
    std::unique_ptr<Expression> lowExpression;
    std::unique_ptr<Expression> highExpression;
    bool exponential = false;
    // Kept with the spice; the draw follows the on/off flag alone.
    std::unique_ptr<Expression> expExpression;

private:
    // False when the condition switches the jitter off for the mix; else the
    // bounds of this mix.
    bool bounds(ExpressionContext* context, double& lo, double& hi) const;
};
