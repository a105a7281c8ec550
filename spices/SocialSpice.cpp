/*
 * Favours the artists related to a mix's seeds, either as a yes/no filter (lock) or as a factor on
 * an existing distance (bend). SocialSpice reads its attributes once; for each mix it then tests
 * the condition and builds a SocialDistance from the seeds. That object's setupDirect must run
 * before its relevance checks, because fillDirect writes the `factors` map that those checks read.
 * The angle functions compare two relationship vectors directly and need no such setup.
 */
#include "spices/SocialSpice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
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
#include "spices/FilterChain.h"

using namespace Veltracore;

namespace {

// Just under pi/2, the angle of two vectors with nothing in common, so pairs that cannot be
// compared rank as unrelated.
constexpr long double kNoSocialAngle = 1.570795L;

// The one jar of this element: getSpiceJar and getSocialSpice both hand out its address, so
// callers must not delete it.
SocialJar socialJar;

// Null for a missing artist as well as for one without a vector. In a vector v, v[0] is the number
// of pairs; pair i has its id at v[1 + 2 * i] and its packed weights at v[2 + 2 * i].
const int* relationships(const Artist* artist) {
    if (artist == nullptr) return nullptr;
    return static_cast<const int*>(artist->getCustomField(kArtistRelationships));
}

// The largest value socialWeight can return under the same mask: 255 for each source bit set, so
// 510 for two sources and 1020 for all four.
int fullWeight(int mask) {
    int sources = 0;
    for (int bit = 1; bit <= 8; bit <<= 1)
        if ((mask & bit) != 0) ++sources;
    return 255 * sources;
}

// The sums of the comparison of two vectors; `found` when the vectors share
// an id or one names the other.
struct SocialSums {
    // Squared length of the first vector, squared length of the second, and squared distance
    // between them.
    long double a = 0, b = 0, d = 0;
    bool found = false;
};

// Walks both vectors in one merge pass, which works only while each is sorted by increasing id. An
// artist's implied full-weight link to itself enters the sums only when the other vector names
// that artist; otherwise it is left out. With a full weight of 255, if A's only entry is B at 100
// and B's vector is empty, a is 10000, b is 65025 and d is 155 * 155 = 24025.
SocialSums compareVectors(int idA, const int* vectorA, int idB, const int* vectorB, int mask) {
    SocialSums s;
    const long double full = fullWeight(mask);
    int i = 0, j = 0;
    const int na = vectorA[0], nb = vectorB[0];
    while (i < na || j < nb) {
        // The 0 only fills in for a vector that has run out; the branches below test the bounds
        // before they compare ids, so it is never matched as a real id.
        int ida = i < na ? vectorA[1 + 2 * i] : 0;
        int idb = j < nb ? vectorB[1 + 2 * j] : 0;
        if (j >= nb || (i < na && ida < idb)) {
            long double a = socialWeight(vectorA[2 + 2 * i], mask);
            if (a > 0) {
                s.a += a * a;
                // A names B itself, so this entry is set against B's implied full weight for
                // itself instead of against zero.
                if (ida == idB) {
                    s.found = true;
                    s.b += full * full;
                    s.d += (full - a) * (full - a);
                } else {
                    s.d += a * a;
                }
            }
            ++i;
        } else if (i >= na || idb < ida) {
            long double b = socialWeight(vectorB[2 + 2 * j], mask);
            if (b > 0) {
                s.b += b * b;
                if (idb == idA) {
                    s.found = true;
                    s.a += full * full;
                    s.d += (b - full) * (b - full);
                } else {
                    s.d += b * b;
                }
            }
            ++j;
        } else {
            // A shared id counts as found even if the mask reduces both weights to 0; callers
            // therefore also check that both lengths are positive.
            s.found = true;
            long double a = socialWeight(vectorA[2 + 2 * i], mask);
            long double b = socialWeight(vectorB[2 + 2 * j], mask);
            if (a > 0) s.a += a * a;
            if (b > 0) s.b += b * b;
            if (a > 0 || b > 0) s.d += (b - a) * (b - a);
            ++i;
            ++j;
        }
    }
    return s;
}

// Letters come in the fixed order A, C, P, W, which differs from the bit order, where W precedes
// P.
std::string maskLetters(int mask, bool lower) {
    std::string text;
    if (mask & kSourceA) text += lower ? 'a' : 'A';
    if (mask & kSourceC) text += lower ? 'c' : 'C';
    if (mask & kSourceP) text += lower ? 'p' : 'P';
    if (mask & kSourceW) text += lower ? 'w' : 'W';
    return text;
}

}  // namespace

