#pragma once
// The "acoustic" ranking: orders candidates by the acoustic distance of their
// analysis values to the seeds, optionally with a style-profile term. It is
// also every recipe's default ranking, whose style and version follow the
// recipe parameters "@style" and "@version".
//   style   weight of the style-profile term, 0 to 200; 0 or less: none
//   version 1 the squared profile distance, otherwise the profile angle
//   group   the seeds' aggregate profile instead of each seed's own
#include <memory>
#include <vector>

#include "mixing/Spice.h"

class Expression;
class ExpressionContext;

namespace Veltracore {
class Profile;
}

class AcousticDistance : public DistanceSpice {
public:
    AcousticDistance();
    ~AcousticDistance() override;

    // Reads "group", "version" and "style"; errors go to the book, and the
    // spice always initialises.
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) override;
    bool canAggregate() override { return true; }

    // The distances to the seeds, new and owned by the caller. A mix
    // definition (remix) adds its seeds, positives, negatives and exclusions.
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::BySongs* definition) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed, Veltracore::BySongs* definition) override;
    Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        Veltracore::ProfileProvider* item) override;
    using DistanceSpice::createDistance;

    // The style, recomputed from its expression (when set) in the mix
    // engine's context with no current song.
    int getStyle(Veltracore::MixEngine& mix);
    // The version likewise; true unless the version is 1.
    bool getUseAngle(Veltracore::MixEngine& mix);
    // Takes the profile (null allowed), deleting the one held.
    void setProfile(Veltracore::Profile* profile);
    // Only with a style above 0: the seeds' aggregate profile (at least 2
    // analysed seeds), or none.
    void setProfile(Veltracore::Engine* engine, std::vector<Veltracore::MusicData*>& seeds);

    int style = 20;
    std::unique_ptr<Expression> styleExpression;
    std::unique_ptr<Veltracore::Profile> groupProfile;
    bool group = false;
    int version = 2;
    std::unique_ptr<Expression> versionExpression;
};

// A parameter reference: the value of the recipe parameter of that name.
Expression* recipeParameter(const char* name);

// The ranking of a recipe that names none: style from "@style", version
// from "@version". The caller owns it.
AcousticDistance* createDefaultDistance();
