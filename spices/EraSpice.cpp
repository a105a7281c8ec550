/*
 * Favours or admits music whose years lie near those of the seeds, or near one fixed year.
 * EraSpice reads the settings and, for each mix, has makeRule build an EraImpl that holds either
 * seed years or seed artist periods. That rule then serves as a distance that divides by a weight,
 * as a filter that passes relevant items, or as a metric. Years come from bytes packed in the
 * service data or from local song tags, in the order the mode sets, and 0 means unknown
 * throughout. A rule points back to its spice for mode and end, so the spice must live longer.
 */
#include "spices/EraSpice.h"

#include <cstdint>
#include <cstdlib>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/OrxDataTag.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "foundation/textutil.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/FilterChain.h"

using namespace Veltracore;

namespace {

EraJar eraJar;

// The index of a word is stored as the type, so the order here has to agree with the type
// constants such as kLock and kContemporaries.
const char* const kTypeWords[] = {"lock", "bend", "contemporaries"};
// The index is the mode that getSongYear switches on; reordering these words would change which
// source wins.
const char* const kModeWords[] = {"orx", "orx-local", "local-orx", "local"};

// A year byte (year - 1900) as a year; 0 and 255 mean none.
int byteYear(int byte) { return byte == 0 || byte == 255 ? 0 : byte + 1900; }
// The year sits in the top byte: 0x55000000 holds 85, which reads as 1985. The unsigned cast keeps
// a set high bit from being treated as a sign.
int serviceYear(const Song* song) { return byteYear((static_cast<uint32_t>(song->songData) >> 24) & 0xff); }
int beginYear(const Artist* artist) { return byteYear((static_cast<uint32_t>(artist->artistData) >> 24) & 0xff); }
// The end year is the byte just below the begin year.
int endYear(const Artist* artist) { return byteYear((static_cast<uint32_t>(artist->artistData) >> 16) & 0xff); }

}  // namespace

int getSongYear(const Song* song, int mode) {
    switch (mode) {
        case 0:
            return serviceYear(song);
        case 1: {
            int year = serviceYear(song);
            return year != 0 ? year : song->year;
        }
        case 2:
            return song->year != 0 ? song->year : serviceYear(song);
        case 3:
            return song->year;
        default:
            return 0;
    }
}

int getArtistYear(const Artist* artist, int) { return artist != nullptr ? beginYear(artist) : 0; }

// Gives the earliest and latest known year among the artist's songs, or 0 and 0 when none has a
// year. Songs without one are skipped so that they cannot drag the low end to 0.
void findLocalRange(const Artist* artist, int mode, int& low, int& high) {
    low = high = 0;
    std::vector<Song*> songs;
    artist->addSongs(songs, nullptr, nullptr);
    bool first = true;
    for (const Song* song : songs) {
        int y = getSongYear(song, mode);
        if (y == 0) continue;
        if (first) {
            low = high = y;
            first = false;
        } else if (y < low) {
            low = y;
        } else if (y > high) {
            high = y;
        }
    }
}

void getArtistRange(const Artist* artist, int mode, int& begin, int& end) {
    begin = beginYear(artist);
    end = endYear(artist);
    // A known begin with no end becomes a one-year period, so 1980 and 0 give 1980 to 1980 without
    // looking at the songs.
    if (end == 0) end = begin;
    // Local songs fill in just what is still missing. If neither source knows the beginning, begin
    // stays 0, which callers read as no period.
    if (begin == 0 || end == 0) {
        int low = 0, high = 0;
        findLocalRange(artist, mode, low, high);
        if (begin == 0) begin = low;
        if (end == 0) end = high;
    }
    // Mixed sources can contradict each other: a service end of 1990 with a local begin of 1995
    // becomes 1995 to 1996.
    if (end < begin) end = begin + 1;
}

// ---- EraImpl ----

EraImpl::~EraImpl() {
    // The rule owns the distance it wraps, so deleting the outermost rule also frees the distance
    // below it.
    delete songDistance;
    delete profileDistance;
}

// With a fixed year the seeds play no part, and this form cannot fail.
bool EraImpl::initialize(int year) {
    kind = 0;
    years = {year};
    ranges.clear();
    return true;
}

