#pragma once
// Bumpers: short station songs (jingles, idents) that a mix slips in between
// its results at a fixed interval. The bumper spice says which songs are
// bumpers and how often one comes; its inserter is a collector rule that
// never refuses a candidate but appends a bumper when one is due.
#include <memory>
#include <string>

#include "engine/SongCollector.h"

class Expression;

namespace Veltracore {

class Engine;

class BumperSpice {
public:
    // Takes ownership of the condition (may be null: then no song is a
    // bumper). An interval below 1 is taken as 1, so that a bumper always
    // follows at least one result.
    BumperSpice(int interval, int recentLimit, Expression* condition);
    ~BumperSpice();
    BumperSpice(const BumperSpice&) = delete;
    BumperSpice& operator=(const BumperSpice&) = delete;

    // Whether the condition holds for the song, evaluated over the engine
    // and the song alone; false without a condition.
    bool isBumper(Engine* engine, Song* song) const;

    int recentLimit;  // bumpers among the latest results that are not repeated
    int interval;     // results between two insertions
    std::unique_ptr<Expression> condition;
};

class BumperInserter : public SongRejector {
public:
    // Neither the spice nor the engine is owned.
    BumperInserter(BumperSpice* spice, Engine* engine) : spice(spice), engine(engine) {}
    bool reject(SongCollector* collector, Song* song, bool& keep) override;
    std::wstring getDescription() const override { return L"BumperInserter"; }
    void selfDestruct(void*) const override {}

    BumperSpice* spice;
    Engine* engine;
    int countAtLastInsertion = 0;
};

}  // namespace Veltracore
