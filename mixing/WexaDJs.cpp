/*
 * Checks an account with the service and synchronises the DJs of a recipe book with it. Each
 * request is written into a buffer in a fixed field order, sent, and its answer opened by name
 * before any field is read. In a sync, replies for known DJs are matched by position to the DJs
 * sent, followed by replies describing new ones. All of them are parsed by readDJReply first and
 * applied by applyDJReply afterwards, so a broken answer changes no DJ.
 */
#include "mixing/WexaDJs.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/FileUtil.h"
#include "foundation/sha1.h"
#include "lookup/Messages.h"
#include "lookup/Transport.h"
#include "lookup/WexaAccount.h"
#include "mixing/DJ.h"
#include "mixing/RecipeBook.h"

using Veltracore::DJ;

bool orx_enabled = false;

namespace {

// The smallest DJ reply record: status and flags bytes.
constexpr long long kMinReplyBytes = 2;

// The digest buffer must hold 20 bytes, the length of a SHA-1 digest.
void digestOf(const DJ* dj, unsigned char* digest) {
    SHA_INFO info;
    sha_init(&info);
    dj->sha_update(&info);
    sha_final(digest, &info);
}

// The answer bytes of a request, or null.
std::unique_ptr<unsigned char[]> exchange(const BufferDataOutput& out, int& length) {
    length = 0;
    return std::unique_ptr<unsigned char[]>(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &length));
}

}  // namespace

bool DJCompare(const DJ* a, const DJ* b) { return a->sortText < b->sortText; }

// Reads one record: status, flags, then the fields the flags announce, in the order id (1),
// definition (2), value (4). Flags of 5, for instance, mean an id followed by a value. Fields not
// announced keep what the reply held before. The result is false if any read failed, and the reply
// may then be half filled.
bool readDJReply(DataInput& in, DJReply& reply) {
    bool failed = false;
    reply.status = in.readUnsignedByte(failed);
    reply.flags = in.readUnsignedByte(failed);
    if (reply.flags & 1)
        for (unsigned char& b : reply.id) b = in.readUnsignedByte(failed);
    if (reply.flags & 2) {
        std::unique_ptr<wchar_t[]> text(in.readUTF(failed));
        reply.definition = text ? squash(text.get()) : std::string();
    }
    if (reply.flags & 4) reply.value = in.readLong(failed);
    return !failed && !in.failed;
}

// Carries out one reply on dj, or on a new DJ when dj is null, and returns the DJ; a new one then
// belongs to the caller. It sets changed to true but never to false, so results add up over
// several calls and the caller must initialise it.
DJ* applyDJReply(const DJReply& reply, DJ* dj, bool& changed, Veltracore::EngineListener* listener, void* context) {
    std::unique_ptr<DJ> created(dj == nullptr ? new DJ : nullptr);
    DJ* target = dj != nullptr ? dj : created.get();
    int status = reply.status;
    // A new definition without its text has nothing to apply, so it counts as a plain
    // confirmation.
    if (status == 4 && !(reply.flags & 2)) status = 1;
    if (status == 4) {
        // The definition is taken over only with the listener's consent; having no listener counts
        // as a refusal. On refusal the remaining fields of the reply are ignored too.
        if (listener == nullptr || !listener->updateDJ(target, reply.definition, context))
            return created ? nullptr : dj;  // a new DJ is dropped; an existing one stays as it is
        target->definition = reply.definition;
        status = 1;
    }
    switch (status) {
        case 0:
        case 7:
            target->setAUID(nullptr);
            target->serviceValue = 0;
            changed = true;
            break;
        case 1:
            if (reply.flags & 1) target->setAUID(reply.id);
            // The service has the current state, so the DJ no longer counts as changed locally.
            // Status 5 below does the same but ignores an id in the reply.
            target->flags &= ~static_cast<uint32_t>(Veltracore::kDJChanged);
            target->serviceValue = static_cast<int32_t>(reply.value);
            break;
        case 2:
            // Only marked here: syncWexas removes such DJs through cleanDJs once all replies are
            // applied. Status 6 does the same and also reports a change.
            target->flags |= Veltracore::kDJRemove;
            break;
        case 5:
            target->flags &= ~static_cast<uint32_t>(Veltracore::kDJChanged);
            target->serviceValue = static_cast<int32_t>(reply.value);
            break;
        case 6:
            target->flags |= Veltracore::kDJRemove;
            changed = true;
            break;
        case 8:
            // This flag is one of the conditions on which syncWexas writes a DJ's definition even
            // though it has not changed.
            target->flags |= Veltracore::kDJResend;
            changed = true;
            break;
        default:
            break;
    }
    // Ends the cleanup that covered the early return; the new DJ now lives on through the returned
    // pointer.
    created.release();
    return target;
}

