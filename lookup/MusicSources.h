#pragma once
// The music sources the look-up server knows, fetched once per process with
// the server's average and variance of each analysis value; songs that came
// from such a source show its name in their field texts.
#include <vector>

#include "engine/Ideas.h"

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
