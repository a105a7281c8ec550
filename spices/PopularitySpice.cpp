/*
 * Ranks, filters or rejects candidates by a reach value from 0 to 255 packed into the data words
 * of songs and artists. connect enters the spice in one of three recipe lists by its type, which
 * decides whether it works through applyFilters, modifyDistance or applySpices. These check the
 * condition, then have createImpl build a PopularityImpl for the mix. Its initialize turns the
 * threshold share into cut-offs by counting reach over the engine, and matches() relies on those
 * cut-offs, so a rule must be initialized before it is asked.
 */
#include "spices/PopularitySpice.h"

#include <cstdint>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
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

PopularityJar popJar;

// initialize stores the index of the matching word as the type, so the order here has to agree
// with the type constants, kFringe to kHits.
const char* const kTypeWords[] = {"fringe", "offbeat", "mixed", "mainstream", "hits"};

// The mask keeps each value within 0 to 255, which lets the histograms use it as an index
// unchecked. A songData of 0x00C83205 holds a reach of 200 and a relative reach of 50.
int songReach(const Song* song) { return (static_cast<uint32_t>(song->songData) >> 16) & 0xff; }
int songRelativeReach(const Song* song) { return (static_cast<uint32_t>(song->songData) >> 8) & 0xff; }
int artistReach(const Artist* artist) { return (static_cast<uint32_t>(artist->artistData) >> 8) & 0xff; }

}  // namespace

// Walks down from the highest level until the wanted number of entries is covered. Take 10 entries
// and a fraction of 0.2, with one entry at 200 and two at 150: the target is 2, level 200 covers 1
// and level 150 covers 3, so 150 is returned and the tie lets in one more than asked. A target of
// 0, as from 4 * 0.2 truncated, returns 255 at once; a target above the total returns -1.
int popularityCutOff(int count, const int histogram[256], double fraction) {
    // NaN and shares beyond the 32-bit range cut to its lowest number.
    const int32_t target = truncateToInt32(count * fraction);
    int64_t reached = 0;
    for (int level = 255; level >= 0; --level) {
        reached += histogram[level];
        if (reached >= target) return level;
    }
    return -1;
}

// ---- PopularityImpl ----

PopularityImpl::~PopularityImpl() {
    // The rule owns the distance it wraps, so nobody else may delete it. The inner filter is not
    // deleted here.
    delete songDistance;
    delete profileDistance;
}

bool PopularityImpl::popularSide() const {
    return spice->type == PopularitySpice::kMixed || spice->type == PopularitySpice::kMainstream ||
           spice->type == PopularitySpice::kHits;
}

bool PopularityImpl::initialize(ExpressionContext* context, Engine* engine, bool songEngine) {
    int type = spice->type;
    if (type == PopularitySpice::kFringe || type == PopularitySpice::kHits) minimum = maximum = 1.0;
    threshold = spice->threshold.value(context);
    weight = spice->weight.value(context);
    // operator() divides by the weight, so the two types that act as distance modifiers refuse a
    // weight of 0. createImpl then returns null and modifyDistance hands back the plain distance.
    if ((type == PopularitySpice::kOffbeat || type == PopularitySpice::kMainstream) && weight == 0) return false;
    firstCutOff = secondCutOff = 0;
    if (engine == nullptr) return true;
    int histogram[256] = {};
    // Absolute mode measures songs against the whole song list and needs one cut-off; matches()
    // doesn't read the second in this mode.
    if (songEngine && spice->absolute) {
        for (const Song* song : engine->songs) ++histogram[songReach(song)];
        firstCutOff = popularityCutOff(static_cast<int>(engine->songs.size()), histogram, threshold);
        return true;
    }
    for (const Artist* artist : engine->artists) ++histogram[artistReach(artist)];
    firstCutOff = popularityCutOff(static_cast<int>(engine->artists.size()), histogram, threshold);
    if (!songEngine) return true;
    int songs[256] = {};
    int count = 0;
    for (const Artist* artist : engine->artists) {
        // firstCutOff must be final before this loop, since it decides whose songs are counted.
        if (artistReach(artist) < firstCutOff) continue;
        std::vector<Song*> own;
        artist->addSongs(own, nullptr, nullptr);
        for (const Song* song : own) {
            ++songs[songReach(song)];
            ++count;
        }
    }
    secondCutOff = popularityCutOff(count, songs, threshold);
    return true;
}

bool PopularityImpl::matches(const Song* song) const {
    if (song == nullptr) return false;
    if (spice->absolute) return onSide(songReach(song), firstCutOff);
    // Outside absolute mode the artist has to qualify as well, so a song without one can't match,
    // whatever the type.
    if (song->artist == nullptr) return false;
    return onSide(artistReach(song->artist), firstCutOff) && onSide(songRelativeReach(song), secondCutOff);
}