// Reads and applies in one step. A record that cannot be read leaves dj untouched and sets failed,
// which is not cleared on success.
DJ* readDJResponse(DataInput& in, DJ* dj, bool& failed, bool& changed, Veltracore::EngineListener* listener,
                   void* context) {
    DJReply reply;
    if (!readDJReply(in, reply)) {
        failed = true;
        return dj;
    }
    return applyDJReply(reply, dj, changed, listener, context);
}

// Returns 1 when no answer came, 2 when it could not be understood, and otherwise the service's
// own code. The value is written only in that last case. In what, bit 1 adds the library's id and
// digest, bit 2 the digest of the recipe book.
int checkWexaAccount(std::string account, std::string password, int what, Veltracore::Engine* engine, RecipeBook* book,
                     int& value, void*) {
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::WexaLogin);
    FileUtil::writePassword(out, password);
    out.writeInt(orx_enabled ? 1 : 0);
    writeClientPart(out, RequestKind::WexaLogin);
    out.writeUTF(expand(account.c_str()).c_str());
    // A section without its object is struck from what before it is written, so the number sent
    // matches the sections that follow.
    if (engine == nullptr) what &= ~1;
    if (book == nullptr) what &= ~2;
    out.writeInt(what);
    if (what & 1) {
        const bool hasId = (engine->accountFlags & 1) != 0;
        out.writeBoolean(hasId);
        if (hasId) out.write(engine->accountID, 16);
        unsigned char digest[20];
        getHash(engine, digest);
        out.write(digest, 20);
    }
    if (what & 2) {
        // The digest does not depend on the book's order: the definitions
        // are taken in the order of the DJs' identifiers as text.
        std::vector<std::pair<std::string, const DJ*>> sorted;
        for (const DJ* dj : book->djs)
            sorted.emplace_back(dj->hasAUID() ? Veltracore::getAUIDString(dj->auid) : std::string(), dj);
        // DJs without an identifier share the empty key and come first; the stable sort keeps them
        // in book order among themselves.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        SHA_INFO info;
        sha_init(&info);
        for (const auto& entry : sorted) entry.second->sha_update(&info);
        unsigned char digest[20];
        sha_final(digest, &info);
        out.write(digest, 20);
    }
    int length = 0;
    std::unique_ptr<unsigned char[]> reply = exchange(out, length);
    if (!reply) return 1;
    BufferDataInput in("WexaLoginRequest", reply.get(), length);
    if (openReply(in, "WexaResponse") != ReplyClass::Expected) return 2;
    int code = 0;
    int second = 0;
    if (!readWexaResponse(in, true, code, second)) return 2;
    value = second;
    return code;
}

