/*
 * Turns the bytes of one look-up request into a line of text, or into the reason why they are not
 * a request. decodeRequest reads the class name and finds its row in kRules; the row says which
 * version, head fields and client data must come before the body of that kind. All reads go
 * through one Reader, which throws Undecodable when the bytes run out, so the helpers return plain
 * text and the catch in decodeRequest builds the failed result. Nothing is kept between calls, so
 * a caller may decode the same growing buffer again from its start.
 */
#include "standins/lookupserver/RequestDecoder.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/FileUtil.h"

namespace standin {
namespace {

// The version byte, head and flags of each kind as the server expects them.
struct KindRule {
    // The class name without its prefix and "Request". It also becomes the kind that body()
    // compares, so both spellings must agree.
    const char* name;
    int version;
    // What stands between the version byte and the client record: Mask is one int, ArtistHead two
    // ints and two booleans, ArtistIDHead one boolean, Password a password, PasswordAndInt a
    // password and then an int.
    enum Head { None, Mask, ArtistHead, ArtistIDHead, Password, PasswordAndInt } head;
    // Whether a record of version 1 follows the head: a short count, then that many texts.
    bool clientRecord;
    // Whether one long follows the client record, just before the body.
    bool clientValue;
};

// A new kind needs a row here and, if it carries more than head and client data, a branch in
// body(). Update and MusicSource have no such branch, so those requests must end right after the
// client record.
const KindRule kRules[] = {
    {"SubmitAnalysis", 11, KindRule::Mask, true, true},  {"FPLookup", 11, KindRule::Mask, true, true},
    {"SHALookup", 11, KindRule::Mask, true, true},       {"NameLookup", 11, KindRule::Mask, true, true},
    {"SongID", 1, KindRule::Mask, true, false},          {"RapidNameLookup", 1, KindRule::Mask, true, true},
    {"AUIDLookup", 1, KindRule::None, true, false},      {"Genre", 1, KindRule::None, true, false},
    {"Artist", 8, KindRule::ArtistHead, true, false},    {"ArtistID", 4, KindRule::ArtistIDHead, true, false},
    {"TagFeedback", 1, KindRule::None, false, false},    {"Feedback", 1, KindRule::None, true, false},
    {"Update", 4, KindRule::None, true, false},          {"MusicSource", 7, KindRule::None, true, false},
    {"MetaData", 4, KindRule::None, true, false},        {"WexaLogin", 3, KindRule::PasswordAndInt, true, false},
    {"WexaSyncDJs", 2, KindRule::Password, true, false}, {"WexaSync", 2, KindRule::Password, true, false},
    {"WexaLog", 2, KindRule::Password, true, false},
};

// Ends a decode from any depth; its text becomes DecodedRequest::error.
struct Undecodable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Wraps the input so that a value from a failed read never reaches the summary: each read either
// returns a checked value or throws.
class Reader {
public:
    Reader(const unsigned char* bytes, int length) : in("request", bytes, length) {}

    int byte() { return check(in.readUnsignedByte(failed)); }
    bool boolean() { return check(in.readBoolean(failed)); }
    int shortValue() { return check(in.readShort(failed)); }
    int intValue() { return check(in.readInt(failed)); }
    long long longValue() { return check(in.readLong(failed)); }
    std::string text() {
        // The unique_ptr takes the array before check() can throw, so a failed read does not leak
        // it, and squash() runs only on a read that succeeded.
        std::unique_ptr<wchar_t[]> wide(in.readUTF(failed));
        check(0);
        return squash(wide.get());
    }
    // Two lower-case digits per byte, high half first: the byte 175 has the halves 10 and 15 and
    // gives "af".
    std::string hex(int n) {
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < n; ++i) {
            const int b = byte();
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
        return out;
    }
    // A count of items of at least `itemBytes` bytes each.
    int count(int itemBytes) {
        // The callers pass the smallest size an item can have, so a damaged count is refused
        // before a loop starts on it. The product is taken as long long because a large int count
        // times itemBytes would overflow an int.
        const int n = intValue();
        if (n < 0 || !in.checkLength(static_cast<long long>(n) * itemBytes, failed))
            throw Undecodable("count " + std::to_string(n) + " beyond the request");
        return n;
    }
    std::string password() {
        const std::string value = FileUtil::readPassword(in, failed);
        check(0);
        return value;
    }
    // Lets decodeRequest insist on the last byte, and the Feedback branch measure how much its
    // record used.
    long long left() const { return in.available(); }

private:
    // The argument, and with it the read, is evaluated before the body runs, so both flags already
    // tell about that read when they are tested.
    template <typename T>
    T check(T value) {
        if (failed || in.failed) throw Undecodable("request ends early");
        return value;
    }

