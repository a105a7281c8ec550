// A document that arrives in 64-byte reads, as a peer writing in small pieces
// sends it, against the floor of the same document arriving in one read.
// The ratio should stay flat as the document grows: each read costs what it
// brought, not what came before it.
#include "pluginapi/NParser.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using plugin_api_definition::NParser;
using plugin_api_definition::xmlObject;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

QByteArray document(int size) {
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><exit plug-in-id=\"p\" message-id=\"m\" description=\"") +
           QByteArray(size, 'd') + QByteArray("\"/>");
}

// Seconds to frame and parse the document read in pieces of `step` bytes.
double frame(const QByteArray& bytes, qsizetype step, benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    NParser::Pending pending;
    QStringList pieces;
    QStringList errors;
    bool ok = false;
    int documents = 0;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        for (xmlObject* entry : NParser::parseBytes(pending, bytes.mid(at, step), pieces, errors, &ok)) {
            documents += entry != nullptr;
            delete entry;
        }
    }
    if (documents != 1 || !pending.isEmpty()) state.SkipWithError("the document was not read whole");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DocumentInSmallReads(benchmark::State& state) {
    qInstallMessageHandler(quiet);
    const QByteArray bytes = document(static_cast<int>(state.range(0)));
    double dripped = 0;
    double whole = 0;
    for (auto _ : state) {
        dripped += frame(bytes, 64, state);
        whole += frame(bytes, bytes.size(), state);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["dripped_ms"] = dripped / runs * 1e3;
    state.counters["one_read_ms"] = whole / runs * 1e3;
    state.counters["ratio"] = dripped / whole;
    state.SetBytesProcessed(state.iterations() * bytes.size());
    qInstallMessageHandler(nullptr);
}

BENCHMARK(BM_DocumentInSmallReads)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
