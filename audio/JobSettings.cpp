/*
 * Holds the process-wide settings of background processing and turns measured durations into the
 * averages that later run estimates use. measureTask picks the ring and statistic for a kind, and
 * record overwrites the oldest of five values and recomputes the mean. Nothing here locks, so the
 * rings rely on their callers for exclusion.
 */
#include "audio/JobSettings.h"

namespace Veltracore {

int numThreads = 1;
int refreshSocialData = 60;
bool storeRelated = false;
int autoburn_mode = 0;
bool doAnalysis = true;
bool doNameLookups = true;
bool doGenreLookups = true;
bool doArtistLookups = true;
bool requireAUIDs = false;
bool useSHA1 = true;
double analysisTimeoutMultiplier = 3.0;
std::atomic<bool> skipNetwork{false};

double secondsPerLookup = 5.0;
double secondsPerFP = 5.0;
double secondsPerAnalysisSecond = 1.0;
bool updateTrends = false;

namespace {

struct Trend {
    double values[5] = {};
    int pos = 0;
    int count = 0;
};
Trend lookupTrends, fingerprintTrends, analysisTrends;

void record(Trend& trend, double& statistic, double value) {
    if (trend.count < 5) ++trend.count;
    trend.values[trend.pos] = value;
    trend.pos = (trend.pos + 1) % 5;
    double sum = 0;
    // Only the filled slots count, so the first value replaces the default outright: 4 gives 4.0,
    // then 8 gives (4 + 8) / 2 = 6.0.
    for (int i = 0; i < trend.count; ++i) sum += trend.values[i];
    statistic = sum / trend.count;
}

}  // namespace

void measureTask(int kind, double value) {
    updateTrends = true;
    switch (kind) {
        case 0:
            record(lookupTrends, secondsPerLookup, value);
            break;
        case 1:
            record(fingerprintTrends, secondsPerFP, value);
            break;
        case 2:
            record(analysisTrends, secondsPerAnalysisSecond, value);
            break;
        default:
            break;
    }
}

void resetTrends() {
    lookupTrends = fingerprintTrends = analysisTrends = Trend();
    secondsPerLookup = 5.0;
    secondsPerFP = 5.0;
    secondsPerAnalysisSecond = 1.0;
    updateTrends = false;
}

LookupHooks lookupHooks = clientLookups();
bool (*engineSaver)(Engine*, bool, void*) = nullptr;

}  // namespace Veltracore
