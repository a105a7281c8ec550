/*
 * Keeps a mix close to where the seeds' artists come from, by the angle between artist geo
 * profiles. For each mix the spice checks its condition, then collects the seeds' profiles, or
 * uses its one fixed profile in their place. From these it builds either a GeoFilter, which serves
 * both as filter and as metric, or a distance wrapped around the mix's own. If that cannot be
 * done, the given filter or distance is handed back unchanged and the metric is null. GeoFilter
 * keeps bare pointers to the profiles, so the seeds' artists and the spice have to outlive it.
 */
#include "spices/GeoSpice.h"

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/OrxDataTag.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "foundation/angles.h"
#include "foundation/escapes.h"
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

constexpr double kDefaultThreshold = 1.2217294444444442;  // 70 degrees

// The position in this table is the country code used in geo profiles: 0 is Afghanistan, 3 is
// Andorra and 178 is Zimbabwe. Inserting, removing or sorting entries would shift the names of all
// codes after the change.
const char* const kCountries[] = {"Afghanistan",
                                  "Albania",
                                  "Algeria",
                                  "Andorra",
                                  "Angola",
                                  "Anguilla",
                                  "Antigua And Barbuda",
                                  "Argentina",
                                  "Armenia",
                                  "Aruba",
                                  "Australia",
                                  "Austria",
                                  "Azerbaijan",
                                  "Bahamas",
                                  "Bahrain",
                                  "Bangladesh",
                                  "Barbados",
                                  "Belarus",
                                  "Belgium",
                                  "Belize",
                                  "Bermuda",
                                  "Bolivia",
                                  "Bosnia And Herzegovina",
                                  "Botswana",
                                  "Brazil",
                                  "Brunei Darussalam",
                                  "Bulgaria",
                                  "Burkina Faso",
                                  "Cambodia",
                                  "Cameroon",
                                  "Canada",
                                  "Cape Verde",
                                  "Cayman Islands",
                                  "Chile",
                                  "China",
                                  "Colombia",
                                  "Comoros",
                                  "Costa Rica",
                                  "Cote D'ivoire",
                                  "Croatia",
                                  "Cuba",
                                  "Cyprus",
                                  "Czech Republic",
                                  "Denmark",
                                  "Dominica",
                                  "Dominican Republic",
                                  "Ecuador",
                                  "Egypt",
                                  "El Salvador",
                                  "Eritrea",
                                  "Estonia",
                                  "Ethiopia",
                                  "Faroe Islands",
                                  "Fiji",
                                  "Finland",
                                  "France",
                                  "French Polynesia",
                                  "Gabon",
                                  "Georgia",
                                  "Germany",
                                  "Ghana",
                                  "Gibraltar",
                                  "Greece",
                                  "Greenland",
                                  "Grenada",
                                  "Guam",
                                  "Guatemala",
                                  "Guyana",
                                  "Haiti",
                                  "Honduras",
                                  "Hong Kong",
                                  "Hungary",
                                  "Iceland",
                                  "India",
                                  "Indonesia",
                                  "Iraq",
                                  "Ireland",
                                  "Islamic Republic Of Iran",
                                  "Israel",
                                  "Italy",
                                  "Jamaica",
                                  "Japan",
                                  "Jordan",
                                  "Kazakhstan",
                                  "Kenya",
                                  "Kuwait",
                                  "Kyrgyzstan",
                                  "Latvia",
                                  "Lebanon",
                                  "Libyan Arab Jamahiriya",
                                  "Liechtenstein",
                                  "Lithuania",
                                  "Luxembourg",
                                  "Macao",
                                  "Madagascar",
                                  "Malawi",
                                  "Malaysia",
                                  "Maldives",
                                  "Mali",
                                  "Malta",
                                  "Martinique",
                                  "Mauritius",
                                  "Mexico",
                                  "Monaco",
                                  "Mongolia",
                                  "Morocco",
                                  "Mozambique",
                                  "Myanmar",
                                  "Namibia",
                                  "Nepal",
                                  "Netherlands",
                                  "Netherlands Antilles",
                                  "New Caledonia",
                                  "New Zealand",
                                  "Nicaragua",
                                  "Nigeria",
                                  "Northern Mariana Islands",
                                  "Norway",
                                  "Oman",
                                  "Pakistan",
                                  "Panama",
                                  "Paraguay",
                                  "Peru",
                                  "Poland",
                                  "Portugal",
                                  "Puerto Rico",
                                  "Qatar",
                                  "Republic Of Korea",
                                  "Republic Of Moldova",
                                  "Reunion",
                                  "Romania",
                                  "Russian Federation",
                                  "Rwanda",
                                  "Saint Kitts And Nevis",
                                  "Saint Lucia",
                                  "Saint Vincent And The Grenadines",
                                  "Samoa",
                                  "San Marino",
                                  "Saudi Arabia",
                                  "Senegal",
                                  "Serbia",
                                  "Serbia And Montenegro",
                                  "Seychelles",
                                  "Sierra Leone",
                                  "Singapore",
                                  "Slovakia",
                                  "Slovenia",
                                  "South Africa",
                                  "Spain",
                                  "Sri Lanka",
                                  "Sudan",
                                  "Suriname",
                                  "Swaziland",
                                  "Sweden",
                                  "Switzerland",
                                  "Syrian Arab Republic",
                                  "Taiwan",
                                  "Thailand",
                                  "The Democratic Republic Of The Congo",
                                  "The Former Yugoslav Republic Of Macedonia",
                                  "Togo",
                                  "Trinidad And Tobago",
                                  "Tunisia",
                                  "Turkey",
                                  "Turkmenistan",
                                  "U.S. Virgin Islands",
                                  "Uganda",
                                  "Ukraine",
                                  "United Arab Emirates",
                                  "United Kingdom",
                                  "United Republic Of Tanzania",
                                  "United States",
                                  "Uruguay",
                                  "Uzbekistan",
                                  "Venezuela",
                                  "Viet Nam",
                                  "Yemen",
                                  "Zambia",
                                  "Zimbabwe"};
