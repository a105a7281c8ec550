// Clustering suggestion rows, against its floor: grouping the same rows by
// the same exact key in a plain hash map, with no clusters made. The rule
// that compares every pair is timed beside them for the smaller counts.
// "ratio" is clustering's time over the floor's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "autotag/TagEdits.h"

using namespace Veltracore;

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Suggestions as a server run gives them: many albums proposed for many
// songs, about four rows alike on average.
std::vector<std::unique_ptr<AutoTagsTableRow>> makeRows(int count) {
    // The fixed seed gives the same rows for a given count on every run.
    std::mt19937 random(11);
    std::vector<std::unique_ptr<AutoTagsTableRow>> rows;
    for (int i = 0; i < count; ++i) {
        auto row = std::make_unique<AutoTagsTableRow>();
        // A count of 2000 gives 500 possible groups, so about four rows each. The max keeps the
        // divisor above zero for counts under 4.
        const int group = static_cast<int>(random() % std::max(1, count / 4));
        row->filePath = L"/Music/Artist " + std::to_wstring(group) + L"/" + std::to_wstring(i) + L".mp3";
        // Field and both values follow from the group number alone, so two rows share a key
        // exactly when they share a group. The path holds i and differs in each row.
        row->field = group % 3 == 0 ? kTagAlbum : kTagArtist;
        row->oldValue = L"Old value of group " + std::to_wstring(group);
        row->newValue = L"New value of group " + std::to_wstring(group);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each row not yet taken leads a group and takes every later row equal to it. Comparing with the
// leader is enough because equality carries over between rows. A row without a match makes no
// group.
size_t pairwise(std::vector<AutoTagsTableRow*>& rows) {
    std::vector<bool> taken(rows.size(), false);
    size_t groups = 0;
    // Writing i + 1 < size, not i < size - 1, keeps the unsigned arithmetic from wrapping when
    // there are no rows.
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        if (taken[i]) continue;
        bool any = false;
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (!taken[j] && rows[j]->field == rows[i]->field && rows[j]->oldValue == rows[i]->oldValue &&
                rows[j]->newValue == rows[i]->newValue) {
                taken[j] = true;
                any = true;
            }
        if (any) ++groups;
    }
    return groups;
}

size_t hashFloor(std::vector<AutoTagsTableRow*>& rows) {
    // The separators keep neighbouring texts apart in the key: without them "ab" then "c" would
    // equal "a" then "bc".
    std::unordered_map<std::wstring, size_t> counts;
    counts.reserve(rows.size());
    for (const AutoTagsTableRow* r : rows)
        ++counts[std::to_wstring(r->field) + L'\x1f' + r->oldValue + L'\x1f' + r->newValue];
    size_t groups = 0;
    // Only keys seen at least twice count, as in pairwise: counts of 3, 1 and 2 give two groups.
    for (const auto& [key, n] : counts) groups += n > 1;
    return groups;
}

void BM_ClusterSuggestions(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto owned = makeRows(count);
    std::vector<AutoTagsTableRow*> rows;
    // owned keeps the rows alive for the whole benchmark, while rows only borrows them.
    for (auto& r : owned) rows.push_back(r.get());
    double clusterSeconds = 0;
    size_t clustersMade = 0;
    for (auto _ : state) {
        std::vector<AutoTagsCluster*> clusters;
        const auto start = std::chrono::steady_clock::now();
        clusterSuggestions(rows, clusters);
        clusterSeconds += since(start);
        clustersMade = clusters.size();
        for (AutoTagsCluster* c : clusters) {
            // This clean-up lies outside the timed span. The rows must outlive the clusters,
            // because the next iteration groups the same ones again.
            c->clear();
            delete c;
        }
    }
    auto start = std::chrono::steady_clock::now();
    const size_t floorGroups = hashFloor(rows);
    const double floorSeconds = since(start);
    if (floorGroups != clustersMade) state.SkipWithError("clustering and the floor disagree");
    const double perRun = clusterSeconds / static_cast<double>(state.iterations());
    state.counters["cluster_ms"] = perRun * 1e3;
    state.counters["floor_ms"] = floorSeconds * 1e3;
    state.counters["ratio"] = perRun / floorSeconds;
    // The pairwise work grows with the square of the count: 200000 rows would take about a hundred
    // times as long as 20000.
    if (count <= 20000) {
        start = std::chrono::steady_clock::now();
        const size_t pairGroups = pairwise(rows);
        state.counters["pairwise_ms"] = since(start) * 1e3;
        if (pairGroups != clustersMade) state.SkipWithError("clustering and the pairwise rule disagree");
    }
    state.counters["clusters"] = static_cast<double>(clustersMade);
}

}  // namespace

BENCHMARK(BM_ClusterSuggestions)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);
