// The song collector: capacity by unit, misses, rules with parked
// candidates, the parking list itself and the result array; and the title
// order of songs.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/Song.h"
#include "engine/SongCollector.h"
#include "engine/SongOrder.h"

namespace {

using namespace Veltracore;

// The caller owns the song, while the collector only sees the raw pointer, so a test must keep the
// unique_ptr alive as long as it uses the collector. The length is narrowed to int16_t, so seconds
// must stay at or below 32767.
std::unique_ptr<Song> makeSong(const wchar_t* title, int seconds = 200, int size = 1000) {
    auto s = std::make_unique<Song>();
    s->setName(title);
    s->seconds = static_cast<int16_t>(seconds);
    s->fileSize = size;
    return s;
}

// The result says whether the collector wants more candidates, not whether it took this one: a
// song that is too long can return true, and the song that fills the last slot returns false.
// Tests therefore check getCount() or left as well.
bool offer(SongCollector& c, Song* s, double score = 1.0) {
    FastScore f{score, s};
    return c.add(&f);
}

// Refuses the songs of `blocked` for now (mayDefer left set) and the songs
// of `banned` for good.
class TestRule : public SongRejector {
public:
    // The sets are held by pointer, not copied, so a test can change what is refused between two
    // offers. They must outlive the collector that holds the rule.
    TestRule(std::set<const Song*>* blocked, std::set<const Song*>* banned, bool* deleted = nullptr)
        : blocked(blocked), banned(banned), deleted(deleted) {}
    ~TestRule() override {
        if (deleted != nullptr) *deleted = true;
    }
    // The ban is looked up first, so a song in both sets is refused for good. For a blocked song
    // mayDefer stays as the caller set it, which is what lets the collector park it.
    bool reject(SongCollector*, Song* song, bool& mayDefer) override {
        if (banned->count(song) != 0) {
            mayDefer = false;
            return true;
        }
        return blocked->count(song) != 0;
    }
    std::wstring getDescription() const override { return L"TestRule"; }
    void selfDestruct(void*) const override {}

