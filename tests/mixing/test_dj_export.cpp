// The DJ exports: the data string of an item, the "metrics" array and the
// "stats" member, each parsed back.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/OrxDataTag.h"
#include "engine/Song.h"
#include "engine/SongCollector.h"
#include "foundation/sha1.h"
#include "foundation/textutil.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"

using namespace Veltracore;

namespace {

// Stub spices with predicates on song ids are put into a DJ's recipe, and the JSON fragments the
// DJ writes are wrapped in braces, parsed by Qt and checked field by field. MetricSpice hands its
// predicate to a PredicateMetric when metrics are written, and adds its own member or genre when
// stats or the data record are written. PredicateMetric accepts every artist and no album, so a
// count tells which kind of item was counted. The fixture owns the songs and artists, while the
// engine only lists them. The last tests check the counting helpers and the definition's digest
// without JSON.
class PredicateMetric : public SpiceMetric {
public:
    explicit PredicateMetric(std::function<bool(const Song*)> test) : test(std::move(test)) {}
    bool isRelevant(const Artist*) const override { return true; }
    bool isRelevant(const Album*) const override { return false; }
    bool isRelevant(const Song* song) const override { return test(song); }
    std::function<bool(const Song*)> test;
};

// A spice reporting a metric under a name, and a statistics member per song.
class MetricSpice : public Spice {
public:
    MetricSpice(std::string name, bool lock, std::function<bool(const Song*)> test)
        : name(std::move(name)), lock(lock), test(std::move(test)) {}
    std::string describe() const override { return name; }
    bool isLock() const override { return lock; }
    SpiceMetric* createSpiceMetric(MixEngine&, Engine*, std::vector<MusicData*>&) const override {
        return new PredicateMetric(test);
    }
    SpiceMetric* createSpiceMetric(ProfileMixEngine&, Engine*, std::vector<ProfileProvider*>&) const override {
        return new PredicateMetric(test);
    }
    void appendStats(StringConcatenator& out, const Song* song) const override {
        // Starts with a comma because it continues the stats object after the score. The name is
        // written unescaped, so tests that read stats need a name without quotes, backslashes or
        // control characters.
        out.append(",\"" + name + "\":" + std::to_string(song != nullptr ? song->songID : -1));
    }
    void appendData(const MusicData*, OrxDataTag* record) const override {
        // A spice with an empty name leaves the record as it is; the others leave 77 as a mark
        // that they were asked.
        if (!name.empty()) record->setCoreGenre(77);
    }
    std::string name;
    bool lock;
    std::function<bool(const Song*)> test;
};

// A library of ten songs with ids 1 to 10, and three artists.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int id = 1; id <= 10; ++id) {
            songs.push_back(std::make_unique<Song>());
            songs.back()->songID = id;
            engine.songs.push_back(songs.back().get());
        }
        for (int i = 0; i < 3; ++i) {
            artists.push_back(std::make_unique<Artist>());
            engine.artists.push_back(artists.back().get());
        }
        dj.name = L"d";
        dj.recipe = new Recipe(L"r");
    }
    // Members are destroyed in reverse order, so the songs and artists go before the engine.
    // Emptying its lists first keeps the engine's destructor from meeting pointers to deleted
    // items.
    void TearDown() override {
        engine.songs.clear();
        engine.artists.clear();
    }
    void addSpice(Spice* spice) { dj.recipe->spices.push_back(spice); }

    QJsonObject parse(const std::string& text) {
        QJsonParseError error;
        QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // After a failed parse the test goes on with an empty object.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << text << " " << error.errorString().toStdString();
        EXPECT_TRUE(document.isObject()) << text;
        return document.object();
    }

    QJsonArray metricsOf(bool leadingComma) {
        StringConcatenator out;
        MixEngine mix;
        std::vector<MusicData*> seeds;
        dj.appendMetrics(out, mix, &engine, seeds, leadingComma);
        std::string text = out.getString();
        if (!leadingComma) {
            // rfind with position 0 can match only at the start, so this checks that the text
            // begins with the key and no comma.
            EXPECT_EQ(text.rfind("\"metrics\":[", 0), 0u) << text;
        }
        // A fragment with a leading comma is valid JSON only behind another member, hence the
        // added "first".
        return parse(leadingComma ? "{\"first\":1" + text + "}" : "{" + text + "}")["metrics"].toArray();
    }

    Engine engine{nullptr, false, false};
    std::vector<std::unique_ptr<Song>> songs;
    std::vector<std::unique_ptr<Artist>> artists;
    DJ dj;
};