// Adds the bytes of the sources chosen by the mask. For packed 0x0005000A, A is 10 and W is 5: a
// mask of A and W gives 15, a mask of C alone gives 0.
int socialWeight(int packed, int mask) {
    auto bits = static_cast<uint32_t>(packed);
    int weight = 0;
    if (mask & kSourceA) weight += bits & 0xff;
    if (mask & kSourceC) weight += (bits >> 8) & 0xff;
    if (mask & kSourceW) weight += (bits >> 16) & 0xff;
    if (mask & kSourceP) weight += (bits >> 24) & 0xff;
    return weight;
}

long double getSocialAngle(int idA, const int* vectorA, int idB, const int* vectorB, int mask) {
    if (vectorA == nullptr || vectorB == nullptr) return kNoSocialAngle;
    SocialSums s = compareVectors(idA, vectorA, idB, vectorB, mask);
    // Besides unrelated pairs, this stops a vector whose weights are all masked out, which would
    // make the division below divide by zero.
    if (!s.found || !(s.a * s.b > 0)) return kNoSocialAngle;
    // Law of cosines: a + b - d is twice the dot product. With A = {7: 100} and B = {7: 100, 9:
    // 100}, a is 10000, b is 20000 and d is 10000, so c is about 0.707 and the angle about 0.785,
    // or 45 degrees.
    long double c = (s.a + s.b - s.d) / (2 * std::sqrt(s.a * s.b));
    // Rounding can push c slightly past 1 or -1, where acos would return NaN.
    if (c > 1) c = 1;
    if (c < -1) c = -1;
    return std::acos(c);
}

// ---- ArtistIndex ----

ArtistIndex::ArtistIndex(Engine* engine) {
    // Without an engine the index stays empty and every look-up returns null.
    if (engine == nullptr) return;
    for (Artist* artist : engine->artists) {
        // Several artist objects may carry the same id, so each id keeps a list. Sub-artists are
        // taken one level deep.
        byID[artist->id].push_back(artist);
        for (Artist* sub : artist->specific) byID[sub->id].push_back(sub);
    }
}

// The returned list belongs to the index and must not be used after the index is gone.
const std::vector<Artist*>* ArtistIndex::find(int id) const {
    auto it = byID.find(id);
    return it == byID.end() ? nullptr : &it->second;
}

// ---- SocialDistance ----

bool SocialDistance::getMultiplier(const Artist* seed, const Artist* other, double& factor) {
    // Every false return leaves `factor` unchanged, so a caller must not read it then.
    const int* a = relationships(seed);
    const int* b = relationships(other);
    if (a == nullptr || b == nullptr) return false;
    SocialSums s = compareVectors(seed->id, a, other->id, b, mask);
    if (!s.found || !(s.a * s.b > 0)) return false;
    long double c = (s.a + s.b - s.d) / (2 * std::sqrt(s.a * s.b));
    if (c == 0) return false;
    factor = static_cast<double>(1 + c * (1 - multiplier));
    return true;
}

// Fills `factors` from the seeds and their vectors. With multiplier 0.4, a seed naming artist 8 at
// weight 40 and artist 9 at weight 0 under the mask gives 0.4 to the seed and to every object with
// id 8, and no entry to 9.
bool SocialDistance::fillDirect(Engine* engine) {
    // Seeds of "various artists" stand for nobody.
    std::erase_if(seedArtists, [](const Artist* a) { return a->id == kVariousArtistsID; });
    // With nobody left to relate to, the callers drop the rule or return the distance they were
    // given.
    if (seedArtists.empty()) return false;
    ArtistIndex index(engine);
    for (const Artist* seed : seedArtists) {
        // Set before the vector is looked up, so a seed without relationship data still counts as
        // related to itself.
        factors[seed] = multiplier;
        const int* vector = relationships(seed);
        if (vector == nullptr) continue;
        for (int i = 0; i < vector[0]; ++i) {
            if (socialWeight(vector[2 + 2 * i], mask) <= 0) continue;
            if (const auto* artists = index.find(vector[1 + 2 * i]))
                for (const Artist* artist : *artists) factors[artist] = multiplier;
        }
    }
    return true;
}

// Only song seeds contribute an artist; other seeds are skipped, and an artist shared by several
// songs is added once.
bool SocialDistance::setupDirect(MixEngine&, Engine* engine, std::vector<MusicData*>& seeds) {
    for (MusicData* seed : seeds) {
        Artist* artist = seedMainArtist(seed);
        if (artist != nullptr && std::find(seedArtists.begin(), seedArtists.end(), artist) == seedArtists.end())
            seedArtists.push_back(artist);
    }
    return fillDirect(engine);
}

// Album seeds count here too, through their common artist.
bool SocialDistance::setupDirect(ProfileMixEngine&, Engine* engine, std::vector<ProfileProvider*>& seeds) {
    for (ProfileProvider* seed : seeds)
        if (Artist* artist = providerArtist(seed)) seedArtists.push_back(artist);
    return fillDirect(engine);
}