// Prefers the years of the seed songs and falls back to artist periods when no song has one, or at
// once when artistsOnly is set. The kind chosen here tells isRelevant which list to compare
// against. False means the seeds offer no year at all, and the rule is unusable.
bool EraImpl::initialize(std::vector<MusicData*>& seeds, bool artistsOnly) {
    years.clear();
    ranges.clear();
    if (!artistsOnly) {
        for (MusicData* seed : seeds)
            if (const Song* song = seedSong(seed)) {
                int y = getSongYear(song, spice->mode);
                if (y > 0) years.push_back(y);
            }
        if (!years.empty()) {
            kind = 0;
            return true;
        }
    }
    for (MusicData* seed : seeds)
        if (const Artist* artist = seedMainArtist(seed)) {
            auto period = rangeOf(artist);
            if (period.first > 0) ranges.push_back(period);
        }
    kind = 1;
    return !ranges.empty();
}

bool EraImpl::initialize(std::vector<ProfileProvider*>& seeds, bool artistsOnly) {
    years.clear();
    ranges.clear();
    if (!artistsOnly) {
        for (ProfileProvider* seed : seeds)
            if (const Artist* artist = seedArtist(seed)) {
                // For profile items the artist's begin year stands in for a song year.
                int y = beginYear(artist);
                if (y > 0) years.push_back(y);
            }
        if (!years.empty()) {
            kind = 0;
            return true;
        }
    }
    for (ProfileProvider* seed : seeds)
        if (const Artist* artist = seedArtist(seed)) {
            auto period = rangeOf(artist);
            if (period.first > 0) ranges.push_back(period);
        }
    kind = 1;
    return !ranges.empty();
}

std::pair<int, int> EraImpl::rangeOf(const Artist* artist) const {
    // Working out a period may list all the artist's songs, so it is kept for the life of the
    // rule. Unknown periods are cached too, which avoids repeating a fruitless search.
    auto it = rangeCache.find(artist);
    if (it != rangeCache.end()) return it->second;
    std::pair<int, int> period;
    getArtistRange(artist, spice->mode, period.first, period.second);
    rangeCache.emplace(artist, period);
    return period;
}

bool EraImpl::matchesYear(int year) const {
    if (year == 0) return false;
    // The range is inclusive on both sides: a seed of 1985 with range 5 accepts 1980 to 1990. One
    // near seed is enough.
    for (int seedYear : years)
        if (std::abs(year - seedYear) <= range) return true;
    return false;
}

bool EraImpl::matchesRange(const Artist* artist) const {
    if (artist == nullptr) return false;
    auto [b, e] = rangeOf(artist);
    if (b == 0) return false;
    // Any 32-bit range widens a period without overflow in 64 bits.
    const int64_t wide = range;
    for (auto [seedBegin, seedEnd] : ranges) {
        // With end set, the periods need to overlap after widening: 1990 to 1995 with range 5
        // reaches a seed period of 1980 to 1985, since 1985 <= 1985 and 2000 >= 1980. Without it
        // the begin years alone are compared, and 1990 against 1980 fails.
        if (spice->end ? (b - wide <= seedEnd && e + wide >= seedBegin) : std::abs(b - seedBegin) <= range) return true;
    }
    return false;
}

bool EraImpl::isRelevant(const Song* song) const {
    if (song == nullptr) return false;
    // Candidates are measured in the same terms as the seeds, song year against years or artist
    // period against periods. A song with no known year is not relevant under kind 0, even if its
    // artist's period is known.
    return kind == 0 ? matchesYear(getSongYear(song, spice->mode)) : matchesRange(song->artist);
}
bool EraImpl::isRelevant(const Artist* artist) const {
    if (artist == nullptr) return false;
    return kind == 0 ? matchesYear(beginYear(artist)) : matchesRange(artist);
}
bool EraImpl::isRelevant(const Album*) const { return false; }

double EraImpl::operator()(const Song* song) const {
    double d = songDistance != nullptr ? (*songDistance)(song) : 0.0;
    // Relevant songs are drawn closer: a distance of 10 with weight 2.5 becomes 4. A weight
    // between 0 and 1 has the opposite effect, and others keep their distance.
    return isRelevant(song) ? d / weight : d;
}
double EraImpl::operator()(const ProfileProvider* item) const {
    double d = profileDistance != nullptr ? (*profileDistance)(item) : 0.0;
    const Artist* artist = seedArtist(item);
    return artist != nullptr && isRelevant(artist) ? d / weight : d;
}
bool EraImpl::checkArtist(const Artist& artist) const {
    // The era test runs first, so the inner filter is spared items that are out of period. Without
    // an inner filter the era alone decides.
    return isRelevant(&artist) && (inner == nullptr || inner->checkArtist(artist));
}
bool EraImpl::checkAlbum(const Album&) const { return false; }
bool EraImpl::checkSong(const Song& song) const {
    return isRelevant(&song) && (inner == nullptr || inner->checkSong(song));
}

