// Hot paths of the engine's text handling: conversions at the wide/narrow
// boundary, name comparison while sorting, Base64 of tag data and the lock
// taken around every facade call.
#include "foundation/CocoaUtil.h"
#include "foundation/connect2.h"
#include "foundation/escapes.h"
#include "foundation/textutil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Cycles through the six pieces until at least n wide characters are there, then cuts to exactly
// n. With 32-bit wchar_t a round is 37 characters, so n = 64 stops after twelve pieces at 74 and
// drops the last ten.
std::wstring sampleText(size_t n) {
    const std::wstring pieces[] = {L"The ",  L"Beatles",     L" \u00e9t\u00e9 ",
                                   L"AC/DC", L" \U0001F600", L"Guns N' Roses "};
    std::wstring out;
    for (size_t i = 0; out.size() < n; ++i) out += pieces[i % 6];
    out.resize(n);
    return out;
}

void BM_Squash(benchmark::State& state) {
    std::wstring text = sampleText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(squash(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Squash)->Arg(64)->Arg(4096);

void BM_Expand(benchmark::State& state) {
    // The narrow text is prepared outside the loop. Items still count wide characters, not bytes,
    // so the rate compares directly with BM_Squash.
    std::string text = squash(sampleText(static_cast<size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(expand(text.c_str()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Expand)->Arg(64)->Arg(4096);

// Sorting artist names the way the engine's sorters do.
void BM_SortNamesIgnoringPunctuation(benchmark::State& state) {
    std::mt19937 rng(1);
    const std::wstring words[] = {L"the", L"Beatles", L"\u00c9t\u00e9", L"AC/DC", L"rock", L"Roll", L"n'", L"Jazz"};
    std::vector<std::wstring> names(static_cast<size_t>(state.range(0)));
    // Three words out of eight allow only 512 different names, so 10000 names hold many
    // duplicates. The comparison below must return false for equal names, as std::sort requires.
    for (auto& n : names)
        for (int w = 0; w < 3; ++w) n += words[rng() % 8] + L" ";
    for (auto _ : state) {
        // Each pass sorts a fresh copy, as sorting an already ordered list would measure another
        // case. The copying is part of the measured time.
        std::vector<std::wstring> copy = names;
        std::sort(copy.begin(), copy.end(), [](const std::wstring& a, const std::wstring& b) {
            return compareToIgnorePunctuation(getSortName(a.c_str()), getSortName(b.c_str())) < 0;
        });
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortNamesIgnoringPunctuation)->Arg(10000);

void BM_Base64RoundTrip(benchmark::State& state) {
    // Random bytes may include zeros, so lengths are passed explicitly all the way.
    std::string bytes(static_cast<size_t>(state.range(0)), '\0');
    std::mt19937 rng(2);
    for (char& b : bytes) b = static_cast<char>(rng());
    for (auto _ : state) {
        std::string text = base64encode(bytes.data(), static_cast<int>(bytes.size()));
        int n = 0;
        // The decoded array is released with delete[] at the end of each pass.
        std::unique_ptr<unsigned char[]> back(
            base64decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), n));
        benchmark::DoNotOptimize(back.get());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64RoundTrip)->Arg(65536);

void BM_UncontendedEngineLock(benchmark::State& state) {
    for (auto _ : state) {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, before the barrier below.
        LockOn on(innerLock, 1004, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UncontendedEngineLock);

}  // namespace