// Being in the map is what matters, not the factor stored there. Keys are pointers, so another
// object with the same id matches only if fillDirect entered it as well.
bool SocialDistance::isRelevant(const Artist* artist) const { return artist != nullptr && factors.contains(artist); }
bool SocialDistance::isRelevant(const Album* album) const {
    return album != nullptr && isRelevant(album->getCommonArtist());
}
bool SocialDistance::isRelevant(const Song* song) const {
    return song != nullptr && isRelevant(static_cast<const Artist*>(song->artist));
}
// In a filter chain both this rule and the inner filter must accept; without an inner filter this
// rule decides alone.
bool SocialDistance::checkArtist(const Artist& artist) const {
    return isRelevant(&artist) && (inner == nullptr || inner->checkArtist(artist));
}
bool SocialDistance::checkAlbum(const Album& album) const {
    return isRelevant(&album) && (inner == nullptr || inner->checkAlbum(album));
}
bool SocialDistance::checkSong(const Song& song) const {
    return isRelevant(&song) && (inner == nullptr || inner->checkSong(song));
}

// ---- SocialSpice ----

SocialSpice::SocialSpice() { weight.constant = 2.5; }
// Defined here because the header only forward-declares Expression, and destroying the unique_ptr
// members needs the complete type.
SocialSpice::~SocialSpice() = default;

// Bad attributes are recorded in the book, but the result is still true and the affected settings
// keep usable values.
bool SocialSpice::initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) {
    readCondition(book, recipe, node->get("cond"), condition, L"Social condition is invalid: ");
    readNumber(book, recipe, node->get("weight"), weight, L"Social weight expression is invalid: ");
    readNumber(book, recipe, node->get("threshold"), threshold, L"Social threshold expression is invalid: ");
    std::string sourceText = node->get("source");
    if (!sourceText.empty()) {
        // A given source text replaces the default of all sources. Unknown letters are ignored, so
        // a text with no known letter leaves an empty mask, under which only the seeds themselves
        // are relevant.
        mask = 0;
        for (char c : sourceText) {
            if (c == 'A' || c == 'a') mask |= kSourceA;
            if (c == 'C' || c == 'c') mask |= kSourceC;
            if (c == 'P' || c == 'p') mask |= kSourceP;
            if (c == 'W' || c == 'w') mask |= kSourceW;
        }
    }
    std::string type = node->get("type");
    if (type == "lock")
        lock = true;
    else if (type == "bend")
        lock = false;
    else if (!type.empty())
        book.addError(recipe, L"Social type is invalid: " + expand(type));
    std::string coreText = node->get("core");
    core = coreText == "on" || coreText == "true";
    return true;
}

// The spice takes one role only: the recipe's core distance, or one of its modifiers.
bool SocialSpice::connect(RecipeBook&, Recipe* recipe) {
    if (core)
        recipe->setCoreDistance(this);
    else
        recipe->modifiers.push_back(this);
    return true;
}

SpiceJar* SocialSpice::getSpiceJar() const { return &socialJar; }

// The weight is shown only for a bend, since a lock does not use it. Defaults give "social lock
// source=ACPW"; a bend gives "social bend weight=2.50 source=ACPW".
std::string SocialSpice::describe() const {
    std::string text = "social";
    text += lock ? " lock" : " bend";
    if (!lock && weight.constant != 0) text += " weight=" + formatDouble(weight.constant);
    if (threshold.constant != 0) text += " threshold=" + formatDouble(threshold.constant);
    return text + " source=" + maskLetters(mask, false);
}

void SocialSpice::appendData(const MusicData* item, OrxDataTag* record) const {
    const Song* song = seedSong(item);
    if (song == nullptr || record == nullptr) return;
    if (const int* vector = relationships(song->artist)) record->setArtistRelationshipData(copyArtistProfile(vector));
}

// Adds a JSON member with a leading comma, so the text must follow an earlier member of an open
// object. Nothing is written when no entry has weight under the mask. Artist 42 with A 10 and W 5
// gives ,"social:acpw":[{"artist":42,"wt":15,"code":"aw"}].
void SocialSpice::appendStats(StringConcatenator& out, const Artist* artist) const {
    const int* vector = relationships(artist);
    if (vector == nullptr) return;
    std::string text;
    for (int i = 0; i < vector[0]; ++i) {
        int packed = vector[2 + 2 * i];
        int weight = socialWeight(packed, mask);
        if (weight == 0) continue;
        // Empty text marks the first entry kept, which opens the array; later ones only need a
        // separator.
        text += text.empty() ? ",\"social:" + maskLetters(mask, true) + "\":[" : ",";
        std::string code;
        // The code lists every source with a nonzero byte, even one outside the mask, whereas "wt"
        // sums masked sources only.
        auto bits = static_cast<uint32_t>(packed);
        if (bits & 0xff) code += 'a';
        if (bits & 0xff00) code += 'c';
        if (bits & 0xff0000) code += 'w';
        if (bits & 0xff000000) code += 'p';
        text += "{\"artist\":" + formatInt(vector[1 + 2 * i]) + ",\"wt\":" + formatInt(weight) + ",\"code\":\"" + code +
                "\"}";
    }
    if (!text.empty()) out.append(text + "]");
}