bool PopularityImpl::matches(const ProfileProvider* item) const {
    // An item that yields no artist is judged as reach 0 instead of being refused outright.
    const Artist* artist = seedArtist(item);
    return onSide(artist != nullptr ? artistReach(artist) : 0, firstCutOff);
}

// A match has its distance divided by the weight: at 2.5 a distance of 10 becomes 4, while a
// weight of 0.5 would push it out to 20. With no wrapped distance the base is 0.
double PopularityImpl::operator()(const Song* song) const {
    double d = songDistance != nullptr ? (*songDistance)(song) : 0.0;
    return matches(song) ? d / weight : d;
}
double PopularityImpl::operator()(const ProfileProvider* item) const {
    double d = profileDistance != nullptr ? (*profileDistance)(item) : 0.0;
    return matches(item) ? d / weight : d;
}
// isRelevant gives this rule's verdict alone; the check methods also need the consent of the inner
// filter, which is asked only after the rule has matched.
bool PopularityImpl::isRelevant(const Artist* artist) const { return matches(artist); }
bool PopularityImpl::isRelevant(const Album* album) const { return matches(album); }
bool PopularityImpl::isRelevant(const Song* song) const { return matches(song); }
bool PopularityImpl::checkArtist(const Artist& artist) const {
    return matches(&artist) && (inner == nullptr || inner->checkArtist(artist));
}
bool PopularityImpl::checkAlbum(const Album& album) const {
    return matches(&album) && (inner == nullptr || inner->checkAlbum(album));
}
bool PopularityImpl::checkSong(const Song& song) const {
    return matches(&song) && (inner == nullptr || inner->checkSong(song));
}

// ---- PopularitySpice ----

PopularitySpice::PopularitySpice() {
    threshold.constant = 0.2;
    weight.constant = 2.5;
}
PopularitySpice::~PopularitySpice() = default;

// Bad values are reported to the book and reading goes on, so the spice always initializes. An
// unknown type word leaves the type as it was.
bool PopularitySpice::initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) {
    readCondition(book, recipe, node->get("cond"), condition, L"Popularity condition is invalid: ");
    std::string typeText = node->get("type");
    if (!typeText.empty()) {
        int found = -1;
        for (int i = 0; i < 5; ++i)
            if (typeText == kTypeWords[i]) found = i;
        if (found >= 0)
            type = found;
        else
            book.addError(recipe, L"Popularity type is invalid: " + expand(typeText));
    }
    readNumber(book, recipe, node->get("threshold"), threshold, L"Popularity threshold expression is invalid: ");
    std::string absoluteText = node->get("absolute");
    if (!absoluteText.empty() && !parseSwitch(absoluteText, absolute))
        book.addError(recipe, L"Popularity absolute value is invalid: " + expand(absoluteText));
    readNumber(book, recipe, node->get("weight"), weight, L"Popularity weight expression is invalid: ");
    return true;
}

bool PopularitySpice::connect(RecipeBook&, Recipe* recipe) {
    // The type must be settled before this point, as it picks the list. The lists receive a plain
    // pointer to this spice, so it has to outlive their use of it.
    if (type == kFringe || type == kHits)
        recipe->recipeFilters.push_back(this);
    else if (type == kOffbeat || type == kMainstream)
        recipe->modifiers.push_back(this);
    else
        recipe->collectorSpices.push_back(this);
    return true;
}

SpiceJar* PopularitySpice::getSpiceJar() const { return &popJar; }

std::string PopularitySpice::describe() const {
    std::string text = "popularity ";
    text += type >= 0 && type < 5 ? kTypeWords[type] : "undefined";
    if (threshold.constant != 0) text += " threshold=" + formatDouble(threshold.constant);
    if (!isLock() && weight.constant != 0) text += " weight=" + formatDouble(weight.constant);
    text += absolute ? " absolute=true" : " absolute=false";
    return text;
}

void PopularitySpice::appendData(const MusicData* item, OrxDataTag* record) const {
    const Song* song = seedSong(item);
    if (song == nullptr || record == nullptr) return;
    // The low 24 bits are copied and the record's top byte is kept: a song with 0x00C83205 merged
    // into a record with 0x12000000 gives 0x12C83205. If the song's 24 bits are all 0, the record
    // keeps its own values instead of being cleared.
    uint32_t reach = static_cast<uint32_t>(song->songData) & 0xffffff;
    if (reach == 0) return;
    record->setSongData(static_cast<int>((static_cast<uint32_t>(record->songData) & 0xff000000u) | reach));
}

// The leading comma continues a list of members, so another member has to be written before this
// one.
void PopularitySpice::appendStats(StringConcatenator& out, const Artist* artist) const {
    out.append(",\"pop\":" + formatInt(artist != nullptr ? artistReach(artist) : 0));
}
void PopularitySpice::appendStats(StringConcatenator& out, const Album*) const { out.append(",\"pop\":0"); }
void PopularitySpice::appendStats(StringConcatenator& out, const Song* song) const {
    out.append(",\"pop\":" + formatInt(song != nullptr ? songReach(song) : 0));
}

