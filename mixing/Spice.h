#pragma once
// The ingredients of a recipe. Each spice element of a recipe becomes one
// Spice; the role bases say what it does in a mix: prepare it (setup), rank
// the candidates (distance), add collector rules (collector) or bend the
// ranking (modifier). A class taking several roles holds one Spice subobject
// (virtual base), so callers keep a Spice* and reach the roles through it.
// Everything here runs on the thread that builds the mix.
#include <string>
#include <vector>

#include "mixing/MixTypes.h"

class DJContext;
class Recipe;
class RecipeBook;
class SpiceJar;
class SpiceMetric;
class StringConcatenator;
class TinyContext;
class TinyNode;

namespace Veltracore {
class MixEngine;
class ProfileMixEngine;
class ProfileCollector;
class Album;
class Artist;
class BySongs;
class Engine;
class MusicData;
class OrxDataTag;
class ProfileProvider;
class ProfileProviderDistance;
class Song;
class SongCollector;
class SongDistance;
}  // namespace Veltracore

class DistanceSpice;

class Spice {
public:
    Spice() = default;
    Spice(const Spice&) = delete;
    Spice& operator=(const Spice&) = delete;
    virtual ~Spice();

    // Reads the element; false means the element is unusable.
    virtual bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* node);
    // Puts the spice into the recipe's role lists; the base registers nothing.
    virtual bool connect(RecipeBook& book, Recipe* recipe);
    virtual DistanceSpice* getDistance();
    virtual SpiceJar* getSpiceJar() const;
    // The name under which the spice's metric is reported.
    virtual std::string describe() const;
    // A lock is a condition that a song must meet.
    virtual bool isLock() const;
    virtual void appendData(const Veltracore::MusicData* item, Veltracore::OrxDataTag* record) const;
    // A new metric that the caller deletes, or null.
    virtual SpiceMetric* createSpiceMetric(Veltracore::ProfileMixEngine& mixEngine, Veltracore::Engine* engine,
                                           std::vector<Veltracore::ProfileProvider*>& seeds) const;
    virtual SpiceMetric* createSpiceMetric(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine,
                                           std::vector<Veltracore::MusicData*>& seeds) const;
    virtual void appendStats(StringConcatenator& out, const Veltracore::Artist* artist) const;
    virtual void appendStats(StringConcatenator& out, const Veltracore::Album* album) const;
    virtual void appendStats(StringConcatenator& out, const Veltracore::Song* song) const;
    virtual void updateContext(DJContext* context, std::vector<Veltracore::MusicData*>& seeds) const;
    virtual void updateContext(DJContext* context, std::vector<Veltracore::ProfileProvider*>& seeds) const;
};

class SetupSpice : public virtual Spice {
public:
    // Appends the spice to the recipe's setup spices.
    bool connect(RecipeBook& book, Recipe* recipe) override;
    virtual bool applySetupSpices(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine, MixType type,
                                  std::vector<Veltracore::MusicData*>& seeds) = 0;
    virtual bool applySetupSpices(Veltracore::ProfileMixEngine& mixEngine, Veltracore::Engine* engine, MixType type,
                                  std::vector<Veltracore::ProfileProvider*>& seeds) = 0;
};

class DistanceSpice : public virtual Spice {
public:
    DistanceSpice* getDistance() override;
    // Becomes the recipe's ranking, or reports "Multiple rankings not
    // allowed." when the recipe has one already.
    bool connect(RecipeBook& book, Recipe* recipe) override;
    // Each gives a new distance that the caller owns, or null.
    virtual Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine,
                                                     Veltracore::MusicData* seed, Veltracore::BySongs* definition);
    virtual Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine,
                                                     std::vector<Veltracore::MusicData*>& seeds,
                                                     Veltracore::BySongs* definition);
    virtual Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mixEngine,
                                                                Veltracore::Engine* engine,
                                                                Veltracore::ProfileProvider* seed);
    virtual Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mixEngine,
                                                                Veltracore::Engine* engine,
                                                                std::vector<Veltracore::ProfileProvider*>& seeds);
    // Whether a multi-seed mix may be made as pooled per-seed sub-mixes.
    virtual bool canAggregate();
};

class CollectorSpice : public virtual Spice {
public:
    // Appends the spice to the recipe's collector spices.
    bool connect(RecipeBook& book, Recipe* recipe) override;
    // Rules added to the collector are owned by the collector.
    virtual bool applySpices(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine,
                             Veltracore::SongCollector& collector, MixType type, MixLevel level,
                             std::vector<Veltracore::MusicData*>& seeds);
    virtual bool applySpices(Veltracore::ProfileMixEngine& mixEngine, Veltracore::Engine* engine,
                             Veltracore::ProfileCollector& collector, MixType type, MixLevel level,
                             std::vector<Veltracore::ProfileProvider*>& seeds);
};

// A mix-in, not a Spice: spices become modifiers by pushing this subobject
// onto the recipe's modifier list in their own connect. A modifier returns
// the distance that replaces `inner`: a wrapper that owns it, or `inner`.
class DistanceModifier {
public:
    virtual ~DistanceModifier();
    virtual Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine,
                                                     Veltracore::MusicData* seed,
                                                     Veltracore::SongDistance* inner) const = 0;
    virtual Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine,
                                                     std::vector<Veltracore::MusicData*>& seeds,
                                                     Veltracore::SongDistance* inner) const = 0;
    virtual Veltracore::ProfileProviderDistance* modifyDistance(Veltracore::ProfileMixEngine& mixEngine,
                                                                Veltracore::Engine* engine,
                                                                Veltracore::ProfileProvider* seed,
                                                                Veltracore::ProfileProviderDistance* inner) const;
    virtual Veltracore::ProfileProviderDistance* modifyDistance(Veltracore::ProfileMixEngine& mixEngine,
                                                                Veltracore::Engine* engine,
                                                                std::vector<Veltracore::ProfileProvider*>& seeds,
                                                                Veltracore::ProfileProviderDistance* inner) const;
};

// What a spice finds relevant in the library, for the DJ metrics.
class SpiceMetric {
public:
    virtual ~SpiceMetric() = 0;
    virtual bool isRelevant(const Veltracore::Artist* artist) const = 0;
    virtual bool isRelevant(const Veltracore::Album* album) const = 0;
    virtual bool isRelevant(const Veltracore::Song* song) const = 0;

    int getRelevantSongCount(Veltracore::Engine* engine) const;
    int getRelevantAlbumCount(Veltracore::Engine* engine) const;
    int getRelevantArtistCount(Veltracore::Engine* engine) const;
};

// The factory of one named family of spices, registered in the spice rack.
class SpiceJar {
public:
    virtual ~SpiceJar() = 0;
    // The element name of the family, for example "genre".
    virtual std::string getName() const = 0;
    // A new spice of the family; the caller owns it.
    virtual Spice* createSpice() const = 0;
    // Declares the element's attributes and children, on the shared context
    // given (then returned) or on a new context returned for the caller to
    // own; null leaves the element undeclared.
    virtual TinyContext* setupContext(TinyContext* spiceContext) const = 0;
};

// True when the text is only decimal digits (and, unless integersOnly, '.'
// characters) with at least one digit.
bool isConstant(std::string text, bool integersOnly);
// The value of a text that isConstant(text, true) accepts, saturating at cap
// so that a long text cannot overflow.
int wholeNumber(const std::string& text, int cap);
