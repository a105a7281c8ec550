/*
 * Turns the settings of a genre element into the rule one mix runs with, measured either by core
 * genre bits or by the angle between artist genre profiles. For each mix the spice tests its
 * condition, gathers bits or profiles from the seeds and builds a fresh rule, so nothing of a mix
 * stays in the spice. That rule wraps the mix's distance or stands in front of its filter. When
 * the condition fails or the seeds yield nothing, the given distance or filter comes back
 * unchanged. The profile filter borrows its profiles, so it must not outlive their owners.
 */
#include "spices/GenreSpice.h"

#include <cstdio>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/OrxDataTag.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "foundation/angles.h"
#include "foundation/textutil.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/ArtistComparisonDistance.h"
#include "spices/FilterChain.h"
#include "spices/ProfileSpiceRole.h"

using namespace Veltracore;

namespace {

constexpr int kExclusiveGenres = 0x348000;  // Comedy, Spoken Word, Christian, Children
// Two bits that count as one genre, as do the two of kRnBSoul; the CoreGenreImpl constructor
// widens a request for either to both.
constexpr int kRapHipHop = 0x20080;
constexpr int kRnBSoul = 0x10100;
constexpr double kDefaultThreshold = 1.2217294444444442;  // 70 degrees

GenreJar genreJar;

}  // namespace

int getCoreGenres(const Song* song) {
    // The song's own bits win outright and are not merged with the genre record's. With neither,
    // the result is 0, which no rule matches because a shared bit is needed.
    if (song->coreGenres != 0) return song->coreGenres;
    return song->genre != nullptr ? song->genre->coreGenre : 0;
}

// ---- CoreGenreImpl ----

CoreGenreImpl::CoreGenreImpl(int bits, double weight) : weight(weight) {
    // An exclusive genre is shut out unless the seeds have it. Seeds of 0x80 exclude all of
    // 0x348000, so a song with 0x8080 is refused although it shares 0x80; seeds of 0x8080 exclude
    // only 0x340000 and admit it.
    excluded = ~bits & kExclusiveGenres;
    // One bit of a pair asks for both: 0x80 becomes 0x20080, so a song marked only 0x20000 matches
    // too.
    if ((bits & kRapHipHop) != 0) bits |= kRapHipHop;
    if ((bits & kRnBSoul) != 0) bits |= kRnBSoul;
    wanted = bits;
}

// The wrapped distance goes with the rule. The inner filter is left alone, since filters belong to
// the mix through its created list.
CoreGenreImpl::~CoreGenreImpl() {
    delete songDistance;
    delete profileDistance;
}

// Seeds are pooled with OR, so a candidate needs a genre of some seed, not of all: 0x80 and 0x100
// give 0x180 before widening. Seeds without a song are passed over. No bits means no rule, as one
// that wants nothing would match nothing.
std::unique_ptr<CoreGenreImpl> CoreGenreImpl::fromSeeds(std::vector<MusicData*>& seeds, double weight) {
    int bits = 0;
    for (MusicData* seed : seeds)
        if (const Song* song = seedSong(seed)) bits |= getCoreGenres(song);
    if (bits == 0) return nullptr;
    return std::make_unique<CoreGenreImpl>(bits, weight);
}

std::unique_ptr<CoreGenreImpl> CoreGenreImpl::fromSeeds(std::vector<ProfileProvider*>& seeds, double weight) {
    int bits = 0;
    for (ProfileProvider* seed : seeds)
        if (const Artist* artist = seedArtist(seed)) bits |= artist->coreGenres;
    if (bits == 0) return nullptr;
    return std::make_unique<CoreGenreImpl>(bits, weight);
}

// Division pulls a match closer: at weight 2.5 a distance of 1.0 becomes 0.4, while a weight
// between 0 and 1 pushes it away. Others keep their distance. The weight must not be 0 here, which
// modify sees to before it builds the rule.
double CoreGenreImpl::operator()(const Song* song) const {
    double d = songDistance != nullptr ? (*songDistance)(song) : 0.0;
    return isRelevant(song) ? d / weight : d;
}