// ---- EraSpice ----

EraSpice::EraSpice() {
    // Defaults that hold when the recipe gives no weight or range.
    weight.constant = 2.5;
    range.constant = 5;
}
EraSpice::~EraSpice() = default;

// An unknown word is reported to the book and leaves the earlier setting in place; the spice still
// initializes, so one bad attribute does not discard it.
bool EraSpice::initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) {
    readCondition(book, recipe, node->get("cond"), condition, L"Era condition is invalid: ");
    std::string typeText = node->get("type");
    if (!typeText.empty()) {
        int found = -1;
        for (int i = 0; i < 3; ++i)
            if (typeText == kTypeWords[i]) found = i;
        if (found >= 0)
            type = found;
        else
            book.addError(recipe, L"Era type is invalid: " + expand(typeText));
    }
    std::string modeText = node->get("mode");
    if (!modeText.empty()) {
        int found = -1;
        for (int i = 0; i < 4; ++i)
            if (modeText == kModeWords[i]) found = i;
        if (found >= 0)
            mode = found;
        else
            book.addError(recipe, L"Era mode is invalid: " + expand(modeText));
    }
    readNumber(book, recipe, node->get("range"), range, L"Era range expression is invalid: ");
    // Drops any fraction, so a range of 5.9 counts as 5, in line with the whole years that
    // makeRule uses.
    range.constant = truncateToInt32(range.constant);
    std::string endText = node->get("end");
    if (!endText.empty() && !parseSwitch(endText, end))
        book.addError(recipe, L"Era end value is invalid: " + expand(endText));
    readNumber(book, recipe, node->get("weight"), weight, L"Era weight expression is invalid: ");
    return true;
}

bool EraSpice::connect(RecipeBook&, Recipe* recipe) {
    // A lock excludes music outright and therefore acts as a filter; the other types merely
    // reshape distances.
    if (type == kLock)
        recipe->recipeFilters.push_back(this);
    else
        recipe->modifiers.push_back(this);
    return true;
}

SpiceJar* EraSpice::getSpiceJar() const { return &eraJar; }

std::string EraSpice::describe() const {
    std::string text = "era ";
    text += type >= 0 && type < 3 ? kTypeWords[type] : "undefined";
    text += " mode=";
    text += mode >= 0 && mode < 4 ? kModeWords[mode] : "undefined";
    int years = static_cast<int>(range.constant);
    if (years != 0) text += " range=" + formatInt(years);
    text += end ? " end=true" : " end=false";
    if (type != kLock && weight.constant != 0) text += " weight=" + formatDouble(weight.constant);
    return text;
}

void EraSpice::appendData(const MusicData* item, OrxDataTag* record) const {
    const Song* song = seedSong(item);
    if (song == nullptr || record == nullptr) return;
    uint32_t e = (static_cast<uint32_t>(song->songData) >> 24) & 0xff;
    if (e == 255) e = 0;
    // The low 24 bits come from the record, not the song, so replacing the year byte leaves the
    // rest of the record's value intact.
    uint32_t low = static_cast<uint32_t>(record->songData) & 0xffffff;
    if (e != 0)
        record->setSongData(static_cast<int>((e << 24) | low));
    else if (song->year > 1900 && song->year <= 2154)
        record->setSongData(static_cast<int>((static_cast<uint32_t>(song->year - 1900) << 24) | low));
    if (song->artist != nullptr && song->artist->artistData != 0) record->setArtistData(song->artist->artistData);
}

void EraSpice::appendStats(StringConcatenator& out, const Artist* artist) const {
    if (artist == nullptr) return;
    int begin = 0, endYear = 0;
    getArtistRange(artist, mode, begin, endYear);
    // The leading comma makes this a continuation, so the text already in out must end with a
    // previous member.
    if (begin > 0) out.append(",\"year\":" + formatInt(begin));
}
void EraSpice::appendStats(StringConcatenator& out, const Album* album) const {
    if (album != nullptr && album->year >= 0) out.append(",\"year\":" + formatInt(album->year));
}
void EraSpice::appendStats(StringConcatenator& out, const Song* song) const {
    if (song == nullptr) return;
    int year = getSongYear(song, mode);
    if (year > 0) out.append(",\"year\":" + formatInt(year));
}