void expectEntry(const QJsonValue& value, const char* name, int ct, int aux, int total, bool lock) {
    QJsonObject entry = value.toObject();
    EXPECT_EQ(entry["name"].toString().toStdString(), name);
    // The default of -1 makes a missing or non-numeric field differ from a real count of 0.
    EXPECT_EQ(entry["ct"].toInt(-1), ct) << name;
    EXPECT_EQ(entry["aux"].toInt(-1), aux) << name;
    EXPECT_EQ(entry["total"].toInt(-1), total) << name;
    // Only locks carry the "lock" member; for other metrics it must be absent, not 0.
    EXPECT_EQ(entry.contains("lock"), lock) << name;
    if (lock) {
        EXPECT_EQ(entry["lock"].toInt(), 1);
    }
}

TEST_F(ExportTest, MetricsCountLocksOthersAndOverall) {
    addSpice(new MetricSpice("even \"ids\" \\ here", false, [](const Song* s) { return s->songID % 2 == 0; }));
    // The name is split into two literals because a hex escape takes in all hex digits that
    // follow: joined, the "da" of "data" would become part of \x01. Parsing back the same text
    // shows that control characters are escaped.
    addSpice(
        new MetricSpice("no\r\x01"
                        "data\t",
                        false, [](const Song*) { return false; }));
    addSpice(new MetricSpice("lock below 8", true, [](const Song* s) { return s->songID < 8; }));
    addSpice(new MetricSpice("lock below 10", true, [](const Song* s) { return s->songID < 10; }));
    for (bool leadingComma : {false, true}) {
        SCOPED_TRACE(leadingComma);
        QJsonArray metrics = metricsOf(leadingComma);
        // Locks come first whatever their place in the recipe, then the other metrics in recipe
        // order, then the overall entry.
        ASSERT_EQ(metrics.size(), 5);
        // Songs 8 and 9 are refused by the first lock alone, 10 by both.
        expectEntry(metrics[0], "lock below 8", 7, 2, 10, true);
        // For a lock, "aux" counts the songs it alone refuses. This one refuses just song 10,
        // which the other lock refuses too, so the count is 0.
        expectEntry(metrics[1], "lock below 10", 9, 0, 10, true);
        // For other metrics "aux" counts the matching songs that also pass all locks: of 2, 4, 6,
        // 8 and 10 those are 2, 4 and 6.
        expectEntry(metrics[2], "even \"ids\" \\ here", 5, 3, 10, false);
        expectEntry(metrics[3],
                    "no\r\x01"
                    "data\t",
                    0, 0, 10, false);
        // The overall count holds the songs that pass every lock, 1 to 7. Metrics that are no
        // locks don't reduce it: the second one matches no song at all.
        expectEntry(metrics[4], "overall", 7, 0, 10, false);
    }
}