    BufferDataInput in;
    bool failed = false;
};

// Reads one song in wire order. Each optional part must be consumed exactly when its flag or
// boolean announces it, otherwise all later fields shift.
std::string songRecord(Reader& r) {
    std::string s = "song{";
    const int version = r.byte();
    if (version != 4) throw Undecodable("song record version " + std::to_string(version));
    s += "year=" + std::to_string(r.shortValue());
    // Each bit announces one optional field, and the fields follow from the lowest bit up. With
    // flags 65 (0x41) only the composer text and the ext text are present, in that order.
    const int flags = r.byte();
    char flagText[16];
    snprintf(flagText, sizeof flagText, "0x%02x", flags);
    s += " flags=" + std::string(flagText);
    if (flags & 1) s += " composer=" + r.text();
    if (flags & 2) s += " conductor=" + r.text();
    if (flags & 4) s += " lyricist=" + r.text();
    if (flags & 8) s += " orchestra=" + r.text();
    if (flags & 16) s += " file=" + r.hex(20);
    if (flags & 32) s += " audio=" + r.hex(20);
    if (flags & 64) s += " ext=" + r.text();
    if (flags & 128) s += " id=" + r.hex(16);
    s += " track=" + std::to_string(r.shortValue());
    s += " title=" + r.text();
    s += " artist=" + r.text();
    s += " album=" + r.text();
    s += " genre=" + r.text();
    s += " seconds=" + std::to_string(r.intValue());
    if (r.boolean()) {
        // The fingerprint takes 565 bytes: a version byte, 280 shorts and 4 more bytes. All the
        // shorts must be read to reach what follows, but the summary shows only the first one and
        // the last 4 bytes in hex.
        if (r.byte() != 1) throw Undecodable("fingerprint version");
        int first = 0;
        for (int i = 0; i < 280; ++i) {
            const int v = r.shortValue();
            if (i == 0) first = v;
        }
        s += " fp=" + std::to_string(first) + "/" + r.hex(4);
    } else {
        s += " fp=no";
    }
    if (r.boolean()) {
        std::string values;
        // All 35 values go into the summary, so a test can compare each of them.
        for (int i = 0; i < 35; ++i) values += (i ? "," : "") + std::to_string(r.shortValue());
        s += " analysis=" + values;
    } else {
        s += " analysis=no";
    }
    return s + "}";
}

std::string feedbackRecord(Reader& r) {
    std::string s = "record{";
    if (r.byte() != 1) throw Undecodable("feedback record version");
    s += "judgement=" + std::to_string(r.byte());
    // The count leaves out the judged song that follows the list; if that one is cut off, the
    // Reader's own check reports it.
    const int n = r.count(4);
    s += " songs=" + std::to_string(n);
    // Runs once more than n: with n = 2 the first two rounds print " id=" and the third prints "
    // judged=".
    for (int i = 0; i <= n; ++i) {
        const int id = r.intValue();
        s += i < n ? " id=" : " judged=";
        s += std::to_string(id);
        // An id of 0 is followed by 35 shorts. Only their sum is shown; it stays far inside an
        // int.
        if (id == 0) {
            int sum = 0;
            for (int k = 0; k < 35; ++k) sum += r.shortValue();
            s += "+values(sum=" + std::to_string(sum) + ")";
        }
    }
    return s + "}";
}

// Reads the part that differs by kind and returns it as text with a leading space, or empty for a
// kind without a branch. Every byte a kind carries must be read here, because decodeRequest
// refuses leftovers.
std::string body(Reader& r, const std::string& kind) {
    std::string s;
    if (kind == "SubmitAnalysis" || kind == "FPLookup" || kind == "SHALookup" || kind == "NameLookup") {
        // 20 bytes is a song with no optional part and four empty texts: 1 version, 2 year, 1
        // flags, 2 track, 4 x 2 text lengths, 4 seconds and 2 booleans.
        const int n = r.count(20);
        s += " count=" + std::to_string(n);
        for (int i = 0; i < n; ++i) s += " " + songRecord(r);
    } else if (kind == "SongID" || kind == "ArtistID") {
        const int n = r.count(4);
        s += " count=" + std::to_string(n) + " ids=";
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(r.intValue());
    } else if (kind == "RapidNameLookup") {
        // A group is at least a text length (2) and its own count (4).
        const int groups = r.count(6);
        s += " groups=" + std::to_string(groups);
        for (int g = 0; g < groups; ++g) {
            s += " [" + r.text();
            const int n = r.count(8);
            s += " " + std::to_string(n) + ":";
            for (int i = 0; i < n; ++i) {
                // Title and seconds are read in statements of their own because C++ does not fix
                // the order in which the operands of + are evaluated; two reads in one expression
                // could swap fields. The last text can stay in the expression as its only read.
                const std::string title = r.text();
                const int seconds = r.intValue();
                s += " " + title + "/" + std::to_string(seconds) + "/" + r.text();
            }
            s += "]";
        }
    } else if (kind == "AUIDLookup") {
        const int n = r.count(16);
        s += " count=" + std::to_string(n);
        for (int i = 0; i < n; ++i) s += " " + r.hex(16);
    } else if (kind == "Genre" || kind == "Artist") {
        const int n = r.count(2);
        s += " count=" + std::to_string(n) + " names=";
        for (int i = 0; i < n; ++i) s += (i ? "|" : "") + r.text();
    } else if (kind == "TagFeedback") {
        const int n = r.count(15);
        s += " count=" + std::to_string(n);
        for (int i = 0; i < n; ++i) {
            if (r.byte() != 1) throw Undecodable("tag feedback row version");
            // Locals again keep the wire order; only the new value is read inside the expression.
            const int song = r.intValue();
            const int field = r.intValue();
            const std::string oldValue = r.text();
            s += " row{song=" + std::to_string(song) + " field=" + std::to_string(field) + " old=" + oldValue +
                 " new=" + r.text() + "}";
        }
    } else if (kind == "Feedback") {
        // This count is a length in bytes, not a number of records.
        const int length = r.count(1);
        const long long before = r.left();
        s += " length=" + std::to_string(length) + " " + feedbackRecord(r);
        // Compares the announced length with what the record really used. A record with no songs
        // and a judged id other than 0 takes 1 + 1 + 4 + 4 = 10 bytes, so its length must be 10.
        if (before - r.left() != length) throw Undecodable("feedback record length");
    } else if (kind == "MetaData") {
        s += " options=" + std::to_string(r.intValue());
        // An int id and the smallest song: 4 + 20.
        const int n = r.count(24);
        s += " count=" + std::to_string(n);
        for (int i = 0; i < n; ++i) {
            const int id = r.intValue();
            s += " " + std::to_string(id) + ":" + songRecord(r);
        }
    } else if (kind == "WexaSync") {
        s += " account=" + r.text();
        s += " artists=" + std::to_string(r.intValue());
        s += " albums=" + std::to_string(r.intValue());
        s += " songs=" + std::to_string(r.intValue());
        // An id (4) and the flags byte (1); the three numbers after them are optional.
        const int n = r.count(5);
        s += " ids=" + std::to_string(n);
        for (int i = 0; i < n; ++i) {
            s += " " + std::to_string(r.intValue()) + ":";
            const int present = r.byte();
            // Only three bits have a number behind them. A higher bit would announce data of
            // unknown size, so the decode stops here. With present = 5 and the numbers 3 and 9 the
            // summary shows "3,-,9".
            if (present > 7) throw Undecodable("statistics flags");
            for (int bit = 0; bit < 3; ++bit)
                s += (bit ? "," : "") + ((present & (1 << bit)) ? std::to_string(r.intValue()) : std::string("-"));
        }
        s += " digest=" + r.hex(20);
    } else if (kind == "WexaLogin") {
        s += " account=" + r.text();
        const int what = r.intValue();
        s += " what=" + std::to_string(what);
        // Bit 1 brings a boolean, the 16-byte id only if that is true, and then a digest in either
        // case; bit 2 brings the other digest. A value of 3 has both parts.
        if (what & 1) {
            if (r.boolean()) s += " library=" + r.hex(16);
            s += " libraryDigest=" + r.hex(20);
        }
        if (what & 2) s += " djDigest=" + r.hex(20);
    } else if (kind == "WexaSyncDJs") {
        s += " account=" + r.text();
        const int n = r.count(29);
        s += " djs=" + std::to_string(n);
        for (int i = 0; i < n; ++i) {
            // All 20 bytes are consumed, but only the first 4, as 8 digits, are shown.
            s += " dj{" + r.hex(20).substr(0, 8);
            const long long value = r.longValue();
            s += " value=" + std::to_string(value);
            // The id is on the wire only when the value is not 0, whereas the flags byte is always
            // there.
            if (value != 0) s += " id=" + r.hex(16);
            const int flags = r.byte();
            s += " flags=" + std::to_string(flags);
            if (flags & 4) s += " text=" + r.text();
            s += "}";
        }
    } else if (kind == "WexaLog") {
        s += " account=" + r.text();
        const int n = r.count(16);
        s += " plays=" + std::to_string(n);
        for (int i = 0; i < n; ++i) {
            // Three reads go to locals to keep the wire order, as for the titles above.
            const int value = r.intValue();
            const long long time = r.longValue();
            const std::string first = r.text();
            s += " play{" + std::to_string(value) + " " + std::to_string(time) + " " + first + " " + r.text() + "}";
        }
    }
    return s;
}

}  // namespace

// Never lets Undecodable out: on failure ok stays false and error and summary give the reason. The
// kind is still filled in when the class name was known, and empty when it was not.
DecodedRequest decodeRequest(const unsigned char* bytes, int length) {
    DecodedRequest result;
    Reader r(bytes, length);
    try {
        const std::string className = r.text();
        const std::string prefix = "music.cpp.server.";
        const std::string suffix = "Request";
        const KindRule* rule = nullptr;
        // The whole name must be equal, so "Artist" is not taken for "ArtistID".
        for (const KindRule& k : kRules)
            if (className == prefix + k.name + suffix) rule = &k;
        if (rule == nullptr) throw Undecodable("unknown class " + className);
        // Set before the version check, so that a request failing further on still carries its
        // kind and can be matched to a scripted answer.
        result.kind = rule->name;
        const int version = r.byte();
        if (version != rule->version) throw Undecodable("version " + std::to_string(version));
        std::string s = result.kind + " v" + std::to_string(version);
        switch (rule->head) {
            case KindRule::Mask:
                s += " mask=" + std::to_string(r.intValue());
                break;
            case KindRule::ArtistHead: {
                const int a = r.intValue();
                const int b = r.intValue();
                const bool c = r.boolean();
                const bool d = r.boolean();
                s += " head=" + std::to_string(a) + "," + std::to_string(b) + "," + (c ? "true" : "false") + "," +
                     (d ? "true" : "false");
                break;
            }
            case KindRule::ArtistIDHead:
                s += std::string(" head=") + (r.boolean() ? "true" : "false");
                break;
            case KindRule::Password:
            case KindRule::PasswordAndInt:
                // Only the length of the password goes into the summary, which the server hands to
                // its printer.
                s += " password=" + std::to_string(r.password().size()) + "chars";
                if (rule->head == KindRule::PasswordAndInt) s += " enabled=" + std::to_string(r.intValue());
                break;
            case KindRule::None:
                break;
        }
        if (rule->clientRecord) {
            if (r.byte() != 1) throw Undecodable("client record version");
            const int fields = r.shortValue();
            // The count is a signed short, so a negative one has to be refused; the loop below
            // would take it for an empty record.
            if (fields < 0) throw Undecodable("client record count");
            std::string client;
            for (int i = 0; i < fields; ++i) client += (i ? "/" : "") + r.text();
            s += " client=" + client;
        }
        if (rule->clientValue) s += " value=" + std::to_string(r.longValue());
        s += body(r, result.kind);
        // Requests carry no total length, so reaching the exact end is the test for a complete
        // one. serveDirect relies on this to know when to stop receiving.
        if (r.left() != 0) throw Undecodable(std::to_string(r.left()) + " bytes left over");
        result.summary = s;
        result.ok = true;
    } catch (const Undecodable& e) {
        result.error = e.what();
        // The text gathered so far is dropped; the summary names only the kind and the reason.
        result.summary = "undecodable " + result.kind + ": " + e.what();
    }
    return result;
}

}  // namespace standin