double CoreGenreImpl::operator()(const ProfileProvider* item) const {
    double d = profileDistance != nullptr ? (*profileDistance)(item) : 0.0;
    const Artist* artist = seedArtist(item);
    return artist != nullptr && isRelevant(artist) ? d / weight : d;
}

// Passing takes this rule and then the rest of the chain, whereas isRelevant asks this rule alone.
bool CoreGenreImpl::checkArtist(const Artist& artist) const {
    return isRelevant(&artist) && (inner == nullptr || inner->checkArtist(artist));
}
// There is no test for albums here, so none is admitted, whatever the inner filter would say.
bool CoreGenreImpl::checkAlbum(const Album&) const { return false; }
bool CoreGenreImpl::checkSong(const Song& song) const {
    return isRelevant(&song) && (inner == nullptr || inner->checkSong(song));
}
bool CoreGenreImpl::isRelevant(const Artist* artist) const { return artist != nullptr && matches(artist->coreGenres); }
bool CoreGenreImpl::isRelevant(const Album*) const { return false; }
bool CoreGenreImpl::isRelevant(const Song* song) const { return song != nullptr && matches(getCoreGenres(song)); }

// ---- ArtistGenreFilter ----

bool ArtistGenreFilter::matches(const Artist* artist) const {
    const short* own = artistProfile(artist, kArtistGenreProfile);
    if (own == nullptr) return false;
    // One close reference is enough and the comparison is strict: at 70 degrees, references 80 and
    // 65 degrees away admit the artist through the second, while one at exactly 70 would not.
    for (const short* reference : references)
        if (calculateAngleBetweenProfiles(reference, own) < threshold) return true;
    return false;
}
bool ArtistGenreFilter::checkAlbum(const Album&) const { return false; }
bool ArtistGenreFilter::checkArtist(const Artist& artist) const {
    return matches(&artist) && (inner == nullptr || inner->checkArtist(artist));
}
bool ArtistGenreFilter::checkSong(const Song& song) const {
    return matches(song.artist) && (inner == nullptr || inner->checkSong(song));
}

// ---- GenreSpice ----

GenreSpice::GenreSpice() {
    // A spice from createGenreSpice runs with these values, because it is never passed through
    // initialize there.
    weight.constant = 2.5;
    threshold.constant = kDefaultThreshold;
}
GenreSpice::~GenreSpice() = default;

// An unknown assoc or source is reported to the book and leaves the setting as it was. The result
// is true even then, so the caller has to look at the book's errors.
bool GenreSpice::initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) {
    readCondition(book, recipe, node->get("cond"), condition, L"Genre condition is invalid: ");
    readNumber(book, recipe, node->get("weight"), weight, L"Genre weight expression is invalid: ");
    readNumber(book, recipe, node->get("threshold"), threshold, L"Genre threshold expression is invalid: ");
    lock = node->get("type") == "lock";
    std::string coreText = node->get("core");
    core = coreText == "on" || coreText == "true";
    std::string assoc = node->get("assoc");
    // As an assoc value "lock" is another word for narrow; the lock flag itself comes from type
    // alone.
    if (assoc == "narrow" || assoc == "lock")
        association = kNarrow;
    else if (assoc == "common")
        association = kCommon;
    else if (assoc == "broad")
        association = kBroad;
    else if (!assoc.empty())
        book.addError(recipe, L"Genre assoc is invalid: " + expand(assoc));
    std::string sourceText = node->get("source");
    if (sourceText == "zqv" || sourceText == "pelorind")
        source = 0;
    else if (sourceText == "wiki" || sourceText == "wikipedia")
        source = 1;
    else if (!sourceText.empty())
        book.addError(recipe, L"Genre source is invalid: " + expand(sourceText));
    return true;
}

bool GenreSpice::connect(RecipeBook&, Recipe* recipe) {
    connectByRole(recipe, *this);
    return true;
}

SpiceJar* GenreSpice::getSpiceJar() const { return &genreJar; }

std::string GenreSpice::describe() const {
    std::string text = "genre";
    describeRole(text, *this);
    switch (association) {
        case kNarrow:
            text += " association=narrow";
            break;
        case kCommon:
            text += " association=common";
            break;
        case kBroad:
            text += " association=broad";
            break;
        default:
            text += " association=undefined";
    }
    return text;
}

