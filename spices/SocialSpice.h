#pragma once
// The "social" element: bends a mix towards the seed artists and the
// artists they are related to in their relationship vectors (custom field
// of the artist: count, then (artist server id, packed source weights)
// pairs in increasing id order; one weight byte per source, bits 0-7 A,
// 8-15 C, 16-23 W, 24-31 P).
#include <memory>
#include <string>
#include <unordered_map>

#include "mixing/GenreFilter.h"
#include "mixing/RecipeFilter.h"
#include "mixing/Spice.h"
#include "spices/SeedListModifier.h"
#include "spices/ArtistComparisonDistance.h"
#include "spices/SpiceAttributes.h"

// Source mask bits.
enum SocialSource : int { kSourceA = 1, kSourceC = 2, kSourceW = 4, kSourceP = 8, kAllSources = 15 };

// The weight of packed source bytes under a mask (0 to 1020).
int socialWeight(int packed, int mask);
// The angle between two artists' relationship vectors, each artist counting
// as related to itself with the full weight of the mask; 1.570795 when it
// cannot be formed.
long double getSocialAngle(int idA, const int* vectorA, int idB, const int* vectorB, int mask);

// Artists of a library by server id, sub-artists included: built once per
// mix so that look-ups do not scan the artist list.
class ArtistIndex {
public:
    explicit ArtistIndex(Veltracore::Engine* engine);
    // Null when no artist has the id.
    const std::vector<Veltracore::Artist*>* find(int id) const;

private:
    std::unordered_map<int, std::vector<Veltracore::Artist*>> byID;
};

class SocialDistance : public ArtistComparisonDistance, public Veltracore::GenreFilter, public SpiceMetric {
public:
    SocialDistance(Veltracore::SongDistance* wrapped, double multiplier, int mask)
        : ArtistComparisonDistance(wrapped), multiplier(multiplier), mask(mask) {}
    SocialDistance(Veltracore::ProfileProviderDistance* wrapped, double multiplier, int mask)
        : ArtistComparisonDistance(wrapped), multiplier(multiplier), mask(mask) {}

    std::string debug() const override { return "SocialDistance"; }
    using ArtistComparisonDistance::operator();
    // Maps the seed artists and every artist they name (under the mask) to
    // the multiplier; true when a seed artist was found.
    bool setupDirect(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                     std::vector<Veltracore::MusicData*>& seeds);
    bool setupDirect(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                     std::vector<Veltracore::ProfileProvider*>& seeds);
    bool getMultiplier(const Veltracore::Artist* seed, const Veltracore::Artist* other, double& factor) override;

    bool checkArtist(const Veltracore::Artist& artist) const override;
    bool checkAlbum(const Veltracore::Album& album) const override;
    bool checkSong(const Veltracore::Song& song) const override;
    bool isRelevant(const Veltracore::Artist* artist) const override;
    bool isRelevant(const Veltracore::Album* album) const override;
    bool isRelevant(const Veltracore::Song* song) const override;

    double multiplier;
    int mask;
    const Veltracore::GenreFilter* inner = nullptr;

private:
    bool fillDirect(Veltracore::Engine* engine);
};

class SocialSpice : public SeedListModifier, public RecipeFilter, public DistanceSpice {
public:
    SocialSpice();
    ~SocialSpice() override;

    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) override;
    bool connect(RecipeBook& book, Recipe* recipe) override;
    SpiceJar* getSpiceJar() const override;
    bool isLock() const override { return lock; }
    std::string describe() const override;
    void appendData(const Veltracore::MusicData* item, Veltracore::OrxDataTag* record) const override;
    void appendStats(StringConcatenator& out, const Veltracore::Artist* artist) const override;
    void appendStats(StringConcatenator& out, const Veltracore::Album* album) const override;
    void appendStats(StringConcatenator& out, const Veltracore::Song* song) const override;
    SpiceMetric* createSpiceMetric(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                   std::vector<Veltracore::MusicData*>& seeds) const override;
    SpiceMetric* createSpiceMetric(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                   std::vector<Veltracore::ProfileProvider*>& seeds) const override;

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
    NumberAttribute weight;
    NumberAttribute threshold;
    int mask = kAllSources;
    bool core = false;
    bool lock = true;

private:
    template <class Mix, class Seeds, class Distance>
    Distance* modify(Mix& mix, Veltracore::Engine* engine, Seeds& seeds, Distance* inner) const;
    template <class Mix, class Seeds>
    std::unique_ptr<SocialDistance> makeRule(Mix& mix, Veltracore::Engine* engine, Seeds& seeds) const;
};

class SocialJar : public SpiceJar {
public:
    std::string getName() const override { return "social"; }
    Spice* createSpice() const override { return static_cast<DistanceSpice*>(new SocialSpice()); }
    TinyContext* setupContext(TinyContext* context) const override;
};

SpiceJar* getSocialSpice();
