/*
 * Turns a built-in name into a freshly allocated spice through exact, case-sensitive comparisons;
 * nothing here keeps the pointer.
 */
#include "spices/RankingSpices.h"

#include "spices/ComboSpice.h"
#include "spices/JitterSpice.h"
#include "spices/RelatedRankings.h"
#include "spices/SimpleRankings.h"
#include "spices/WeightedSpice.h"

Spice* makeRankingSpice(const std::string& name, Recipe* recipe) {
    if (name == "associations") return new AssociationSpice();
    if (name == "combo") return new ComboSpice();
    if (name == "fingerprint") return new FingerprintDistance();
    if (name == "fixed") return new FixedSpice();
    if (name == "jitter") return new JitterSpice();
    if (name == "lyrics") return new LyricSpice();
    if (name == "lyricstyle") return new LyricStyleSpice();
    // Both spellings give the same spice, the only one here that is handed the recipe when it is
    // built.
    if (name == "modifier" || name == "modifiers") return new WeightedSpice(recipe);
    if (name == "related") return new RelatedArtistDistance();
    return nullptr;
}
