/*
 * Builds and sends two kinds of report and writes activity lines to the log. Mix judgements are
 * packed into byte records and wait in a shared queue under queueLock until flushFeedback sends
 * them; tag corrections go out at once and their reply is checked. Both put the request framing of
 * writeRequestStart and writeClientPart before their own body.
 */
#include "lookup/Feedback.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <ctime>
#include <string>

#include "engine/AutoTagRows.h"
#include "engine/ListGenerators.h"
#include "engine/MusicData.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "lookup/Messages.h"
#include "lookup/Transport.h"

using Veltracore::Song;

std::vector<LogData*> logdata;

namespace {
// The queue is filled by the callers of logFeedback and emptied by whichever
// thread disconnects.
std::mutex queueLock;
}  // namespace

LogData::LogData(const unsigned char* bytes, int n) : data(new unsigned char[n > 0 ? n : 1]), length(n) {
    if (n > 0) memcpy(data, bytes, static_cast<size_t>(n));
}

LogData::~LogData() { delete[] data; }

void logSong(BufferDataOutput& out, const Song* song) {
    out.writeInt(song->songID);
    // The id tells a reader how long the entry is: 4 bytes for a nonzero id, 4 + 70 when it is 0
    // and the 35 values follow.
    if (song->songID == 0)
        for (short v : song->values) out.writeShort(v);
}

void logFeedback(Veltracore::BySongs* list, Song* song, bool judgement) {
    if (list != nullptr) logFeedback(list->seeds, song, judgement);
}

void logFeedback(const std::vector<Veltracore::MusicData*>& items, Song* song, bool judgement) {
    if (song == nullptr) return;
    // Checks every item before writing anything, because the cast to Song below holds only for
    // type 2.
    for (const Veltracore::MusicData* item : items)
        if (item == nullptr || item->getMusicDataType() != 2) return;
    BufferDataOutput out;
    out.writeUnsignedByte(1);
    out.writeUnsignedByte(judgement ? 1 : 0);
    out.writeInt(static_cast<int>(items.size()));
    for (const Veltracore::MusicData* item : items) logSong(out, static_cast<const Song*>(item));
    logSong(out, song);
    auto record = std::make_unique<LogData>(out.bytes.data(), static_cast<int>(out.bytes.size()));
    std::lock_guard<std::mutex> hold(queueLock);
    logdata.push_back(record.release());
}

void sendFeedback(LogData* record) {
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::Feedback);
    writeClientPart(out, RequestKind::Feedback);
    out.writeInt(record->length);
    out.write(record->data, static_cast<unsigned>(record->length));
    int replyLength = 0;
    delete[] sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &replyLength);
}

void flushFeedback() {
    if (exchangeRunningOnThisThread()) return;
    std::vector<LogData*> queue;
    {
        std::lock_guard<std::mutex> hold(queueLock);
        // Swapping empties the shared queue under the lock and leaves the slow sending outside it,
        // so logFeedback does not wait for the network.
        queue.swap(logdata);
    }
    for (LogData* record : queue) {
        // Frees the record after its one attempt; a failed send is not queued again.
        std::unique_ptr<LogData> owned(record);
        sendFeedback(record);
    }
}

bool sendTagFeedback(std::vector<Veltracore::AutoTagsTableRow*>& rows, void*) {
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::TagFeedback);
    // Adds no bytes as things stand: the TagFeedback row in kKinds has all its flags off.
    writeClientPart(out, RequestKind::TagFeedback);
    out.writeInt(static_cast<int>(rows.size()));
    for (const Veltracore::AutoTagsTableRow* row : rows) {
        out.writeUnsignedByte(1);
        out.writeInt(row->songID);
        out.writeInt(row->field);
        out.writeUTF(row->oldValue.c_str());
        out.writeUTF(row->newValue.c_str());
    }
    int length = 0;
    std::unique_ptr<unsigned char[]> reply(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &length));
    if (!reply) return false;
    BufferDataInput in("TagFeedbackRequest", reply.get(), length);
    if (openReply(in, "OKResponse", "Unsupported version: ErrorResponse") != ReplyClass::Expected) return false;
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (failed) return false;
    if (version != 1 && version != 2) throw "unsupported version";
    // Version 2 puts an extra int before the long. Neither value is used, but both are read so
    // that a truncated reply counts as a failure.
    if (version == 2) in.readInt(failed);
    in.readLong(failed);
    return !failed;
}

void logSong(long when, int seconds, const wchar_t* label, const wchar_t* text) {
    if (!logging || logFile == nullptr) return;
    const time_t t = when < 0 ? time(nullptr) : static_cast<time_t>(when);
    const std::string labelText = squash(label != nullptr ? label : L"");
    const std::string bodyText = squash(text != nullptr ? text : L"");
    char date[64];
    std::string line;
    char tail[64];
    snprintf(tail, sizeof tail, " [%d:%02d] ", seconds / 60, seconds % 60);
    // ctime_r ends its text with a newline, so the date stands on its own line and the fallback
    // adds one to match. A length of 187 seconds then follows as [3:07].
    if (ctime_r(&t, date) != nullptr)
        line = date;
    else
        line = std::to_string(static_cast<long>(t)) + "\n";
    line += tail + labelText + ": " + bodyText + "\n";
    log(0, line.c_str());
}

void log(long when, int seconds, const wchar_t* label, const Song* song) {
    logSong(when, seconds, label, song != nullptr ? song->fileName : nullptr);
}