TEST_F(ExportTest, OneLockAndOneOtherMetricOverTenSongs) {
    addSpice(new MetricSpice("keeps 1-7", true, [](const Song* s) { return s->songID <= 7; }));
    addSpice(new MetricSpice("odd", false, [](const Song* s) { return s->songID % 2 == 1; }));
    QJsonArray metrics = metricsOf(false);
    ASSERT_EQ(metrics.size(), 3);
    // With a single lock, all the songs it refuses are refused by it alone: 8, 9 and 10.
    expectEntry(metrics[0], "keeps 1-7", 7, 3, 10, true);
    // Odd ids are 1, 3, 5, 7 and 9; the lock drops 9, which leaves 4.
    expectEntry(metrics[1], "odd", 5, 4, 10, false);
    expectEntry(metrics[2], "overall", 7, 0, 10, false);
}

TEST_F(ExportTest, ASingleMetricHasNoOverallEntryAndNoMetricWritesNothing) {
    // A plain Spice supplies no metric, so the array is left out together with its comma, and the
    // surrounding JSON stays valid.
    addSpice(new Spice());
    StringConcatenator none;
    MixEngine mix;
    std::vector<MusicData*> seeds;
    dj.appendMetrics(none, mix, &engine, seeds, true);
    EXPECT_EQ(none.getString(), "");

    addSpice(new MetricSpice("", false, [](const Song*) { return true; }));
    QJsonArray metrics = metricsOf(false);
    ASSERT_EQ(metrics.size(), 1);
    // An empty name still gets an entry. Without locks every match counts as passing them, so
    // "aux" equals "ct".
    expectEntry(metrics[0], "", 10, 0, 10, false);

    DJ bare;
    StringConcatenator out;
    bare.appendMetrics(out, mix, &engine, seeds, true);
    EXPECT_EQ(out.getString(), "");
}

TEST_F(ExportTest, ProfileMetricsCountArtistsWithoutAlbumSeeds) {
    addSpice(new MetricSpice("all", false, [](const Song*) { return true; }));
    StringConcatenator out;
    ProfileMixEngine mix;
    std::vector<ProfileProvider*> seeds;
    dj.appendMetrics(out, mix, &engine, seeds, false);
    QJsonArray metrics = parse("{" + out.getString() + "}")["metrics"].toArray();
    ASSERT_EQ(metrics.size(), 1);
    // The total of 3 shows that artists are counted, not the ten songs or the albums.
    expectEntry(metrics[0], "all", 3, 0, 3, false);
}

TEST_F(ExportTest, StatsHoldTheScoreTheMultAndTheSpiceMembers) {
    addSpice(new MetricSpice("id", false, [](const Song*) { return true; }));
    addSpice(new Spice());
    FastScore result{1234.5, songs[2].get()};
    std::vector<MusicData*> noSeeds;
    std::vector<MusicData*> seeds{songs[0].get()};

    StringConcatenator plain;
    dj.appendStats(plain, &result, noSeeds);
    QJsonObject stats = parse("{\"item\":1" + plain.getString() + "}")["stats"].toObject();
    EXPECT_DOUBLE_EQ(stats["score"].toDouble(), 1234.5);
    EXPECT_FALSE(stats.contains("mult"));
    EXPECT_EQ(stats["id"].toInt(), 3);
    // The score is written in fixed notation with six decimals.
    EXPECT_NE(plain.getString().find("1234.500000"), std::string::npos);

    StringConcatenator withSeeds;
    dj.appendStats(withSeeds, &result, seeds);
    stats = parse("{\"item\":1" + withSeeds.getString() + "}")["stats"].toObject();
    // "mult" appears once there are seeds, even when its value is 0.
    EXPECT_EQ(stats["mult"].toInt(-1), 0);

    DJ bare;
    FastScore odd{std::nan(""), nullptr};
    StringConcatenator out;
    bare.appendStats(out, &odd, seeds);
    stats = parse("{\"item\":1" + out.getString() + "}")["stats"].toObject();
    // JSON has no NaN, so the score becomes null. The DJ has no recipe and adds no spice members,
    // which leaves just "score" and "mult".
    EXPECT_TRUE(stats["score"].isNull());
    EXPECT_EQ(stats.size(), 2);
}

