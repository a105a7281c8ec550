// What a DJ's recipe tells about an item and about the library, in the
// machine-readable forms the front ends ask for.
#include <charconv>
#include <cmath>
#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/OrxDataTag.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "engine/SongCollector.h"
#include "foundation/DataInput.h"
#include "foundation/escapes.h"
#include "foundation/textutil.h"
#include "mixing/DJ.h"
#include "mixing/Recipe.h"
#include "mixing/Spice.h"

using namespace Veltracore;

namespace {

// The averaged analysis of the songs when more than 5 of them are given and
// at least 6 have data.
bool averagedProfile(short* out, const std::vector<Song*>& songs) {
    if (songs.size() <= 5) return false;
    // A vector of Song pointers does not convert to one of MusicData pointers, so the pointers are
    // copied one by one.
    std::vector<MusicData*> items(songs.begin(), songs.end());
    return getRawProfile(out, items, 6);
}

// Tries the album's average, then the average over the artist's songs, then the artist's server
// values. On false the caller must not use the array, which may be unfilled.
bool songProfile(short* out, const Song* song) {
    if (song->album != nullptr && averagedProfile(out, song->album->songs)) return true;
    if (song->artist == nullptr) return false;
    // The returned list is deleted here on every path out; a null list just moves on to the server
    // values.
    std::unique_ptr<std::vector<Song*>> artistSongs(song->artist->getSongs(nullptr));
    if (artistSongs && averagedProfile(out, *artistSongs)) return true;
    if (song->artist->serverValues == nullptr) return false;
    for (int i = 0; i < kAnalysisValues; ++i) out[i] = static_cast<short>(song->artist->serverValues[i]);
    return true;
}

// "%lf" in the C locale whatever the process locale; a value that is not
// finite, which JSON cannot hold, as null.
std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    // The longest finite double takes a sign, 309 digits, a point and 6 decimals, 317 characters
    // in all, so the conversion cannot run out of room. 0.5 becomes "0.500000".
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// ct counts the items the metric finds relevant. aux depends on lock: for a lock, the items that
// it alone refuses; for another metric, the relevant items that pass all locks.
struct NamedMetric {
    std::unique_ptr<SpiceMetric> metric;
    std::string name;
    bool lock;
    int ct = 0;
    int aux = 0;
};

// Counts over the items as the metrics see them and writes the array.
template <typename Item>
void writeMetrics(StringConcatenator& out, std::vector<NamedMetric>& metrics, const std::vector<Item*>& items,
                  bool leadingComma) {
    int locks = 0;
    for (const NamedMetric& entry : metrics)
        if (entry.lock) ++locks;
    int others = static_cast<int>(metrics.size()) - locks;
    int overall = 0;
    int total = static_cast<int>(items.size());
    for (const Item* item : items) {
        int refusals = 0;
        NamedMetric* firstRefusal = nullptr;
        // The loop does not stop at a refusal, because ct must count each metric independently of
        // the others.
        for (NamedMetric& entry : metrics) {
            bool relevant = entry.metric->isRelevant(item);
            if (relevant) ++entry.ct;
            if (entry.lock && !relevant) {
                // Only the first refusing lock is remembered, which is enough: it is used only
                // when the total is exactly one. With locks A and B, an item refused by A alone
                // adds 1 to A's aux, and an item refused by both adds to neither.
                if (refusals++ == 0) firstRefusal = &entry;
            }
        }
        if (refusals == 0) {
            ++overall;
            // A second pass is needed because a metric may stand before a lock in the list, when
            // the verdict of all locks is not yet known. Without locks the pass is skipped and aux
            // stays 0, as it would only repeat ct.
            if (locks > 0 && others > 0)
                for (NamedMetric& entry : metrics)
                    if (!entry.lock && entry.metric->isRelevant(item)) ++entry.aux;
        } else if (refusals == 1) {
            ++firstRefusal->aux;
        }
    }
    if (leadingComma) out.append(",");
    out.append("\"metrics\":[");
    bool first = true;
    // Locks are written first, then the others, each group in recipe order. The comma flag spans
    // both groups, so an empty first group leaves no stray comma.
    for (bool lockGroup : {true, false}) {
        for (const NamedMetric& entry : metrics) {
            if (entry.lock != lockGroup) continue;
            if (!first) out.append(",");
            first = false;
            out.append("{\"name\":\"" + jsonEncode(entry.name) + "\",\"ct\":" + std::to_string(entry.ct) +
                       ",\"aux\":" + std::to_string(entry.aux) + ",\"total\":" + std::to_string(total));
            if (entry.lock) out.append(",\"lock\":1");
            out.append("}");
        }
    }
    // A single metric gets no summary. With two or more, entries precede it, so its leading comma
    // is right. Without locks every item passes and ct equals total.
    if (metrics.size() > 1)
        out.append(",{\"name\":\"overall\",\"ct\":" + std::to_string(overall) +
                   ",\"aux\":0,\"total\":" + std::to_string(total) + "}");
    out.append("]");
}

// A template so that the song and the profile mix engines share it, the argument types choosing
// the createSpiceMetric overload. Spices that return no metric are left out, and the result owns
// the metrics it holds.
template <typename Engines, typename Seeds>
std::vector<NamedMetric> collectMetrics(const Recipe* recipe, Engines& mixEngine, Engine* engine, Seeds& seeds) {
    std::vector<NamedMetric> metrics;
    if (recipe == nullptr) return metrics;
    for (const Spice* spice : recipe->spices) {
        SpiceMetric* metric = spice->createSpiceMetric(mixEngine, engine, seeds);
        if (metric == nullptr) continue;
        NamedMetric entry;
        entry.metric.reset(metric);
        entry.name = spice->describe();
        entry.lock = spice->isLock();
        metrics.push_back(std::move(entry));
    }
    return metrics;
}

}  // namespace

