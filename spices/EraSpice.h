#pragma once
// The "era" element: keeps a mix near the seeds' time, by the years of the
// songs or the active periods of their artists. "bend" and
// "contemporaries" pull matching candidates closer; "lock" admits only them.
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mixing/GenreFilter.h"
#include "mixing/ProfileProviderDistance.h"
#include "mixing/RecipeFilter.h"
#include "mixing/SongDistance.h"
#include "mixing/Spice.h"
#include "spices/SeedListModifier.h"
#include "spices/SpiceAttributes.h"

// Where song years come from: 0 the service year byte, 1 service then tag,
// 2 tag then service, 3 the tag.
int getSongYear(const Veltracore::Song* song, int mode);
// The artist's begin year from its data word, or 0.
int getArtistYear(const Veltracore::Artist* artist, int mode);
// The lowest and highest non-zero song year over the artist's songs.
void findLocalRange(const Veltracore::Artist* artist, int mode, int& low, int& high);
// The artist's active period: its begin and end years, filled from its
// songs where missing; an end before the begin becomes begin + 1.
void getArtistRange(const Veltracore::Artist* artist, int mode, int& begin, int& end);

class EraSpice;

// The era rule of one mix: collected seed years (kind 0) or seed artist
// periods (kind 1). Artists' periods are worked out once per mix.
class EraImpl : public Veltracore::SongDistance,
                public Veltracore::ProfileProviderDistance,
                public Veltracore::GenreFilter,
                public SpiceMetric {
public:
    EraImpl(const EraSpice* spice, double weight, int range) : spice(spice), weight(weight), range(range) {}
    ~EraImpl() override;

    bool initialize(int year);
    bool initialize(std::vector<Veltracore::MusicData*>& seeds, bool artistsOnly);
    bool initialize(std::vector<Veltracore::ProfileProvider*>& seeds, bool artistsOnly);

    double operator()(const Veltracore::Song* song) const override;
    std::string debug() const override { return "Era"; }
    double operator()(const Veltracore::ProfileProvider* item) const override;
    bool checkArtist(const Veltracore::Artist& artist) const override;
    bool checkAlbum(const Veltracore::Album& album) const override;
    bool checkSong(const Veltracore::Song& song) const override;
    bool isRelevant(const Veltracore::Artist* artist) const override;
    bool isRelevant(const Veltracore::Album* album) const override;
    bool isRelevant(const Veltracore::Song* song) const override;

    const EraSpice* spice;
    Veltracore::SongDistance* songDistance = nullptr;                // owned
    Veltracore::ProfileProviderDistance* profileDistance = nullptr;  // owned
    const Veltracore::GenreFilter* inner = nullptr;
    int kind = 0;  // 0 years, 1 ranges
    std::vector<int> years;
    std::vector<std::pair<int, int>> ranges;
    double weight;
    int range;

private:
    bool matchesYear(int year) const;
    bool matchesRange(const Veltracore::Artist* artist) const;
    std::pair<int, int> rangeOf(const Veltracore::Artist* artist) const;
    mutable std::unordered_map<const Veltracore::Artist*, std::pair<int, int>> rangeCache;
};

class EraSpice : public SeedListModifier, public RecipeFilter, public Spice {
public:
    enum Type { kLock = 0, kBend = 1, kContemporaries = 2 };

    EraSpice();
    ~EraSpice() override;

    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) override;
    bool connect(RecipeBook& book, Recipe* recipe) override;
    SpiceJar* getSpiceJar() const override;
    bool isLock() const override { return type == kLock; }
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
    NumberAttribute range;  // whole years
    int type = kContemporaries;
    int fixedYear = 0;
    int mode = 1;
    bool end = false;

private:
    template <class Mix, class Seeds>
    std::unique_ptr<EraImpl> makeRule(Mix& mix, Seeds& seeds, double w) const;
    template <class Mix, class Seeds, class Distance>
    Distance* modify(Mix& mix, Seeds& seeds, Distance* inner) const;
};

class EraJar : public SpiceJar {
public:
    std::string getName() const override { return "era"; }
    Spice* createSpice() const override { return new EraSpice(); }
    TinyContext* setupContext(TinyContext* context) const override;
};

SpiceJar* getEraSpice();
// An era spice that compares against the one year instead of the seeds.
Spice* createEraSpice(int year);
