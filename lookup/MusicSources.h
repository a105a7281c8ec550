#pragma once
// The music sources the look-up server knows, fetched once per process with
// the server's average and variance of each analysis value; songs that came
// from such a source show its name in their field texts.
//
// The source records belong to the engine: it registers how a record is
// made, read, identified and deleted (setMusicSourceRecords) before the list
// is fetched. Without that registration no list is read.
#include <vector>

class DataInput;

namespace Veltracore {
class MusicSource;
}  // namespace Veltracore

struct MusicSourceRecords {
    Veltracore::MusicSource* (*create)() = nullptr;
    // Reads one record; may throw "unsupported version".
    void (*read)(Veltracore::MusicSource*, DataInput&) = nullptr;
    int (*id)(const Veltracore::MusicSource*) = nullptr;
    void (*destroy)(Veltracore::MusicSource*) = nullptr;
};
void setMusicSourceRecords(const MusicSourceRecords& records);

extern std::vector<Veltracore::MusicSource*> cdidea_sources;  // owned
extern bool cdidea_ok;                                        // the list has been fetched
extern double cdidea_average[35];
extern double cdidea_variance[35];

// Fetches the list unless it has been fetched; true when it is available.
// An error reply, no reply, another answer or one that is cut short or
// announces more records than it holds leaves the list, the averages and
// the variances as they were. Throws "unsupported version" for an answer
// whose version bytes are not 5 and 1.
bool getCDIdeaSources();
// The first source with that id, or null (always null before the fetch).
Veltracore::MusicSource* lookupSource(int id);
// Deletes the list and forgets that it was fetched.
void clearCDIdeaSources();