// Guards the 179 that countryName uses as its bound, so the two have to change together. It also
// catches a forgotten comma, which would join two neighbouring names into one string and shorten
// the table without any other error.
static_assert(sizeof kCountries / sizeof kCountries[0] == 179);

// The one jar for geo spices, returned by both getGeoSpice and getSpiceJar. It has static storage,
// so callers must not delete it.
GeoJar geoJar;

}  // namespace

const char* countryName(int code) {
    // Codes come from profile data and may fall outside the table: -1 and 179 both give null,
    // which callers have to handle before they use the name.
    if (code < 0 || code >= 179) return nullptr;
    return kCountries[code];
}

// ---- GeoFilter ----

bool GeoFilter::isRelevant(const Artist* artist) const {
    // Without a profile there is nothing to compare, so the artist counts as not relevant instead
    // of getting the benefit of the doubt.
    const short* own = artistProfile(artist, kArtistGeoProfile);
    if (own == nullptr) return false;
    // The nearest reference decides, as any one below the threshold is enough. At 70 degrees,
    // references at 85 and 60 degrees give a match through the second; an angle of exactly 70 does
    // not count. The references are not averaged, so seeds from two distant regions admit artists
    // close to either.
    for (const short* reference : references)
        if (calculateAngleBetweenProfiles(own, reference) < threshold) return true;
    return false;
}
bool GeoFilter::isRelevant(const Album*) const { return false; }
bool GeoFilter::isRelevant(const Song* song) const {
    // This goes through checkArtist, not the artist form of isRelevant. Once an inner filter is
    // chained, its verdict on the artist therefore counts towards the relevance of a song as well.
    return song != nullptr && song->artist != nullptr && checkArtist(*song->artist);
}
// Albums are not judged by geography here, so as a filter this admits none, and the inner filter
// is not asked.
bool GeoFilter::checkAlbum(const Album&) const { return false; }
bool GeoFilter::checkArtist(const Artist& artist) const {
    // The own test comes first, so the inner filter is asked only about artists that lie within
    // the threshold.
    return isRelevant(&artist) && (inner == nullptr || inner->checkArtist(artist));
}
bool GeoFilter::checkSong(const Song& song) const {
    // With an inner filter a song passes three tests in turn: its artist against the references,
    // its artist against the inner filter (both inside isRelevant), and then the song itself
    // against the inner filter.
    return isRelevant(&song) && (inner == nullptr || inner->checkSong(song));
}

// ---- GeoSpice ----

GeoSpice::GeoSpice() {
    // createGeoSpice sets neither value, so its spices work with these. In a distance, 2.5 turns
    // into a factor of 0.4; the threshold serves the filter and the distance alike.
    weight.constant = 2.5;
    threshold.constant = kDefaultThreshold;
}
GeoSpice::~GeoSpice() = default;

