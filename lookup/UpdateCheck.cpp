/*
 * Asks the look-up server for the newest version and turns the answer into two texts. The request
 * is built in memory, sent in one blocking sendData exchange and parsed from the reply buffer.
 * Parsed texts stay in locals until the whole answer has been read, so a broken reply leaves the
 * caller's strings alone.
 */
#include "lookup/UpdateCheck.h"

#include <memory>

#include "foundation/DataInput.h"
#include "lookup/Messages.h"
#include "lookup/Transport.h"

namespace {

// The smallest release entry: an int, a 64-bit value and an empty text.
constexpr long long kMinReleaseBytes = 4 + 8 + 2;

}  // namespace

bool checkForUpdates(void*, std::wstring& version, std::wstring& notes) {
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::Update);
    writeClientPart(out, RequestKind::Update);
    int length = 0;
    std::unique_ptr<unsigned char[]> reply(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &length));
    if (!reply) return false;
    BufferDataInput in("UpdateRequest", reply.get(), length);
    if (openReply(in, "UpdateResponse") != ReplyClass::Expected) return false;
    bool failed = false;
    const int answerVersion = in.readUnsignedByte(failed);
    if (failed) return false;
    if (answerVersion != 1) throw "unsupported version";
    std::unique_ptr<wchar_t[]> newest(in.readUTF(failed));
    const int count = in.readInt(failed);
    // Dividing the bytes left bounds the loop before it starts, and cannot overflow as a
    // multiplication could: with 30 bytes left, 30 / 14 = 2, so a count of 3 is refused.
    if (failed || count < 0 || count > in.available() / kMinReleaseBytes) return false;
    std::wstring added;
    for (int i = 0; i < count; ++i) {
        in.readInt(failed);
        in.readLong(failed);
        std::unique_ptr<wchar_t[]> text(in.readUTF(failed));
        if (failed) return false;
        if (text && text[0] != 0) {
            if (i > 0) added += L"\n\n";
            added += text.get();
        }
    }
    if (newest) version = newest.get();
    notes += added;
    return count > 0;
}