template <class Mix, class Seeds>
std::unique_ptr<EraImpl> EraSpice::makeRule(Mix& mix, Seeds& seeds, double w) const {
    int r = truncateToInt32(range.value(mix.context.get()));
    auto rule = std::make_unique<EraImpl>(this, w, r);
    // A fixed year takes precedence over the seeds. For contemporaries the song years are passed
    // over and artist periods are compared.
    bool ok = fixedYear != 0 ? rule->initialize(fixedYear) : rule->initialize(seeds, type == kContemporaries);
    // Null tells the callers that there is nothing to compare with, which they treat as no era
    // rule.
    if (!ok) return nullptr;
    return rule;
}

namespace {
void setWrapped(EraImpl& rule, SongDistance* inner) { rule.songDistance = inner; }
void setWrapped(EraImpl& rule, ProfileProviderDistance* inner) { rule.profileDistance = inner; }
// The second argument is never read; its type selects the overload, and with it which distance
// base of the rule is returned.
SongDistance* asDistance(EraImpl* rule, SongDistance*) { return rule; }
ProfileProviderDistance* asDistance(EraImpl* rule, ProfileProviderDistance*) { return rule; }
}  // namespace

template <class Mix, class Seeds, class Distance>
Distance* EraSpice::modify(Mix& mix, Seeds& seeds, Distance* inner) const {
    // Each early return hands back the given distance untouched, so a mix whose condition fails or
    // whose seeds have no years behaves as if the spice were absent.
    if (inner == nullptr) return nullptr;  // a missing distance passes on, never wrapped
    if (!conditionHolds(mix, condition.get(), seeds)) return inner;
    double w = weight.value(mix.context.get());
    // Must come before the rule is built, because the rule divides by the weight.
    if (w == 0) return inner;
    auto rule = makeRule(mix, seeds, w);
    if (!rule) return inner;
    // From here the rule owns inner, and release passes the rule to the caller. Wrapping after
    // makeRule has succeeded matters: a failed rule must not take inner with it.
    setWrapped(*rule, inner);
    return asDistance(rule.release(), inner);
}

SongDistance* EraSpice::modifyDistance(MixEngine& mix, Engine*, std::vector<MusicData*>& seeds,
                                       SongDistance* inner) const {
    return modify(mix, seeds, inner);
}
ProfileProviderDistance* EraSpice::modifyDistance(ProfileMixEngine& mix, Engine*, std::vector<ProfileProvider*>& seeds,
                                                  ProfileProviderDistance* inner) const {
    return modify(mix, seeds, inner);
}

GenreFilter* EraSpice::applyFilters(GenreFilter* given, MixEngine& mix, Engine*, MixType,
                                    std::vector<MusicData*>& seeds, std::vector<GenreFilter*>& created) {
    if (!conditionHolds(mix, condition.get(), seeds)) return given;
    // The check methods do not read the weight, so its constant is passed without evaluating an
    // expression.
    return chainFilter(makeRule(mix, seeds, weight.constant), given, created);
}
GenreFilter* EraSpice::applyFilters(GenreFilter* given, ProfileMixEngine& mix, Engine*, MixType,
                                    std::vector<ProfileProvider*>& seeds, std::vector<GenreFilter*>& created) {
    if (!conditionHolds(mix, condition.get(), seeds)) return given;
    return chainFilter(makeRule(mix, seeds, weight.constant), given, created);
}

SpiceMetric* EraSpice::createSpiceMetric(MixEngine& mix, Engine*, std::vector<MusicData*>& seeds) const {
    if (!conditionHolds(mix, condition.get(), seeds)) return nullptr;
    // No distance is wrapped here. The result is null when the seeds give no years, and otherwise
    // the caller receives ownership.
    return makeRule(mix, seeds, weight.constant).release();
}
SpiceMetric* EraSpice::createSpiceMetric(ProfileMixEngine& mix, Engine*, std::vector<ProfileProvider*>& seeds) const {
    if (!conditionHolds(mix, condition.get(), seeds)) return nullptr;
    return makeRule(mix, seeds, weight.constant).release();
}

TinyContext* EraJar::setupContext(TinyContext* context) const {
    // These names have to match the attributes that initialize reads.
    for (const char* name : {"cond", "type", "mode", "range", "weight", "end"}) context->addAttr(name);
    return context;
}

SpiceJar* getEraSpice() { return &eraJar; }

Spice* createEraSpice(int year) {
    auto* spice = new EraSpice();
    // A year of 0 leaves the seeds in charge, since makeRule takes 0 to mean that none was fixed.
    spice->fixedYear = year;
    return spice;
}
