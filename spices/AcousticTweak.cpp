/*
 * Reads a tweak from a recipe and wraps the ranking's distance in one that favours songs beyond
 * the seeds on a chosen attribute. Each request first tests the condition, then reduces the seeds
 * to one threshold per attribute, and finally builds a tweak distance from threshold, weight and
 * direction. The same helpers serve distances, which wrap an inner one, and metrics, which have
 * none. When the condition fails or no seed gives a value, a distance request returns the inner
 * distance unchanged and a metric request returns null.
 */
#include "spices/AcousticTweak.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/MusicData.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/Queries.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "foundation/textutil.h"
#include "mixing/MixEngine.h"
#include "mixing/MoodEnergy.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/AcousticTweakDistances.h"
#include "spices/SpiceReading.h"

using namespace Veltracore;

// The one jar for all tweaks: getTweakSpice and getSpiceJar both hand out its address, so callers
// must not delete it.
TweakJar tweakJar;

SpiceJar* getTweakSpice() { return &tweakJar; }

TinyContext* TweakJar::setupContext(TinyContext* spiceContext) const {
    if (spiceContext == nullptr) return nullptr;
    // These are the four attributes that initialize reads; a new one has to be added in both
    // places.
    for (const char* name : {"cond", "index", "more", "weight"}) spiceContext->addAttr(name);
    return spiceContext;
}