void GenreSpice::appendData(const MusicData* item, OrxDataTag* record) const {
    const Song* song = seedSong(item);
    if (song == nullptr || record == nullptr) return;
    // Common and broad take the same path here, in the stats, in the distance and in the filter.
    // Only narrow uses profiles.
    if (association != kNarrow) {
        int bits = getCoreGenres(song);
        if (bits != 0) record->setSongGenre(bits);
    } else if (const short* profile = artistProfile(song->artist, kArtistGenreProfile)) {
        record->setArtistGenreProfile(copyShortProfile(profile));
    }
}

namespace {

std::string coreBitsMember(int bits) {
    // The text needs 20 characters and a terminator, as a 32-bit value fills at most eight hex
    // digits. 0x20080 gives ,"core":"0x00020080", whose leading comma means it has to follow
    // another member.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, ",\"core\":\"0x%08x\"", static_cast<unsigned>(bits));
    return buffer;
}

void appendGenreProfile(StringConcatenator& out, const short* profile) {
    if (profile == nullptr) return;
    std::string text = ",\"genres\":[";
    // The first short counts the pairs and the pairs follow as code, weight: {2, 5, 70, 9, 30} is
    // code 5 with 70 and code 9 with 30.
    for (int i = 0; i < profile[0]; ++i) {
        if (i > 0) text += ",";
        text += "{\"code\":" + formatInt(profile[1 + 2 * i]) + ",\"wt\":" + formatInt(profile[2 + 2 * i]) + "}";
    }
    out.append(text + "]");
}

}  // namespace

void GenreSpice::appendStats(StringConcatenator& out, const Artist* artist) const {
    if (artist == nullptr) return;
    if (association != kNarrow)
        out.append(coreBitsMember(artist->coreGenres));
    else
        appendGenreProfile(out, artistProfile(artist, kArtistGenreProfile));
}

void GenreSpice::appendStats(StringConcatenator& out, const Album*) const {
    if (association != kNarrow) out.append(coreBitsMember(0));
}

void GenreSpice::appendStats(StringConcatenator& out, const Song* song) const {
    if (song == nullptr) return;
    if (association != kNarrow)
        out.append(coreBitsMember(getCoreGenres(song)));
    else
        appendGenreProfile(out, artistProfile(song->artist, kArtistGenreProfile));
}

SpiceMetric* GenreSpice::createSpiceMetric(MixEngine& mix, Engine*, std::vector<MusicData*>& seeds) const {
    if (!conditionHolds(mix, condition.get(), seeds)) return nullptr;
    // The metric goes by core bits even under narrow association. No distance is wrapped, so
    // relevance depends on the bits and not on the weight. The caller takes ownership, or gets
    // null when the seeds have no bits.
    return CoreGenreImpl::fromSeeds(seeds, weight.constant).release();
}

SpiceMetric* GenreSpice::createSpiceMetric(ProfileMixEngine& mix, Engine*, std::vector<ProfileProvider*>& seeds) const {
    if (!conditionHolds(mix, condition.get(), seeds)) return nullptr;
    return CoreGenreImpl::fromSeeds(seeds, weight.constant).release();
}

namespace {
void setWrapped(CoreGenreImpl& rule, SongDistance* inner) { rule.songDistance = inner; }
void setWrapped(CoreGenreImpl& rule, ProfileProviderDistance* inner) { rule.profileDistance = inner; }
// The second argument is there only for its type, which picks the overload and so the base class
// the rule is handed out as. Its value is ignored.
SongDistance* asDistance(CoreGenreImpl* rule, SongDistance*) { return rule; }
ProfileProviderDistance* asDistance(CoreGenreImpl* rule, ProfileProviderDistance*) { return rule; }
SongDistance* asDistance(ArtistComparisonDistance* d, SongDistance*) { return d; }
ProfileProviderDistance* asDistance(ArtistComparisonDistance* d, ProfileProviderDistance*) { return d; }
}  // namespace