void SocialSpice::appendStats(StringConcatenator& out, const Album* album) const {
    if (album != nullptr) appendStats(out, static_cast<const Artist*>(album->getCommonArtist()));
}

void SocialSpice::appendStats(StringConcatenator& out, const Song* song) const {
    if (song != nullptr) appendStats(out, static_cast<const Artist*>(song->artist));
}

// Builds the rule used for filters and metrics, or null when the condition fails or no seed artist
// remains.
template <class Mix, class Seeds>
std::unique_ptr<SocialDistance> SocialSpice::makeRule(Mix& mix, Engine* engine, Seeds& seeds) const {
    if (!conditionHolds(mix, condition.get(), seeds)) return nullptr;
    // The cast chooses between the two constructors, as a bare nullptr would be ambiguous. The
    // relevance checks ignore the size of the factor, so 0.5 does not affect them.
    auto rule = std::make_unique<SocialDistance>(static_cast<SongDistance*>(nullptr), 0.5, mask);
    if (!rule->setupDirect(mix, engine, seeds)) return nullptr;
    return rule;
}

// The caller receives the only pointer to the new rule, or null when there is none.
SpiceMetric* SocialSpice::createSpiceMetric(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds) const {
    return makeRule(mix, engine, seeds).release();
}
SpiceMetric* SocialSpice::createSpiceMetric(ProfileMixEngine& mix, Engine* engine,
                                            std::vector<ProfileProvider*>& seeds) const {
    return makeRule(mix, engine, seeds).release();
}

GenreFilter* SocialSpice::applyFilters(GenreFilter* given, MixEngine& mix, Engine* engine, MixType,
                                       std::vector<MusicData*>& seeds, std::vector<GenreFilter*>& created) {
    return chainFilter(makeRule(mix, engine, seeds), given, created);
}
GenreFilter* SocialSpice::applyFilters(GenreFilter* given, ProfileMixEngine& mix, Engine* engine, MixType,
                                       std::vector<ProfileProvider*>& seeds, std::vector<GenreFilter*>& created) {
    return chainFilter(makeRule(mix, engine, seeds), given, created);
}

namespace {
// The second argument serves only to select the overload by its type; its value is unused.
SongDistance* asDistance(SocialDistance* d, SongDistance*) { return d; }
ProfileProviderDistance* asDistance(SocialDistance* d, ProfileProviderDistance*) { return d; }
}  // namespace

// Wraps `inner` so that related artists get a factor of 1 / weight, for example 0.4 for the
// default 2.5. Whenever the spice does not apply, the same `inner` pointer goes back unwrapped.
template <class Mix, class Seeds, class Distance>
Distance* SocialSpice::modify(Mix& mix, Engine* engine, Seeds& seeds, Distance* inner) const {
    if (inner == nullptr) return nullptr;  // a missing distance passes on, never wrapped
    if (!conditionHolds(mix, condition.get(), seeds)) return inner;
    double w = weight.value(mix.context.get());
    // A weight of 0 switches the bend off and also keeps the reciprocal below from dividing by
    // zero.
    if (w == 0) return inner;
    auto distance = std::make_unique<SocialDistance>(inner, 1.0 / w, mask);
    if (!distance->setupDirect(mix, engine, seeds)) {
        // The wrapper is destroyed on return, so it must let go of `inner` first, because the
        // caller gets that pointer back.
        distance->releaseWrapped();
        return inner;
    }
    return asDistance(distance.release(), inner);
}

SongDistance* SocialSpice::modifyDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds,
                                          SongDistance* inner) const {
    return modify(mix, engine, seeds, inner);
}
ProfileProviderDistance* SocialSpice::modifyDistance(ProfileMixEngine& mix, Engine* engine,
                                                     std::vector<ProfileProvider*>& seeds,
                                                     ProfileProviderDistance* inner) const {
    return modify(mix, engine, seeds, inner);
}

// These are the six attributes that initialize reads; a new one has to be added in both places.
TinyContext* SocialJar::setupContext(TinyContext* context) const {
    for (const char* name : {"cond", "core", "source", "threshold", "type", "weight"}) context->addAttr(name);
    return context;
}

SpiceJar* getSocialSpice() { return &socialJar; }
