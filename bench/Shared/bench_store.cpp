// Filling the track library the way the controller adds files (path look-up,
// album and artist find-or-create, insert, commit), then working through the
// tracks by state the way the DJ thread's first pass does (25 at a time,
// each moved on to the next state and saved). The time per track should stay
// flat from 10 000 to 100 000 tracks.
#include "Shared/ovddatabase.h"
#include "Shared/ovdtrack.h"

#include <QList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AddTracksThenWorkThroughThemByState(benchmark::State& state) {
    qInstallMessageHandler(quiet);
    const int count = static_cast<int>(state.range(0));
    double insertSeconds = 0;
    double passSeconds = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        OVD::Database* db = OVD::Database::instance();
        if (!db->open(dir.filePath(QStringLiteral("bench.db")))) {
            state.SkipWithError("can't open the database");
            return;
        }

        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("/music/artist%1/album%2/track%3.mp3").arg(i / 100).arg(i / 10).arg(i);
            if (db->trackIdFromPath(path) != 0) {
                state.SkipWithError("path known already");
                return;
            }
            std::unique_ptr<OVD::Track> track(db->createTrackObject());
            track->setPath(path);
            track->setTitle(QStringLiteral("Track %1").arg(i));
            track->setAlbumAndArtist(QStringLiteral("Album %1").arg(i / 10), QStringLiteral("Artist %1").arg(i / 100));
            track->setGenre(QStringLiteral("Rock"));
            track->setTrackNumber(i % 10 + 1);
            track->setYear(1990 + i % 30);
            track->setPlayCount(i % 7);
            track->setState(OVD::Track::New);
            track->setOrxStatus(0);
            track->setOwnedByDj(true);
            if (!track->save()) {
                state.SkipWithError("insert failed");
                return;
            }
        }
        insertSeconds += secondsSince(start);

        start = std::chrono::steady_clock::now();
        int processed = 0;
        for (;;) {
            QList<OVD::Track*> list;
            db->loadListOfTracksWithStateOwnedByDj(OVD::Track::New, 25, list);
            if (list.isEmpty()) break;
            for (OVD::Track* track : list) {
                track->setState(OVD::Track::Analysed);
                track->setOrxStatus(1);
                track->setMixable(true);
                if (!track->save()) {
                    state.SkipWithError("commit failed");
                    qDeleteAll(list);
                    return;
                }
                ++processed;
            }
            qDeleteAll(list);
        }
        passSeconds += secondsSince(start);
        if (processed != count) state.SkipWithError("not every track was processed");
        OVD::Database::deleteInstance();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["insert_us_per_track"] = insertSeconds / runs / count * 1e6;
    state.counters["by_state_us_per_track"] = passSeconds / runs / count * 1e6;
    state.SetItemsProcessed(state.iterations() * count);
    qInstallMessageHandler(nullptr);
}

BENCHMARK(BM_AddTracksThenWorkThroughThemByState)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