// On success the result has taken over inner; on every other path inner itself is returned and
// still belongs to the caller.
template <class Mix, class Seeds, class Distance>
Distance* GenreSpice::modify(Mix& mix, Engine* engine, Seeds& seeds, Distance* inner) const {
    if (inner == nullptr) return nullptr;  // a missing distance passes on, never wrapped
    if (!conditionHolds(mix, condition.get(), seeds)) return inner;
    double w = weight.value(mix.context.get());
    if (w == 0) return inner;
    if (association != kNarrow) {
        auto rule = CoreGenreImpl::fromSeeds(seeds, w);
        if (!rule) return inner;
        setWrapped(*rule, inner);
        return asDistance(rule.release(), inner);
    }
    double t = threshold.value(mix.context.get());
    // The profile distance takes the reciprocal of the weight, so 2.5 goes in as 0.4. The zero
    // check above keeps this division valid.
    auto distance = std::make_unique<ArtistGenreDistance>(inner, 1.0 / w, t);
    bool ok = fixedProfile ? distance->setupOverride(engine, fixedProfile.get()) : distance->setup(mix, engine, seeds);
    if (!ok) {
        // Leaving this block destroys the unused distance, so it has to let go of inner first,
        // which is about to be returned.
        distance->releaseWrapped();
        return inner;
    }
    return asDistance(distance.release(), inner);
}

SongDistance* GenreSpice::modifyDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds,
                                         SongDistance* inner) const {
    return modify(mix, engine, seeds, inner);
}
ProfileProviderDistance* GenreSpice::modifyDistance(ProfileMixEngine& mix, Engine* engine,
                                                    std::vector<ProfileProvider*>& seeds,
                                                    ProfileProviderDistance* inner) const {
    return modify(mix, engine, seeds, inner);
}

namespace {
void addReferences(ArtistGenreFilter& f, std::vector<MusicData*>& seeds) {
    for (MusicData* seed : seeds)
        if (const short* p = artistProfile(seedMainArtist(seed), kArtistGenreProfile)) f.references.push_back(p);
}
void addReferences(ArtistGenreFilter& f, std::vector<ProfileProvider*>& seeds) {
    for (ProfileProvider* seed : seeds)
        if (const short* p = artistProfile(seedArtist(seed), kArtistGenreProfile)) f.references.push_back(p);
}
}  // namespace

template <class Mix, class Seeds>
GenreFilter* GenreSpice::filter(GenreFilter* given, Mix& mix, Seeds& seeds, std::vector<GenreFilter*>& created) const {
    if (!conditionHolds(mix, condition.get(), seeds)) return given;
    if (association != kNarrow) {
        // As a filter the rule only answers yes or no, so the weight of 1.0 has no effect.
        return chainFilter(CoreGenreImpl::fromSeeds(seeds, 1.0), given, created);
    }
    auto made = std::make_unique<ArtistGenreFilter>(given, threshold.value(mix.context.get()));
    if (fixedProfile)
        made->references.push_back(fixedProfile.get());
    else
        addReferences(*made, seeds);
    // A filter without references would refuse every artist, so the given one stands instead.
    if (made->references.empty()) return given;
    // Listed before release, so the filter still has an owner if push_back throws.
    created.push_back(made.get());
    return made.release();
}

GenreFilter* GenreSpice::applyFilters(GenreFilter* given, MixEngine& mix, Engine*, MixType,
                                      std::vector<MusicData*>& seeds, std::vector<GenreFilter*>& created) {
    return filter(given, mix, seeds, created);
}
GenreFilter* GenreSpice::applyFilters(GenreFilter* given, ProfileMixEngine& mix, Engine*, MixType,
                                      std::vector<ProfileProvider*>& seeds, std::vector<GenreFilter*>& created) {
    return filter(given, mix, seeds, created);
}

TinyContext* GenreJar::setupContext(TinyContext* context) const {
    // These are the names initialize reads; a new attribute has to be added in both places.
    for (const char* name : {"assoc", "cond", "core", "threshold", "weight", "type", "source"}) context->addAttr(name);
    return context;
}

SpiceJar* getGenreSpice() { return &genreJar; }

Spice* createGenreSpice(short* profile) {
    auto* spice = new GenreSpice();
    // The profile must come from new short[], since it is freed with delete[]. A null one makes
    // the spice fall back to the seeds.
    spice->fixedProfile.reset(profile);
    spice->lock = true;
    return static_cast<DistanceSpice*>(spice);
}
