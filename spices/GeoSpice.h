#pragma once
// The "geo" element: keeps a mix near the seeds' geography by the angle
// between the artists' geographic profiles (weights over countries). It
// bends the ranking (default), filters ("lock") or takes the ranking slot
// ("core", supplying no distance of its own).
#include <memory>

#include "mixing/GenreFilter.h"
#include "mixing/ProfileProviderDistance.h"
#include "mixing/RecipeFilter.h"
#include "mixing/SongDistance.h"
#include "mixing/Spice.h"
#include "spices/SeedListModifier.h"
#include "spices/SpiceAttributes.h"

// The country name of a code of a geographic profile, or null outside the
// table (0 to 178).
const char* countryName(int code);

// The lock filter and metric: artists whose geographic profile lies within
// the threshold of a reference profile, and their songs. Albums never match.
class GeoFilter : public Veltracore::GenreFilter, public SpiceMetric {
public:
    explicit GeoFilter(double threshold) : threshold(threshold) {}
    bool checkAlbum(const Veltracore::Album& album) const override;
    bool checkArtist(const Veltracore::Artist& artist) const override;
    bool checkSong(const Veltracore::Song& song) const override;
    bool isRelevant(const Veltracore::Artist* artist) const override;
    bool isRelevant(const Veltracore::Album* album) const override;
    bool isRelevant(const Veltracore::Song* song) const override;

    std::vector<const short*> references;  // not owned
    const Veltracore::GenreFilter* inner = nullptr;
    double threshold;
};

class GeoSpice : public SeedListModifier, public DistanceSpice, public RecipeFilter {
public:
    GeoSpice();
    ~GeoSpice() override;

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
    bool lock = false;
    bool core = false;
    std::unique_ptr<short[]> fixedProfile;

private:
    template <class Mix, class Seeds, class Distance>
    Distance* modify(Mix& mix, Veltracore::Engine* engine, Seeds& seeds, Distance* inner) const;
    // The filter over the fixed profile or the seeds' profiles, or null
    // when the condition fails or no reference profile is found.
    template <class Mix, class Seeds>
    std::unique_ptr<GeoFilter> makeFilter(Mix& mix, Seeds& seeds) const;
};

class GeoJar : public SpiceJar {
public:
    std::string getName() const override { return "geo"; }
    Spice* createSpice() const override { return static_cast<DistanceSpice*>(new GeoSpice()); }
    TinyContext* setupContext(TinyContext* context) const override;
};

SpiceJar* getGeoSpice();
// A lock spice that filters against the profile (taken over) instead of
// the seeds; the caller owns the spice.
Spice* createGeoSpice(short* profile);
