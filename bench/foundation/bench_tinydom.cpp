// The XML tree reader over an attribute element made of entities, which
// expat hands over one piece per entity, against the floor of expat alone
// walking the same document with no handlers. The ratio should stay flat as
// the value grows.
#include "foundation/TinyDOM.h"

#include <expat.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

std::string entityDocument(int bytes) {
    std::string document = "<r><name>";
    for (int i = 0; i < bytes / 5; ++i) document += "&amp;";
    return document + "</name></r>";
}

void BM_EntityFilledAttribute(benchmark::State& state) {
    const int bytes = static_cast<int>(state.range(0));
    const std::string document = entityDocument(bytes);
    TinyContext schema;
    schema.addAttr("name");
    double reader = 0;
    double floor = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::string error;
        std::unique_ptr<TinyNode> tree(tinyParse(&schema, document, error));
        reader += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!tree || tree->get("name") != std::string(bytes / 5, '&')) state.SkipWithError("wrong value");

        start = std::chrono::steady_clock::now();
        XML_Parser parser = XML_ParserCreate(nullptr);
        const XML_Status status = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
        XML_ParserFree(parser);
        floor += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != XML_STATUS_OK) state.SkipWithError("expat failed");
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["reader_ms"] = reader / runs * 1e3;
    state.counters["expat_ms"] = floor / runs * 1e3;
    state.counters["ratio"] = reader / floor;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.size()));
}

BENCHMARK(BM_EntityFilledAttribute)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