// The result is always true. Each reader gets the book, the recipe and a message prefix, so
// trouble with an expression is theirs to report and does not stop the element from loading.
bool GeoSpice::initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) {
    readCondition(book, recipe, node->get("cond"), condition, L"Geo condition is invalid: ");
    readNumber(book, recipe, node->get("weight"), weight, L"Geo weight expression is invalid: ");
    readNumber(book, recipe, node->get("threshold"), threshold, L"Geo threshold expression is invalid: ");
    // Only the exact text "lock" turns filtering on; a missing or different type leaves the spice
    // a non-lock one, without an error.
    lock = node->get("type") == "lock";
    std::string coreText = node->get("core");
    // The comparison is exact as well: "on" and "true" count, while "On", "1" or a missing
    // attribute mean false.
    core = coreText == "on" || coreText == "true";
    return true;
}

bool GeoSpice::connect(RecipeBook&, Recipe* recipe) {
    connectByRole(recipe, *this);
    return true;
}

SpiceJar* GeoSpice::getSpiceJar() const { return &geoJar; }

std::string GeoSpice::describe() const {
    std::string text = "geo";
    describeRole(text, *this);
    return text;
}

void GeoSpice::appendData(const MusicData* item, OrxDataTag* record) const {
    const Song* song = seedSong(item);
    // An item that gives no song, or a missing record, is passed over. An artist without a geo
    // profile leaves the record's field untouched.
    if (song == nullptr || record == nullptr) return;
    if (const short* profile = artistProfile(song->artist, kArtistGeoProfile))
        record->setArtistGeoProfile(copyShortProfile(profile));
}

void GeoSpice::appendStats(StringConcatenator& out, const Artist* artist) const {
    const short* profile = artistProfile(artist, kArtistGeoProfile);
    if (profile == nullptr) return;
    // The text begins with a comma, so it has to be appended after another member of the same JSON
    // object. Without a profile nothing is written, not even an empty list.
    std::string text = ",\"geo\":[";
    // The first short is the number of pairs, each a code followed by its weight. {2, 3, 60, 500,
    // 40} becomes "Andorra" with 60 and, as 500 is outside the table, the bare number 500 with 40.
    for (int i = 0; i < profile[0]; ++i) {
        if (i > 0) text += ",";
        // A code outside the country table is written as its number.
        const char* name = countryName(profile[1 + 2 * i]);
        std::string code = name != nullptr ? "\"" + jsonEncode(name) + "\"" : formatInt(profile[1 + 2 * i]);
        text += "{\"code\":" + code + ",\"wt\":" + formatInt(profile[2 + 2 * i]) + "}";
    }
    out.append(text + "]");
}

void GeoSpice::appendStats(StringConcatenator&, const Album*) const {}

void GeoSpice::appendStats(StringConcatenator& out, const Song* song) const {
    // A song has no geo data of its own here, so it is reported through its artist. The cast
    // settles which appendStats overload is called.
    if (song != nullptr && song->artist != nullptr) appendStats(out, static_cast<const Artist*>(song->artist));
}

namespace {
void addReferences(GeoFilter& f, std::vector<MusicData*>& seeds) {
    // Each seed whose artist has a profile adds one pointer, and the rest add none. Two seeds by
    // the same artist add it twice, which costs an extra comparison but changes no result.
    for (MusicData* seed : seeds)
        if (const short* p = artistProfile(seedMainArtist(seed), kArtistGeoProfile)) f.references.push_back(p);
}
void addReferences(GeoFilter& f, std::vector<ProfileProvider*>& seeds) {
    for (ProfileProvider* seed : seeds)
        if (const short* p = artistProfile(seedArtist(seed), kArtistGeoProfile)) f.references.push_back(p);
}
// The unused second parameter selects the overload by its type, so that the template modify can
// return the same distance object as whichever of the two interfaces the mix needs.
SongDistance* asDistance(ArtistComparisonDistance* d, SongDistance*) { return d; }
ProfileProviderDistance* asDistance(ArtistComparisonDistance* d, ProfileProviderDistance*) { return d; }
}  // namespace

