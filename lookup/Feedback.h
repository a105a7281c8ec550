#pragma once
// What the engine reports back to the look-up server: mix feedback (a song
// list, one song of it and a yes/no judgement), queued and sent whenever the
// look-up connection closes, and the tag corrections the user accepted; and
// the short activity lines of failed jobs in the engine log.
#include <memory>
#include <vector>

#include "foundation/DataInput.h"

namespace Veltracore {
class AutoTagsTableRow;
class BySongs;
class MusicData;
class Song;
}  // namespace Veltracore

// One finished feedback record:
//   byte 1 (version), byte judgement (1 or 0), int list song count, then a
//   song entry for each list song and for the judged song.
class LogData {
public:
    LogData(const unsigned char* bytes, int length);
    ~LogData();
    LogData(const LogData&) = delete;
    LogData& operator=(const LogData&) = delete;

    unsigned char* data;  // owned
    int length;
};

// The queue of records waiting for the next disconnect; owns its records.
// Changed only through logFeedback and flushFeedback, which guard it.
extern std::vector<LogData*> logdata;

// Queues one record for the items of a mix list and the judged song; nothing
// is queued unless every item is a song (music-data type 2).
void logFeedback(const std::vector<Veltracore::MusicData*>& items, Veltracore::Song* song, bool judgement);
// The same for a mix list, whose items are its seeds; a null list queues nothing.
void logFeedback(Veltracore::BySongs* list, Veltracore::Song* song, bool judgement);
// A song entry: the server song id, and when that is 0 the 35 values.
void logSong(BufferDataOutput& out, const Veltracore::Song* song);
// Sends one record; the reply is not read.
void sendFeedback(LogData* record);
// Sends and frees every queued record, in queue order. Called from inside a
// running exchange (a failing exchange closes the connection), the records
// stay queued for the next disconnect: they could not be sent from there.
void flushFeedback();
// Reports accepted tag corrections in one request; true when the server
// answered with its OK reply.
bool sendTagFeedback(std::vector<Veltracore::AutoTagsTableRow*>& rows, void* context);

// Activity lines: "<date> [m:ss] <label>: <file name or text>", appended to
// the engine log while logging is on. A negative `when` means now.
void log(long when, int seconds, const wchar_t* label, const Veltracore::Song* song);
void logSong(long when, int seconds, const wchar_t* label, const wchar_t* text);
