#pragma once
// The "genre" element: keeps a mix within the seeds' genres, by the songs'
// core genre bits (common and broad association) or by the artists' genre
// profiles (narrow). It bends the ranking (default), filters ("lock") or
// takes the ranking slot ("core", supplying no distance of its own).
#include <memory>

#include "mixing/GenreFilter.h"
#include "mixing/ProfileProviderDistance.h"
#include "mixing/RecipeFilter.h"
#include "mixing/SongDistance.h"
#include "mixing/Spice.h"
#include "spices/SeedListModifier.h"
#include "spices/SpiceAttributes.h"

// The song's own core genre bits, else its genre record's cached value.
int getCoreGenres(const Veltracore::Song* song);

// Core genre rule of one mix: a candidate matches when it shares a wanted
// bit and has none of the excluded ones. Matching distances are divided by
// the weight; as a filter it admits only matches.
class CoreGenreImpl : public Veltracore::SongDistance,
                      public Veltracore::ProfileProviderDistance,
                      public Veltracore::GenreFilter,
                      public SpiceMetric {
public:
    CoreGenreImpl(int wanted, double weight);
    ~CoreGenreImpl() override;
    // From song seeds (their core bits) or artist seeds; usable when the
    // wanted bits are not 0.
    static std::unique_ptr<CoreGenreImpl> fromSeeds(std::vector<Veltracore::MusicData*>& seeds, double weight);
    static std::unique_ptr<CoreGenreImpl> fromSeeds(std::vector<Veltracore::ProfileProvider*>& seeds, double weight);

    bool matches(int bits) const { return (bits & wanted) != 0 && (bits & excluded) == 0; }

    double operator()(const Veltracore::Song* song) const override;
    std::string debug() const override { return "CoreGenreImpl"; }
    double operator()(const Veltracore::ProfileProvider* item) const override;
    bool checkArtist(const Veltracore::Artist& artist) const override;
    bool checkAlbum(const Veltracore::Album& album) const override;
    bool checkSong(const Veltracore::Song& song) const override;
    bool isRelevant(const Veltracore::Artist* artist) const override;
    bool isRelevant(const Veltracore::Album* album) const override;
    bool isRelevant(const Veltracore::Song* song) const override;

    int wanted = 0;
    int excluded = 0;
    Veltracore::SongDistance* songDistance = nullptr;                // owned
    Veltracore::ProfileProviderDistance* profileDistance = nullptr;  // owned
    const Veltracore::GenreFilter* inner = nullptr;
    double weight;
};

// The lock filter over artist genre profiles: admits the songs of artists
// whose profile lies within the threshold of some reference profile.
class ArtistGenreFilter : public Veltracore::GenreFilter {
public:
    ArtistGenreFilter(const Veltracore::GenreFilter* inner, double threshold) : inner(inner), threshold(threshold) {}
    bool checkAlbum(const Veltracore::Album& album) const override;
    bool checkArtist(const Veltracore::Artist& artist) const override;
    bool checkSong(const Veltracore::Song& song) const override;
    bool matches(const Veltracore::Artist* artist) const;

    const Veltracore::GenreFilter* inner;
    std::vector<const short*> references;  // not owned
    double threshold;
};

class GenreSpice : public SeedListModifier, public RecipeFilter, public DistanceSpice {
public:
    enum Association { kNarrow = 0, kCommon = 1, kBroad = 2 };

    GenreSpice();
    ~GenreSpice() override;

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

    int association = kNarrow;
    int source = 0;
    std::unique_ptr<Expression> condition;
    NumberAttribute weight;
    NumberAttribute threshold;
    bool lock = false;
    bool core = false;
    std::unique_ptr<short[]> fixedProfile;

private:
    template <class Mix, class Seeds, class Distance>
    Distance* modify(Mix& mix, Veltracore::Engine* engine, Seeds& seeds, Distance* inner) const;
    template <class Mix, class Seeds>
    Veltracore::GenreFilter* filter(Veltracore::GenreFilter* given, Mix& mix, Seeds& seeds,
                                    std::vector<Veltracore::GenreFilter*>& created) const;
};

class GenreJar : public SpiceJar {
public:
    std::string getName() const override { return "genre"; }
    Spice* createSpice() const override { return new GenreSpice(); }
    TinyContext* setupContext(TinyContext* context) const override;
};

SpiceJar* getGenreSpice();
// A lock spice that filters against the profile (taken over) instead of
// the seeds; the caller owns the spice.
Spice* createGenreSpice(short* profile);