// Builds the filter for both createSpiceMetric and applyFilters, with no inner filter set. Null
// means that the rule does not apply to this mix, either because the condition fails or because
// there is nothing to compare with.
template <class Mix, class Seeds>
std::unique_ptr<GeoFilter> GeoSpice::makeFilter(Mix& mix, Seeds& seeds) const {
    // The condition is tested against the seeds even when a fixed profile will replace them as the
    // reference.
    if (!conditionHolds(mix, condition.get(), seeds)) return nullptr;
    auto made = std::make_unique<GeoFilter>(threshold.value(mix.context.get()));
    if (fixedProfile)
        made->references.push_back(fixedProfile.get());
    else
        addReferences(*made, seeds);
    // With no references isRelevant would be false for everyone and the mix would come out empty,
    // so no filter is made at all.
    if (made->references.empty()) return nullptr;
    return made;
}

SpiceMetric* GeoSpice::createSpiceMetric(MixEngine& mix, Engine*, std::vector<MusicData*>& seeds) const {
    // The caller becomes the owner. Releasing an empty pointer gives null, so a rule that does not
    // apply reaches the caller as no metric.
    return makeFilter(mix, seeds).release();
}
SpiceMetric* GeoSpice::createSpiceMetric(ProfileMixEngine& mix, Engine*, std::vector<ProfileProvider*>& seeds) const {
    return makeFilter(mix, seeds).release();
}

GenreFilter* GeoSpice::applyFilters(GenreFilter* given, MixEngine& mix, Engine*, MixType,
                                    std::vector<MusicData*>& seeds, std::vector<GenreFilter*>& created) {
    // chainFilter links the new filter to the given one and lists it in created; when makeFilter
    // returns null it hands back the given filter.
    return chainFilter(makeFilter(mix, seeds), given, created);
}
GenreFilter* GeoSpice::applyFilters(GenreFilter* given, ProfileMixEngine& mix, Engine*, MixType,
                                    std::vector<ProfileProvider*>& seeds, std::vector<GenreFilter*>& created) {
    return chainFilter(makeFilter(mix, seeds), given, created);
}

// The caller should go on with the returned pointer only. It is either inner itself, still
// unwrapped, or a new distance that holds inner and has to be kept in its place.
template <class Mix, class Seeds, class Distance>
Distance* GeoSpice::modify(Mix& mix, Engine* engine, Seeds& seeds, Distance* inner) const {
    if (inner == nullptr) return nullptr;  // a missing distance passes on, never wrapped
    if (!conditionHolds(mix, condition.get(), seeds)) return inner;
    double w = weight.value(mix.context.get());
    // A weight of 0 switches the spice off for this mix, and it also has to be caught before the
    // division below.
    if (w == 0) return inner;
    double t = threshold.value(mix.context.get());
    // The weight is passed as its reciprocal: 2.5 becomes 0.4, and a weight of 1 becomes a neutral
    // factor of 1. Weight and threshold are evaluated against the mix's context, so they can
    // differ from one mix to the next.
    auto distance = std::make_unique<GeoDistance>(inner, 1.0 / w, t);
    // A fixed profile takes the place of the seeds as the reference; otherwise the distance is set
    // up from the seeds. Either can fail, so the result has to be checked before the distance is
    // used.
    bool ok = fixedProfile ? distance->setupOverride(engine, fixedProfile.get()) : distance->setup(mix, engine, seeds);
    if (!ok) {
        // The unique_ptr destroys the distance on return. Inner has to be detached before that,
        // because the caller gets it back and goes on using it.
        distance->releaseWrapped();
        return inner;
    }
    return asDistance(distance.release(), inner);
}

SongDistance* GeoSpice::modifyDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds,
                                       SongDistance* inner) const {
    return modify(mix, engine, seeds, inner);
}
ProfileProviderDistance* GeoSpice::modifyDistance(ProfileMixEngine& mix, Engine* engine,
                                                  std::vector<ProfileProvider*>& seeds,
                                                  ProfileProviderDistance* inner) const {
    return modify(mix, engine, seeds, inner);
}

TinyContext* GeoJar::setupContext(TinyContext* context) const {
    // The list matches the attributes that initialize reads, so a new one has to be entered here
    // as well as there.
    for (const char* name : {"cond", "core", "weight", "threshold", "type"}) context->addAttr(name);
    return context;
}

SpiceJar* getGeoSpice() { return &geoJar; }

Spice* createGeoSpice(short* profile) {
    auto* spice = new GeoSpice();
    // The spice takes the profile over and frees it with delete[], so it must have been allocated
    // with new short[] and the caller must not free it. Passing null leaves fixedProfile empty,
    // and the spice then compares with the seeds as usual.
    spice->fixedProfile.reset(profile);
    spice->lock = true;
    return static_cast<DistanceSpice*>(spice);
}