TEST_F(ExportTest, DataStringCarriesTheAnalysisProfileAndSpiceBlocks) {
    Song* song = songs[4].get();
    std::unique_ptr<OrxDataTag> empty(parseDataTag(dj.getDataString(song)));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->blocks.empty());

    // An album of 5 songs is too small: the artist's server values serve.
    Album album;
    Artist artist;
    for (int i = 0; i < 5; ++i) {
        songs[i]->flags |= kSongHasData;
        for (int v = 0; v < kAnalysisValues; ++v) songs[i]->values[v] = static_cast<int16_t>(100 * i + v);
        album.songs.push_back(songs[i].get());
    }
    song->album = &album;
    song->artist = &artist;
    // One element more than a song has analysis values, which is why the loop below runs up to and
    // including kAnalysisValues.
    artist.serverValues = new double[kAnalysisValues + 1];
    for (int v = 0; v <= kAnalysisValues; ++v) artist.serverValues[v] = v + 0.75;
    addSpice(new MetricSpice("genre", false, [](const Song*) { return true; }));

    std::unique_ptr<OrxDataTag> record(parseDataTag(dj.getDataString(song)));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->acousticValue, 5);
    ASSERT_NE(record->acousticValues, nullptr);
    EXPECT_EQ(record->acousticValues[3], 403);
    ASSERT_NE(record->acousticProfile, nullptr);
    EXPECT_EQ(record->acousticProfile[0], 0);
    // The server value is 34.75: the fraction is cut off, not rounded.
    EXPECT_EQ(record->acousticProfile[34], 34);
    EXPECT_EQ(record->coreGenre, 77);

    // A sixth analysed song makes the album's average the profile.
    songs[5]->flags |= kSongHasData;
    for (int v = 0; v < kAnalysisValues; ++v) songs[5]->values[v] = static_cast<int16_t>(500 + v);
    album.songs.push_back(songs[5].get());
    record.reset(parseDataTag(dj.getDataString(song)));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->acousticProfile, nullptr);
    // The first values of the six songs are 0, 100, 200, 300, 400 and 500, with an average of 250.
    // The artist's server values would have given 0.
    EXPECT_EQ(record->acousticProfile[0], 250);
    // The album and artist are locals while the song belongs to the fixture, so its pointers are
    // reset before they dangle.
    song->album = nullptr;
    song->artist = nullptr;
}

TEST_F(ExportTest, MetricHelpersCountTheLibrary) {
    PredicateMetric metric([](const Song* s) { return s->songID > 6; });
    EXPECT_EQ(metric.getRelevantSongCount(&engine), 4);
    EXPECT_EQ(metric.getRelevantArtistCount(&engine), 3);
    EXPECT_EQ(metric.getRelevantAlbumCount(&engine), 0);
}

TEST_F(ExportTest, DefinitionTextFeedsTheDigestOnlyWhenPresent) {
    auto digestOf = [](const DJ& dj) {
        SHA_INFO info;
        sha_init(&info);
        dj.sha_update(&info);
        unsigned char digest[20];
        sha_final(digest, &info);
        // The length is given because a digest may contain zero bytes, which would otherwise end
        // the string early.
        return std::string(reinterpret_cast<char*>(digest), 20);
    };
    auto digestOfText = [](const std::string& text) {
        SHA_INFO info;
        sha_init(&info);
        sha_update(&info, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        unsigned char digest[20];
        sha_final(digest, &info);
        return std::string(reinterpret_cast<char*>(digest), 20);
    };
    DJ empty;
    EXPECT_EQ(digestOf(empty), digestOfText(""));
    dj.definition = "<dj name=\"d\"/>";
    // This DJ also has a name and a recipe, so equality shows that only the definition's bytes
    // enter the digest.
    EXPECT_EQ(digestOf(dj), digestOfText(dj.definition));
    EXPECT_NE(digestOf(dj), digestOf(empty));
}

}  // namespace