namespace {

constexpr int kMultiIndexes[] = {11, 23, 18};

// Guards the subscripts into the values arrays. The special indexes 99 and 100 are not positions
// there and need branches of their own.
bool isAnalysisIndex(int index) { return index >= 0 && index < kAnalysisValues; }

// The thresholds of the tweak over a set of value sources: the smallest
// value (more) or the largest (less); found stays false without a source.
class Threshold {
public:
    explicit Threshold(bool more) : more(more) {}
    void add(double value) {
        // For seeds of 40 and 70 the threshold is 40 with more and 70 with less, so a song has to
        // pass only the easiest seed. Without the found test the initial 0.0 would win as the
        // smallest value.
        if (!found || (more ? value < best : value > best)) best = value;
        found = true;
    }
    bool found = false;
    double best = 0.0;

private:
    bool more;
};

// The argument's type picks the overload, so it must agree with the format: a double for "%.2lf",
// an int for "%d". Text too long for the buffer is cut off by snprintf, not written past its end.
std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string printed(const char* format, int value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

AcousticTweak::AcousticTweak() = default;
AcousticTweak::~AcousticTweak() = default;

bool AcousticTweak::initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) {
    bool usable = true;
    std::string cond = element->get("cond");
    if (!cond.empty()) {
        // Text that does not parse is reported and leaves the condition null, which makes the
        // tweak unconditional.
        condition.reset(parseSpiceExpression(cond));
        if (!condition) book.addError(recipe, L"Tweak condition is invalid: " + expand(cond));
    }

    std::string indexText = element->get("index");
    if (isConstant(indexText, true)) {
        // A refused number does not stop the reading, so errors in the later attributes are still
        // reported. For example, 7 is stored as the index, while 50 is reported, leaves the index
        // at 0 and makes the result false.
        int number = wholeNumber(indexText, 100000);
        if (!acousticPowerWords || number > 34)
            book.addError(recipe, L"Tweak index expression is invalid: " + expand(indexText));
        // A number outside the analysis values and the special attributes
        // would read past the values: such a tweak is refused.
        if (isAnalysisIndex(number) || number == kEnergy || number == kMultiEnergy)
            index = number;
        else
            usable = false;
    } else if (strcasecmp(indexText.c_str(), "bass") == 0) {
        index = kBass;
    } else if (strcasecmp(indexText.c_str(), "tempo") == 0) {
        index = kTempo;
    } else if (strcasecmp(indexText.c_str(), "energy") == 0) {
        index = kEnergy;
    } else if (strcasecmp(indexText.c_str(), "multienergy") == 0) {
        index = kMultiEnergy;
    } else {
        // Unlike a number out of range, an unknown word does not refuse the tweak; the index keeps
        // its default 0.
        book.addError(recipe, L"Tweak index expression is invalid: " + expand(indexText));
    }

    std::string weightText = element->get("weight");
    if (isConstant(weightText, true)) {
        // A constant replaces the default 2.5. With an expression that number stays in place and
        // is handed to the evaluation as its third argument.
        weight = std::atof(weightText.c_str());
    } else if (!weightText.empty()) {
        weightExpression.reset(parseSpiceExpression(weightText));
        if (!weightExpression) book.addError(recipe, L"Tweak weight is invalid: " + expand(weightText));
    }

    std::string moreText = element->get("more");
    if (isOnText(moreText))
        more = true;
    else if (isOffText(moreText))
        more = false;
    else if (!moreText.empty())
        book.addError(recipe, L"Tweak more is invalid: " + expand(moreText));
    return usable;
}

bool AcousticTweak::connect(RecipeBook&, Recipe* recipe) {
    // The recipe gets a bare pointer to this object, so the tweak has to stay alive as long as the
    // recipe uses its modifiers.
    recipe->modifiers.push_back(this);
    return true;
}

SpiceJar* AcousticTweak::getSpiceJar() const { return &tweakJar; }

namespace {

// The tweak distance over the seeds' values, around `core` (null for a
// metric); null when no seed gives a value.
template <typename Core>
TweakDistanceBase* songTweak(Core* core, int index, double weight, bool more, std::vector<MusicData*>& seeds) {
    // Each of the three values gets its own threshold, kept in the same order as the indexes. The
    // thresholds may come from different seeds: with more on, one seed can supply the lowest value
    // at 11 and another the lowest at 23.
    if (index == AcousticTweak::kMultiEnergy) {
        std::vector<int> indexes(std::begin(kMultiIndexes), std::end(kMultiIndexes));
        std::vector<double> thresholds;
        for (int i : indexes) {
            Threshold threshold(more);
            for (MusicData* seed : seeds)
                if (seed != nullptr) threshold.add(seed->values[i]);
            // True only if the list is empty or holds nothing but null seeds, as each real seed
            // adds a value.
            if (!threshold.found) return nullptr;
            thresholds.push_back(threshold.best);
        }
        return new MultiAcousticTweakDistance(core, indexes, thresholds, weight, more);
    }
    Threshold threshold(more);
    for (MusicData* seed : seeds)
        if (seed != nullptr)
            threshold.add(index == AcousticTweak::kEnergy ? getAbsoluteMoodEnergy(seed) : seed->values[index]);
    // Without this test a tweak would be built around a threshold of 0.0 that no seed supplied.
    if (!threshold.found) return nullptr;
    if (index == AcousticTweak::kEnergy)
        return new CompositeAcousticTweakDistance(core, index, threshold.best, weight, more);
    return new AcousticTweakDistance(core, index, threshold.best, weight, more);
}

// The same over profile providers: their style profiles, or (energy) the
// providers' mood energy.
template <typename Core>
TweakDistanceBase* profileTweak(Core* core, int index, double weight, bool more,
                                std::vector<ProfileProvider*>& providers) {
    // Mood energy is computed from the provider, not read from its profile, so this case must be
    // dealt with before the subscript below is reached with 99.
    if (index == AcousticTweak::kEnergy) {
        Threshold threshold(more);
        for (ProfileProvider* provider : providers) threshold.add(getProfileAbsoluteMoodEnergy(provider));
        if (!threshold.found) return nullptr;
        return new CompositeAcousticTweakDistance(core, index, threshold.best, weight, more);
    }
    // A plain index is treated as a list of one, so both cases share the loop. Its single
    // threshold is the front element used at the end.
    std::vector<int> indexes;
    if (index == AcousticTweak::kMultiEnergy)
        indexes.assign(std::begin(kMultiIndexes), std::end(kMultiIndexes));
    else
        indexes.push_back(index);
    std::vector<double> thresholds;
    for (int i : indexes) {
        Threshold threshold(more);
        // Providers that are null or have no profile are passed over; if that leaves none, no
        // tweak is built.
        for (ProfileProvider* provider : providers)
            if (const Profile* profile = provider != nullptr ? provider->getProfile() : nullptr)
                threshold.add(profile->values[i]);
        if (!threshold.found) return nullptr;
        thresholds.push_back(threshold.best);
    }
    if (index == AcousticTweak::kMultiEnergy)
        return new MultiAcousticTweakDistance(core, indexes, thresholds, weight, more);
    return new AcousticTweakDistance(core, index, thresholds.front(), weight, more);
}

}  // namespace

SongDistance* AcousticTweak::modifyDistance(MixEngine& mix, Engine*, std::vector<MusicData*>& seeds,
                                            SongDistance* inner) const {
    if (inner == nullptr) return nullptr;
    ExpressionContext* context = mix.context.get();
    // Only a result of exactly 0 switches the tweak off.
    if (condition && evaluateWithoutSong(context, condition.get(), 1.0) == 0.0) return inner;
    double w = weightExpression ? evaluateWithoutSong(context, weightExpression.get(), weight) : weight;
    // Built without core first, so that no seed value leaves `inner` owned.
    std::unique_ptr<TweakDistanceBase> probe(songTweak<SongDistance>(nullptr, index, w, more, seeds));
    // The null core cannot tell the template its type, hence the explicit argument above. The
    // probe is thrown away; the call below repeats the work with the same seeds and so is sure to
    // find a threshold.
    if (!probe) return inner;
    return songTweak<SongDistance>(inner, index, w, more, seeds);
}

ProfileProviderDistance* AcousticTweak::modifyDistance(ProfileMixEngine& mix, Engine*,
                                                       std::vector<ProfileProvider*>& providers,
                                                       ProfileProviderDistance* inner) const {
    if (inner == nullptr) return nullptr;
    ExpressionContext* context = mix.context.get();
    // A condition needs a context to be tested, so without one it counts as failed and the inner
    // distance is returned. A tweak without a condition goes ahead either way.
    if (condition && (context == nullptr || !testCondition(*context, condition.get(), providers, true))) return inner;
    double w = weightExpression ? evaluateWithoutSong(context, weightExpression.get(), weight) : weight;
    std::unique_ptr<TweakDistanceBase> probe(profileTweak<ProfileProviderDistance>(nullptr, index, w, more, providers));
    if (!probe) return inner;
    return profileTweak<ProfileProviderDistance>(inner, index, w, more, providers);
}

SpiceMetric* AcousticTweak::createSpiceMetric(MixEngine& mix, Engine*, std::vector<MusicData*>& seeds) const {
    ExpressionContext* context = mix.context.get();
    if (condition && (context == nullptr || !testCondition(*context, condition.get(), seeds, true))) return nullptr;
    // With no core to wrap, the tweak distance itself serves as the metric. The result is null if
    // no seed supplies a value, so callers must allow for that as well as for a failed condition.
    return songTweak<SongDistance>(nullptr, index, weight, more, seeds);
}

SpiceMetric* AcousticTweak::createSpiceMetric(ProfileMixEngine& mix, Engine*,
                                              std::vector<ProfileProvider*>& providers) const {
    ExpressionContext* context = mix.context.get();
    if (condition && (context == nullptr || !testCondition(*context, condition.get(), providers, true))) return nullptr;
    return profileTweak<ProfileProviderDistance>(nullptr, index, weight, more, providers);
}

std::string AcousticTweak::describe() const {
    std::string text = "tweak ";
    text += more ? " more" : " less";
    // The special attributes are written by name, other positions by number, as in "attribute=7".
    switch (index) {
        case kBass:
            text += "bass";
            break;
        case kTempo:
            text += "tempo";
            break;
        case kEnergy:
            text += "energy";
            break;
        case kMultiEnergy:
            text += "multienergy";
            break;
        default:
            text += printed("attribute=%d", index);
    }
    if (weight != 0.0) text += " weight=" + printed("%.2lf", weight);
    return text;
}

void AcousticTweak::appendStats(StringConcatenator& out, const Song* song) const {
    // Each piece begins with a comma, so it must follow a member already written to the output. An
    // index other than bass, tempo or energy adds nothing, multienergy included.
    if (song == nullptr) return;
    if (index == kBass) {
        out.append(",\"bass\":");
        out.append(printed("%d", static_cast<int>(song->values[kBass])));
    } else if (index == kTempo) {
        out.append(",\"tempo\":");
        out.append(printed("%d", static_cast<int>(song->values[kTempo])));
    } else if (index == kEnergy) {
        out.append(",\"energy\":");
        out.append(printed("%.2lf", getAbsoluteMoodEnergy(song)));
    }
}

// Profile values are doubles; bass and tempo are written as whole numbers
// like the song statistics.
void AcousticTweak::appendProfileStats(StringConcatenator& out, const Profile* profile) const {
    if (profile == nullptr) return;
    if (index == kBass) {
        out.append(",\"bass\":");
        // The cast selects the int overload that "%d" needs and drops the fraction: 117.8 is
        // written as 117.
        out.append(printed("%d", static_cast<int>(profile->values[kBass])));
    } else if (index == kTempo) {
        out.append(",\"tempo\":");
        out.append(printed("%d", static_cast<int>(profile->values[kTempo])));
    } else if (index == kEnergy) {
        out.append(",\"energy\":");
        out.append(printed("%.2lf", getAbsoluteMoodEnergy(profile)));
    }
}

void AcousticTweak::appendStats(StringConcatenator& out, const Album* album) const {
    // The album's profile may be null; appendProfileStats then writes nothing.
    if (album != nullptr) appendProfileStats(out, album->profile);
}

void AcousticTweak::appendStats(StringConcatenator& out, const Artist* artist) const {
    if (artist != nullptr) appendProfileStats(out, artist->profile);
}