    std::set<const Song*>* blocked;
    std::set<const Song*>* banned;
    // Set by the destructor, so a test can see when the rule is deleted; null when nobody asks.
    bool* deleted;
};

// Writes down each song it is told about, in order, so a test can compare both the number and the
// sequence of the notifications.
class CountingModifier : public PlaylistModifier {
public:
    explicit CountingModifier(std::vector<Song*>* heard) : heard(heard) {}
    void songAdded(SongCollector*, Song* song) override { heard->push_back(song); }
    std::vector<Song*>* heard;
};

// One row of the table: the amount and unit passed in, then the capacity in internal units, the
// expected number of result slots and the sort batch without rules.
struct CapacityCase {
    int amount;
    int unit;
    int64_t internal;
    int64_t slots;
    int64_t batch;
};

TEST(SongCollector, CapacitySlotsAndSortBatchFollowTheUnit) {
    // Unit 0 counts songs, so 3 stays 3. Unit 1 multiplies by 60, giving 10 * 60 = 600 seconds,
    // and unit 2 by 1048576, giving bytes. Unit 7 leaves the 5 as it is but still gets 100 slots
    // and a batch of 10.
    const CapacityCase cases[] = {
        {3, 0, 3, 3, 3},
        {10, 1, 600, 20, 4},
        {20, 2, 20 * 1048576LL, 40, 10},
        {5, 7, 5, 100, 10},
    };
    for (const CapacityCase& c : cases) {
        SCOPED_TRACE(c.unit);
        SongCollector collector(c.amount, c.unit);
        EXPECT_EQ(collector.capacity, c.internal);
        EXPECT_EQ(collector.left, c.internal);
        EXPECT_EQ(collector.getHighEstimate(), c.slots);
        EXPECT_EQ(collector.resultCapacity, c.slots);
        EXPECT_EQ(collector.getSortCapacity(), c.batch);
        std::set<const Song*> none;
        // The collector deletes its rules, so this one is handed over with a plain new. Both sets
        // may be the same empty one, since the mere presence of a rule doubles the batch, for
        // example from 4 to 8 for unit 1.
        collector.rejectors.push_back(new TestRule(&none, &none));
        EXPECT_EQ(collector.getSortCapacity(), 2 * c.batch);
    }
}

TEST(SongCollector, SongsThatDoNotFitAreMissesUntilTheTenth) {
    SongCollector collector(10, 1);
    // 700 seconds can't fit into 10 * 60 = 600, so each offer of this song is a miss and leaves
    // the results empty.
    auto tooLong = makeSong(L"Long", 700);
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(offer(collector, tooLong.get())) << i;
    EXPECT_EQ(collector.misses, 9);
    // The tenth miss in a row turns the answer to false, which asks the caller to stop offering.
    EXPECT_FALSE(offer(collector, tooLong.get()));
    EXPECT_EQ(collector.getCount(), 0);
    // A fitting song is still taken and charged its length.
    auto fits = makeSong(L"Fits", 500);
    EXPECT_TRUE(offer(collector, fits.get()));
    EXPECT_EQ(collector.left, 100);
}

TEST(SongCollector, AskToStopWhenTheLastSlotIsUsed) {
    SongCollector collector(3, 0);
    std::vector<std::unique_ptr<Song>> songs;
    for (int i = 0; i < 4; ++i) songs.push_back(makeSong(L"S"));
    std::vector<Song*> heard;
    collector.modifiers.push_back(new CountingModifier(&heard));
    EXPECT_TRUE(offer(collector, songs[0].get()));
    EXPECT_TRUE(offer(collector, songs[1].get()));
    // The third song is taken although the answer is false: left falls from 1 to 0, and the
    // modifier below has heard of all three.
    EXPECT_FALSE(offer(collector, songs[2].get()));
    EXPECT_EQ(collector.left, 0);
    EXPECT_EQ(heard, (std::vector<Song*>{songs[0].get(), songs[1].get(), songs[2].get()}));
    // Full results refuse even the ones that would be free.
    EXPECT_FALSE(collector.addDirect(songs[3].get(), 0.5));
    EXPECT_EQ(collector.getCount(), 3);
}

TEST(SongCollector, ParkedCandidatesAreTakenOnceTheRulesAllowThem) {
    std::set<const Song*> blocked;
    std::set<const Song*> banned;
    bool deleted = false;
    auto a = makeSong(L"A");
    auto b = makeSong(L"B");
    auto c = makeSong(L"C");
    {
        // The inner scope destroys the collector before the last check, which proves that its
        // destructor deletes the rule. The songs and sets are declared outside so that they
        // outlive it.
        SongCollector collector(5, 0);
        collector.rejectors.push_back(new TestRule(&blocked, &banned, &deleted));
        blocked = {a.get(), c.get()};
        banned = {b.get()};
        EXPECT_TRUE(offer(collector, a.get(), 0.25));
        EXPECT_EQ(collector.deferredCount, 1);
        // A final refusal is not parked, and the parked one is still refused.
        EXPECT_TRUE(offer(collector, b.get()));
        EXPECT_EQ(collector.deferredCount, 1);
        EXPECT_EQ(collector.getCount(), 0);
        // Once A is allowed it comes in place of the refused C, which is parked.
        blocked.erase(a.get());
        EXPECT_TRUE(offer(collector, c.get()));
        ASSERT_EQ(collector.getCount(), 1);
        EXPECT_EQ(collector.getSong(0), a.get());
        // The parked song keeps the score it was first offered with, 0.25, and doesn't take over
        // the 1.0 of the C that triggered the retry.
        EXPECT_EQ(collector.results[0].score, 0.25);
        ASSERT_EQ(collector.deferredCount, 1);
        EXPECT_EQ(collector.deferred[0].item, c.get());
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

TEST(SongCollector, TheParkingListHoldsAHundredAndTheFrontPushesTheLastOff) {
    SongCollector collector(5, 0);
    std::vector<std::unique_ptr<Song>> songs;
    for (int i = 0; i < 102; ++i) songs.push_back(makeSong(L"S"));
    // All 101 calls return true, yet the list stops at 100: songs[100] is appended past the end
    // and not kept, so true doesn't promise that a song is parked. The last entry stays songs[99].
    for (int i = 0; i < 101; ++i) EXPECT_TRUE(collector.insertDeferred(songs[i].get(), i, false));
    EXPECT_EQ(collector.deferredCount, 100);
    EXPECT_EQ(collector.deferred[99].item, songs[99].get());
    // songs[5] is already parked, so it is refused even at the front.
    EXPECT_FALSE(collector.insertDeferred(songs[5].get(), 0, true));
    EXPECT_TRUE(collector.insertDeferred(songs[101].get(), 7, true));
    EXPECT_EQ(collector.deferredCount, 100);
    EXPECT_EQ(collector.deferred[0].item, songs[101].get());
    EXPECT_EQ(collector.deferred[1].item, songs[0].get());
    EXPECT_EQ(collector.deferred[99].item, songs[98].get());
    // A collected song is not parked.
    ASSERT_TRUE(collector.addDirect(songs[100].get(), 1.0));
    EXPECT_FALSE(collector.insertDeferred(songs[100].get(), 1.0, false));
}

TEST(SongCollector, TruncateAndResizeKeepWhatTheyShould) {
    SongCollector collector(3, 0);
    std::vector<std::unique_ptr<Song>> songs;
    for (int i = 0; i < 5; ++i) songs.push_back(makeSong(L"S"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(collector.addDirect(songs[i].get(), i));
    // A negative length and a length equal to the count both leave the three results alone.
    collector.truncate(-1);
    collector.truncate(3);
    EXPECT_EQ(collector.getCount(), 3);
    // Growing copies the results into a larger array.
    collector.addToCapacityLeft(2);
    EXPECT_EQ(collector.resultCapacity, 5);
    EXPECT_EQ(collector.getSong(2), songs[2].get());
    EXPECT_TRUE(collector.addDirect(songs[3].get(), 3));
    collector.truncate(1);
    EXPECT_EQ(collector.getCount(), 1);
    // A capacity of nothing drops the results.
    collector.addToCapacityLeft(-5);
    EXPECT_EQ(collector.getCount(), 0);
    EXPECT_EQ(collector.resultCapacity, 0);
    EXPECT_FALSE(collector.addDirect(songs[4].get(), 1));
    // With no capacity the song counts as the first miss, so the answer is still true, unlike
    // addDirect just above.
    EXPECT_TRUE(offer(collector, songs[4].get()));
    EXPECT_EQ(collector.misses, 1);
    EXPECT_EQ(collector.getCount(), 0);
}

TEST(SongCollector, EmptyCollectorGrowsOneSongAtATime) {
    SongCollector collector;
    auto s = makeSong(L"S");
    EXPECT_EQ(collector.resultCapacity, 0);
    collector.addToCapacityLeft(1);
    EXPECT_FALSE(offer(collector, s.get()));
    EXPECT_EQ(collector.getCount(), 1);
    // The song has been collected, but preserve() answers from preserveList alone, so it is false
    // until the song is put there.
    EXPECT_FALSE(collector.preserve(s.get()));
    collector.preserveList.push_back(s.get());
    EXPECT_TRUE(collector.preserve(s.get()));
}

TEST(SongOrder, TitlesSortByTheirSortFormThenExactly) {
    auto zoo = makeSong(L"Banana");
    auto apple = makeSong(L"The Apple");
    auto go = makeSong(L"Go");
    auto goBang = makeSong(L"Go!");
    // An exact comparison would put The Apple after Banana, so the first pair shows that the sort
    // form decides. Go and Go! check the order of near-equal titles in both directions, and a song
    // is never before itself, as ordered containers and sorts require.
    const SongNameCompare before;
    EXPECT_TRUE(before(apple.get(), zoo.get()));
    EXPECT_FALSE(before(zoo.get(), apple.get()));
    EXPECT_TRUE(before(go.get(), goBang.get()));
    EXPECT_FALSE(before(goBang.get(), go.get()));
    EXPECT_FALSE(before(go.get(), go.get()));
}

}  // namespace