std::unique_ptr<PopularityImpl> PopularitySpice::createImpl(MixEngine& mix, Engine* engine,
                                                            std::vector<MusicData*>&) const {
    auto rule = std::make_unique<PopularityImpl>(this);
    // The flag asks for song cut-offs; the profile form passes false and stops at the artist
    // cut-off.
    if (!rule->initialize(mix.context.get(), engine, true)) return nullptr;
    return rule;
}
std::unique_ptr<PopularityImpl> PopularitySpice::createImpl(ProfileMixEngine& mix, Engine* engine,
                                                            std::vector<ProfileProvider*>&) const {
    auto rule = std::make_unique<PopularityImpl>(this);
    if (!rule->initialize(mix.context.get(), engine, false)) return nullptr;
    return rule;
}

bool PopularitySpice::applySpices(MixEngine& mix, Engine* engine, SongCollector& collector, MixType, MixLevel,
                                  std::vector<MusicData*>& seeds) {
    // A condition that fails leaves the collector untouched and still counts as success. Otherwise
    // release() gives up the rule here, leaving the rejector with the pointer.
    if (!conditionHolds(mix, condition.get(), seeds)) return true;
    if (auto rule = createImpl(mix, engine, seeds))
        collector.rejectors.push_back(createConstraintSongRejector(mix.context.get(), rule.release(), true));
    return true;
}
bool PopularitySpice::applySpices(ProfileMixEngine& mix, Engine* engine, ProfileCollector& collector, MixType, MixLevel,
                                  std::vector<ProfileProvider*>& seeds) {
    if (!conditionHolds(mix, condition.get(), seeds)) return true;
    if (auto rule = createImpl(mix, engine, seeds))
        collector.rejectors.push_back(createConstraintProfileRejector(mix.context.get(), rule.release(), true));
    return true;
}

SpiceMetric* PopularitySpice::createSpiceMetric(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds) const {
    if (!conditionHolds(mix, condition.get(), seeds)) return nullptr;
    return createImpl(mix, engine, seeds).release();
}
SpiceMetric* PopularitySpice::createSpiceMetric(ProfileMixEngine& mix, Engine* engine,
                                                std::vector<ProfileProvider*>& seeds) const {
    if (!conditionHolds(mix, condition.get(), seeds)) return nullptr;
    return createImpl(mix, engine, seeds).release();
}

SongDistance* PopularitySpice::modifyDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds,
                                              SongDistance* inner) const {
    if (inner == nullptr) return nullptr;  // a missing distance passes on, never wrapped
    if (!conditionHolds(mix, condition.get(), seeds)) return inner;
    auto rule = createImpl(mix, engine, seeds);
    if (!rule) return inner;
    // Attached only once the rule exists, because the rule deletes its distance when destroyed. On
    // the earlier exits inner is untouched and goes back to the caller as it came.
    rule->songDistance = inner;
    return rule.release();
}
ProfileProviderDistance* PopularitySpice::modifyDistance(ProfileMixEngine& mix, Engine* engine,
                                                         std::vector<ProfileProvider*>& seeds,
                                                         ProfileProviderDistance* inner) const {
    if (inner == nullptr) return nullptr;
    if (!conditionHolds(mix, condition.get(), seeds)) return inner;
    auto rule = createImpl(mix, engine, seeds);
    if (!rule) return inner;
    rule->profileDistance = inner;
    return rule.release();
}

GenreFilter* PopularitySpice::applyFilters(GenreFilter* given, MixEngine& mix, Engine* engine, MixType,
                                           std::vector<MusicData*>& seeds, std::vector<GenreFilter*>& created) {
    // Without the condition the given filter stands alone. Fringe and hits, the types connect
    // registers as filters, can't fail in initialize, so chainFilter then receives a real rule.
    if (!conditionHolds(mix, condition.get(), seeds)) return given;
    return chainFilter(createImpl(mix, engine, seeds), given, created);
}
GenreFilter* PopularitySpice::applyFilters(GenreFilter* given, ProfileMixEngine& mix, Engine* engine, MixType,
                                           std::vector<ProfileProvider*>& seeds, std::vector<GenreFilter*>& created) {
    if (!conditionHolds(mix, condition.get(), seeds)) return given;
    return chainFilter(createImpl(mix, engine, seeds), given, created);
}

TinyContext* PopularityJar::setupContext(TinyContext* context) const {
    for (const char* name : {"cond", "threshold", "type", "absolute", "weight"}) context->addAttr(name);
    return context;
}

// Hands out the same static object as getSpiceJar, so callers must not delete it;
// createPopularitySpice, by contrast, makes a new spice on each call.
SpiceJar* getPopularitySpice() { return &popJar; }
Spice* createPopularitySpice() { return static_cast<CollectorSpice*>(new PopularitySpice()); }