namespace Veltracore {

std::string DJ::getDataString(const MusicData* item) const {
    OrxDataTag record;
    int acousticNumber = 0;
    // The type must be checked before the cast. Items of other types keep the number 0 and get no
    // acoustic profile.
    if (item->getMusicDataType() == 2) {
        const Song* song = static_cast<const Song*>(item);
        acousticNumber = song->songID;
        short profile[kAnalysisValues];
        if (songProfile(profile, song)) record.setAcousticProfile(profile);
    }
    if (item->hasData()) record.setAcousticData(acousticNumber, 0, item->values);
    // The spices add their parts before the record is written out below; anything added later
    // would be missing from the text.
    if (recipe != nullptr)
        for (const Spice* spice : recipe->spices) spice->appendData(item, &record);
    BufferDataOutput out;
    record.writeExternal(out);
    return base64encode(reinterpret_cast<const char*>(out.bytes.data()), static_cast<int>(out.bytes.size()));
}

void DJ::appendMetrics(StringConcatenator& out, MixEngine& mixEngine, Engine* engine, std::vector<MusicData*>& seeds,
                       bool leadingComma) const {
    std::vector<NamedMetric> metrics = collectMetrics(recipe, mixEngine, engine, seeds);
    // Returns before the comma is written, so a caller asking for a leading comma gets no dangling
    // one.
    if (metrics.empty()) return;
    writeMetrics(out, metrics, engine->songs, leadingComma);
}

void DJ::appendMetrics(StringConcatenator& out, ProfileMixEngine& mixEngine, Engine* engine,
                       std::vector<ProfileProvider*>& seeds, bool leadingComma) const {
    std::vector<NamedMetric> metrics = collectMetrics(recipe, mixEngine, engine, seeds);
    if (metrics.empty()) return;
    // The first seed alone decides between albums and artists; an empty list or a null first seed
    // means artists.
    if (!seeds.empty() && seeds.front() != nullptr && seeds.front()->getProfileType() == 2)
        writeMetrics(out, metrics, engine->albums, leadingComma);
    else
        writeMetrics(out, metrics, engine->artists, leadingComma);
}

void DJ::appendStats(StringConcatenator& out, FastScore* result, std::vector<MusicData*>& seeds) const {
    // The text starts with a comma, so the caller must already have written a member of the
    // enclosing object.
    out.append(",\"stats\":{\"score\":" + jsonNumber(result->score));
    if (!seeds.empty()) appendExtraStats(out, result, this, seeds);
    if (recipe != nullptr) {
        const MusicData* item = result->item;
        // Spices receive null for a missing item or one that is not a song, so their appendStats
        // must accept that.
        const Song* song = item != nullptr && item->getMusicDataType() == 2 ? static_cast<const Song*>(item) : nullptr;
        for (const Spice* spice : recipe->spices) spice->appendStats(out, song);
    }
    out.append("}");
}

void appendExtraStats(StringConcatenator& out, const FastScore*, const DJ*, std::vector<MusicData*>&) {
    out.append(",\"mult\":0");
}

}  // namespace Veltracore
