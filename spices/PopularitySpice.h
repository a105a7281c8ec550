#pragma once
// The "popularity" element: shapes a mix by the reach of its songs against
// cut-off levels drawn from the whole library. "fringe" and "hits" admit
// only the less popular or the popular songs, "offbeat" and "mainstream"
// pull them closer, "mixed" asks the collector for a share of popular songs.
#include <memory>

#include "mixing/GenreFilter.h"
#include "mixing/ProfileProviderDistance.h"
#include "mixing/RecipeFilter.h"
#include "mixing/SongDistance.h"
#include "mixing/Spice.h"
#include "spices/Constraint.h"
#include "spices/SeedListModifier.h"
#include "spices/SpiceAttributes.h"

class PopularitySpice;

// The reach level at or above which `fraction` of the counted items lie:
// the highest level where the items at or above it reach count * fraction
// (cut as expression values are cut, see truncateToInt32); 255 for a target
// of 0 or below, -1 when never reached.
int popularityCutOff(int count, const int histogram[256], double fraction);

// The popularity rule of one mix.
class PopularityImpl : public Veltracore::SongDistance,
                       public Constraint,
                       public Veltracore::GenreFilter,
                       public SpiceMetric,
                       public Veltracore::ProfileProviderDistance {
public:
    explicit PopularityImpl(const PopularitySpice* spice) : Constraint(0.4, 0.6, 0), spice(spice) {}
    ~PopularityImpl() override;

    // Works out the cut-offs over the library; false when the rule does
    // not apply (a modifier type with weight 0).
    bool initialize(ExpressionContext* context, Veltracore::Engine* engine, bool songEngine);

    // Whether the item lies on the side that the spice's type favours.
    bool matches(const Veltracore::Song* song) const;
    bool matches(const Veltracore::ProfileProvider* item) const;
    // The collector rule of "mixed" keeps the share of matching songs.
    bool matches(ExpressionContext*, const Veltracore::Song* song) const override { return matches(song); }
    bool matches(ExpressionContext*, const Veltracore::ProfileProvider* item) const override { return matches(item); }
    bool isPreFilter() const override { return false; }
    RecipeFilter* createFilter() const override { return nullptr; }

    double operator()(const Veltracore::Song* song) const override;
    std::string debug() const override { return "Popularity"; }
    double operator()(const Veltracore::ProfileProvider* item) const override;
    bool checkArtist(const Veltracore::Artist& artist) const override;
    bool checkAlbum(const Veltracore::Album& album) const override;
    bool checkSong(const Veltracore::Song& song) const override;
    bool isRelevant(const Veltracore::Artist* artist) const override;
    bool isRelevant(const Veltracore::Album* album) const override;
    bool isRelevant(const Veltracore::Song* song) const override;

    const PopularitySpice* spice;
    Veltracore::SongDistance* songDistance = nullptr;                // owned
    Veltracore::ProfileProviderDistance* profileDistance = nullptr;  // owned
    const Veltracore::GenreFilter* inner = nullptr;
    int firstCutOff = 0;
    int secondCutOff = 0;
    double threshold = 0.0;
    double weight = 0.0;

private:
    bool popularSide() const;
    bool onSide(int value, int cutOff) const { return popularSide() ? value >= cutOff : value < cutOff; }
};

class PopularitySpice : public SeedListModifier, public CollectorSpice, public RecipeFilter {
public:
    enum Type { kFringe = 0, kOffbeat = 1, kMixed = 2, kMainstream = 3, kHits = 4 };

    PopularitySpice();
    ~PopularitySpice() override;

    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) override;
    bool connect(RecipeBook& book, Recipe* recipe) override;
    SpiceJar* getSpiceJar() const override;
    bool isLock() const override { return type == kFringe || type == kHits; }
    std::string describe() const override;
    void appendData(const Veltracore::MusicData* item, Veltracore::OrxDataTag* record) const override;
    void appendStats(StringConcatenator& out, const Veltracore::Artist* artist) const override;
    void appendStats(StringConcatenator& out, const Veltracore::Album* album) const override;
    void appendStats(StringConcatenator& out, const Veltracore::Song* song) const override;
    bool applySpices(Veltracore::MixEngine& mix, Veltracore::Engine* engine, Veltracore::SongCollector& collector,
                     MixType type, MixLevel level, std::vector<Veltracore::MusicData*>& seeds) override;
    bool applySpices(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                     Veltracore::ProfileCollector& collector, MixType type, MixLevel level,
                     std::vector<Veltracore::ProfileProvider*>& seeds) override;
    SpiceMetric* createSpiceMetric(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                   std::vector<Veltracore::MusicData*>& seeds) const override;
    SpiceMetric* createSpiceMetric(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                   std::vector<Veltracore::ProfileProvider*>& seeds) const override;

    // A new rule for the mix, or null when it does not apply.
    std::unique_ptr<PopularityImpl> createImpl(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                               std::vector<Veltracore::MusicData*>& seeds) const;
    std::unique_ptr<PopularityImpl> createImpl(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                               std::vector<Veltracore::ProfileProvider*>& seeds) const;

    using SeedListModifier::modifyDistance;
    Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::SongDistance* inner) const override;
    Veltracore::ProfileProviderDistance* modifyDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        std::vector<Veltracore::ProfileProvider*>& seeds,
                                                        Veltracore::ProfileProviderDistance* inner) const override;

    Veltracore::GenreFilter* applyFilters(Veltracore::GenreFilter* filter, Veltracore::MixEngine& mix,
                                          Veltracore::Engine* engine, MixType type,
                                          std::vector<Veltracore::MusicData*>& seeds,
                                          std::vector<Veltracore::GenreFilter*>& created) override;
    Veltracore::GenreFilter* applyFilters(Veltracore::GenreFilter* filter, Veltracore::ProfileMixEngine& mix,
                                          Veltracore::Engine* engine, MixType type,
                                          std::vector<Veltracore::ProfileProvider*>& seeds,
                                          std::vector<Veltracore::GenreFilter*>& created) override;

    std::unique_ptr<Expression> condition;
    NumberAttribute threshold;
    NumberAttribute weight;
    int type = kHits;
    bool absolute = true;
};

class PopularityJar : public SpiceJar {
public:
    std::string getName() const override { return "popularity"; }
    Spice* createSpice() const override { return static_cast<CollectorSpice*>(new PopularitySpice()); }
    TinyContext* setupContext(TinyContext* context) const override;
};

SpiceJar* getPopularitySpice();
// A popularity spice with its defaults; the caller owns it.
Spice* createPopularitySpice();