// Returns 0 when the answer was applied, 2 on failure, or the nonzero code of a plain service
// answer. A wrong version or record count is thrown as a string instead, so callers need a handler
// as well.
int syncWexas(std::string account, std::string password, RecipeBook* book, bool& changed,
              Veltracore::EngineListener* listener, void* context) {
    changed = false;
    if (book == nullptr) return 2;
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::WexaSyncDJs);
    FileUtil::writePassword(out, password);
    writeClientPart(out, RequestKind::WexaSyncDJs);
    out.writeUTF(expand(account.c_str()).c_str());
    // A copy, because additions extend the book's list later while replies must still be matched
    // to this one by index.
    const std::vector<DJ*> sent = book->djs;
    out.writeInt(static_cast<int>(sent.size()));
    std::vector<DJ*> marked;  // DJs that get kDJSending with this request
    for (DJ* dj : sent) {
        unsigned char digest[20];
        digestOf(dj, digest);
        out.write(digest, 20);
        if (dj->hasAUID()) {
            out.writeLong(dj->serviceValue);
            // The identifier follows only a value other than 0, so the value tells the reader
            // whether 16 more bytes come.
            if (dj->serviceValue != 0) out.write(dj->auid, 16);
        } else {
            out.writeLong(0);
        }
        unsigned char flags = 0;
        if (dj->flags & Veltracore::kDJChanged) flags |= 1;
        // The text is sent for DJs that are changed, asked for again or without an identifier. A
        // changed DJ with a definition sends flags 1 + 4 = 5 and the text; an unchanged one with
        // an identifier and no resend mark sends 0 and no text.
        if (!dj->definition.empty() &&
            (dj->flags & (Veltracore::kDJChanged | Veltracore::kDJResend) || !dj->hasAUID())) {
            flags |= 4;
            // DJs that already carried the mark are not listed, so undoing a failed request leaves
            // their mark in place.
            if (!(dj->flags & Veltracore::kDJSending)) marked.push_back(dj);
            dj->flags |= Veltracore::kDJSending;
        }
        out.writeUnsignedByte(flags);
        if (flags & 4) out.writeUTF(expand(dj->definition.c_str()).c_str());
    }
    // Until the answer is applied the marks are undone on every way out.
    struct Unmark {
        std::vector<DJ*>& marked;
        ~Unmark() {
            for (DJ* dj : marked) dj->flags &= ~static_cast<uint32_t>(Veltracore::kDJSending);
        }
    } unmark{marked};

    int length = 0;
    std::unique_ptr<unsigned char[]> reply = exchange(out, length);
    if (!reply) return 2;
    BufferDataInput in("WexaSyncDJsRequest", reply.get(), length);
    const ReplyClass kind = openReply(in, "WexaSyncDJsResponse");
    if (kind == ReplyClass::Error) return 2;
    if (kind == ReplyClass::Foreign) {
        // A plain service answer in place of the DJs.
        BufferDataInput plain("WexaSyncDJsRequest", reply.get(), length);
        // The same bytes are read again from the start through a second input, since the first
        // openReply has already moved on in the other.
        if (openReply(plain, "WexaResponse") != ReplyClass::Expected) return 2;
        int code = 0;
        int value = 0;
        // Code 0 counts as a failure here, because 0 would tell the caller that the DJs had been
        // synchronised.
        if (!readWexaResponse(plain, false, code, value) || code == 0) return 2;
        return code;
    }
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (failed) return 2;
    if (version != 1) throw "unsupported version";
    const int count = in.readInt(failed);
    if (failed) return 2;
    if (count != static_cast<int>(sent.size())) throw "mismatched response";
    // The whole answer is read before anything of it is applied.
    std::vector<DJReply> updates(sent.size());
    for (DJReply& r : updates)
        if (!readDJReply(in, r)) return 2;
    const int added = in.readInt(failed);
    // The count is checked against the bytes left before memory is reserved for it: 10 bytes can
    // hold at most 5 records.
    if (failed || added < 0 || added > in.available() / kMinReplyBytes) return 2;
    std::vector<DJReply> additions(static_cast<size_t>(added));
    for (DJReply& r : additions)
        if (!readDJReply(in, r)) return 2;

    // Unmark refers to this list, so emptying it leaves its destructor nothing to undo.
    marked.clear();  // from here the marks stay until step 4 below
    for (size_t i = 0; i < sent.size(); ++i) applyDJReply(updates[i], sent[i], changed, listener, context);
    for (const DJReply& r : additions) {
        std::unique_ptr<DJ> dj(applyDJReply(r, nullptr, changed, listener, context));
        if (!dj) continue;
        DJ* raw = dj.get();
        if (!book->addDJ(raw)) continue;  // a duplicate: deleted with `dj`
        dj.release();
        if (listener != nullptr) listener->addDJ(raw, context);
    }
    bool remove = false;
    for (const DJ* dj : book->djs) remove = remove || (dj->flags & Veltracore::kDJRemove);
    // Runs after all replies are applied, so the loop over sent does not meet a DJ already taken
    // out. DJs just added can be removed here too.
    if (remove) book->cleanDJs(listener, context);
    // The resend mark is cleared only together with the sending mark. A DJ whose text did not go
    // out keeps it for the next sync.
    for (DJ* dj : book->djs)
        if (dj->flags & Veltracore::kDJSending)
            dj->flags &= ~static_cast<uint32_t>(Veltracore::kDJSending | Veltracore::kDJResend);
    return 0;
}
