// The encoding of look-up messages: the song record of requests, the records
// of replies with their versions, reply heads and the error reply; and a
// mutation run over every reader of server bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "engine/Artist.h"
#include "engine/Fingerprint.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "lookup/ArtistLookups.h"
#include "lookup/Messages.h"
#include "standins/lookupserver/RequestDecoder.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;

namespace {

// Serialises one record into an in-memory buffer, so a test can count, cut or re-read the exact
// bytes that a reader would get from a reply.
std::vector<unsigned char> recordBytes(const DataRecord& r) {
    BufferDataOutput out;
    writeDataRecord(out, r);
    return out.bytes;
}

// Runs f and hands back the text it threw, or an empty string if it returned normally. A test that
// compares the result with a message therefore also fails when nothing was thrown. Only const
// char* is caught, the type the readers throw for unsupported versions; another exception type
// passes through and fails the test.
std::string threw(const std::function<void()>& f) {
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return std::string();
}

// Adds nothing to the fixture. TEST_F takes the suite name from the class, so this groups the
// tests below under Messages.
class Messages : public LookupTest {};

}  // namespace

TEST_F(Messages, SongRecordWritesPresentFieldsInTheirOrder) {
    Song* s = song(L"Title", L"Band", 200, L"track.mp3");
    s->setCustomField(kFieldComposer, artist(L"Comp"));
    s->setCustomField(kFieldLyricist, artist(L"Lyr"));
    s->year = 1999;
    s->track = 3;
    BufferDataOutput out;
    SongDescription::writeOn(out, s, false, false);
    // version 4, year, then the flags byte 1 + 4 + 64.
    ASSERT_GE(out.bytes.size(), 4u);
    EXPECT_EQ(4, out.bytes[0]);
    // The version takes byte 0 and the year bytes 1 and 2, which puts the flags at byte 3. Three
    // bits are set for the three optional fields given here: composer, lyricist and extension.
    EXPECT_EQ(0x45, out.bytes[3]);
    const std::string bytes = text(out.bytes);
    // The names are plain ASCII, so they can be searched for in the raw bytes. The reader has only
    // the flags to tell it which fields follow, so the order of the fields is part of the format.
    const size_t composer = bytes.find("Comp"), lyricist = bytes.find("Lyr"), extension = bytes.find("mp3");
    ASSERT_NE(std::string::npos, composer);
    EXPECT_LT(composer, lyricist);
    EXPECT_LT(lyricist, extension);
    // The server reads it back field by field.
    s->songID = 0;
    // decodeRequest takes a whole request, not a bare song record. The record bytes are therefore
    // wrapped in the request start, an int, the client part and the int 1 for the one song that
    // follows.
    BufferDataOutput request;
    writeRequestStart(request, RequestKind::NameLookup);
    request.writeInt(5);
    writeClientPart(request, RequestKind::NameLookup);
    request.writeInt(1);
    request.write(out.bytes.data(), static_cast<unsigned>(out.bytes.size()));
    const standin::DecodedRequest decoded = standin::decodeRequest(request.bytes.data(), (int)request.bytes.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NE(std::string::npos, decoded.summary.find("song{year=1999 flags=0x45 composer=Comp lyricist=Lyr ext=mp3 "
                                                      "track=3 title=Title artist=Band album= genre= seconds=200 "
                                                      "fp=no analysis=no}"))
        << decoded.summary;
}

// The two switches are not independent: the third case asks only for the fingerprint to be left
// out, yet the analysis goes with it. The reverse does not hold, since leaving out the analysis
// keeps the fingerprint.
TEST_F(Messages, SwitchesLeaveOutFingerprintAndAnalysis) {
    Song* s = song(L"T", L"A");
    s->fingerprint = new Fingerprint();
    // A recognisable value in the first band, which the decoder's summary shows as fp=77. The 5 in
    // values[0] plays the same part for the analysis.
    s->fingerprint->bands[0][0] = 77;
    s->flags |= kSongProcessed | kSongHasData;
    s->values[0] = 5;
    struct Case {
        bool noFingerprint, noAnalysis;
        const char* expected;
    } cases[] = {
        {false, false, "fp=77/00000000 analysis=5,0,"},
        {false, true, "fp=77/00000000 analysis=no}"},
        {true, false, "fp=no analysis=no}"},
        {true, true, "fp=no analysis=no}"},
    };
    for (const Case& c : cases) {
        BufferDataOutput request;
        writeRequestStart(request, RequestKind::FPLookup);
        request.writeInt(5);
        writeClientPart(request, RequestKind::FPLookup);
        request.writeInt(1);
        SongDescription::writeOn(request, s, c.noFingerprint, c.noAnalysis);
        const auto decoded = standin::decodeRequest(request.bytes.data(), (int)request.bytes.size());
        ASSERT_TRUE(decoded.ok) << decoded.error;
        // Where the analysis is left out, the expected text includes the closing brace, so nothing
        // may follow it. In the first case the text stops after two values, and the rest are not
        // compared.
        EXPECT_NE(std::string::npos, decoded.summary.find(c.expected)) << decoded.summary;
    }
}

// Writes one description in versions 4 and 5 and reads it back. Fields that were never set, such
// as the composer and the audio digest, must come back empty or null, not filled from a
// neighbouring field.
TEST_F(Messages, SongDescriptionRoundTripsWithItsExtraBlock) {
    SongDescription d;
    // The last letter lies outside ASCII, so the title comparison also covers the text encoding.
    d.title = L"Ti\u00e9";
    d.artist = L"Ar";
    d.album = L"Al";
    d.genre = L"Ge";
    d.extension = L"ogg";
    d.conductor = L"Con";
    d.orchestra = L"Orc";
    d.track = 7;
    d.year = 2001;
    d.seconds = 321;
    d.fileDigest = new unsigned char[20];
    memset(d.fileDigest, 0xAB, 20);
    d.identifier = new unsigned char[16];
    memset(d.identifier, 0x11, 16);
    d.extra = new unsigned char[3]{1, 2, 3};
    d.extraLength = 3;
    for (int version : {4, 5}) {
        BufferDataOutput out;
        d.writeExternal(out, static_cast<unsigned char>(version));
        BufferDataInput in("test", out.bytes.data(), (int)out.bytes.size());
        std::unique_ptr<SongDescription> back(SongDescription::readFrom(in));
        ASSERT_TRUE(back) << version;
        // Nothing may be left over. This matters most for the extension, which the reader does not
        // keep but must still step past, or each later field would be read from the wrong place.
        EXPECT_EQ(0, in.available());
        EXPECT_EQ(d.title, back->title);
        EXPECT_EQ(L"Con", back->conductor);
        EXPECT_EQ(L"Orc", back->orchestra);
        EXPECT_TRUE(back->composer.empty());
        EXPECT_TRUE(back->extension.empty());  // read and dropped
        EXPECT_EQ(7, back->track);
        EXPECT_EQ(2001, back->year);
        EXPECT_EQ(321, back->seconds);
        ASSERT_NE(nullptr, back->fileDigest);
        EXPECT_EQ(0xAB, back->fileDigest[19]);
        EXPECT_EQ(nullptr, back->audioDigest);
        ASSERT_NE(nullptr, back->identifier);
        // Only version 5 carries the extra block. Version 4 is written from the same object, and
        // its three extra bytes do not come back.
        EXPECT_EQ(version == 5, back->extra != nullptr);
    }
    // The version byte is the whole input, so the throw must come from the version check, before
    // the reader asks for more data.
    const unsigned char bad[] = {6};
    BufferDataInput in("test", bad, 1);
    EXPECT_EQ("unsupported version", threw([&] { SongDescription::readFrom(in); }));
}

// Each case lists what was put in the record, then what must come out. Fields that a version or
// sub-version does not carry must read as 0 or absent, even when the record was given a value for
// them.
TEST_F(Messages, SongDataRecordsByVersion) {
    struct Case {
        DataRecord record;
        int songID, artistID, textCloudID;
        bool identifier, fingerprint;
    } cases[] = {
        // Version 1 holds no server song id.
        {{.version = 1, .songID = 9, .flags = 2, .value = 3}, 0, 0, 0, false, false},
        // Version 2 holds no identifier, fingerprint or extra values whatever its flags say.
        {{.version = 2, .songID = 9, .flags = 2 | 4 | 8 | 16, .value = 3}, 9, 0, 0, false, false},
        {{.version = 3,
          .songID = 9,
          .flags = 2 | 4 | 8 | 16,
          .value = 3,
          .id = 7,
          .printValue = 5,
          .artistID = 4,
          .textCloudID = 6},
         9,
         4,
         6,
         true,
         true},
        // Sub-version 1 has no artist id.
        {{.version = 3, .songID = 9, .flags = 16, .subVersion = 1, .artistID = 4, .textCloudID = 6},
         9,
         0,
         6,
         false,
         false},
    };
    for (const Case& c : cases) {
        const auto bytes = recordBytes(c.record);
        BufferDataInput in("test", bytes.data(), (int)bytes.size());
        std::unique_ptr<SongData> data(SongData::readFrom(in));
        ASSERT_TRUE(data) << c.record.version;
        // Equally important as the values: records follow one another in a reply, so a reader that
        // leaves or takes one byte too many would spoil the next record.
        EXPECT_EQ(0, in.available()) << c.record.version;
        EXPECT_EQ(c.songID, data->songID);
        EXPECT_EQ(c.artistID, data->artistID);
        EXPECT_EQ(c.textCloudID, data->textCloudID);
        // The test records mark their identifier with id 7, so the first byte tells whether it was
        // read. A record without one must not show a 7 there.
        EXPECT_EQ(c.identifier, data->identifier[0] == 7);
        EXPECT_EQ(c.fingerprint, data->fingerprint != nullptr);
        if (c.record.flags & 2) {
            EXPECT_EQ(3, data->values[34]);
        }
    }
    // The first two fail on the version itself. The third has a good version and fails later, on
    // the sub-version that flag 16 brings in.
    for (DataRecord bad :
         {DataRecord{.version = 4}, DataRecord{.version = 0}, DataRecord{.version = 3, .flags = 16, .subVersion = 3}}) {
        const auto bytes = recordBytes(bad);
        BufferDataInput in("test", bytes.data(), (int)bytes.size());
        // The delete matters only if the reader wrongly returns an object: the test then fails on
        // the empty text without leaking it as well.
        EXPECT_EQ("unsupported version", threw([&] { delete SongData::readFrom(in); }));
    }
    // A record cut short gives null.
    auto cut = recordBytes({.version = 3, .songID = 1, .flags = 2});
    // Short data and an unknown version are reported differently: the first returns null, the
    // second throws. Callers need to handle both.
    cut.resize(cut.size() - 1);
    BufferDataInput in("test", cut.data(), (int)cut.size());
    EXPECT_EQ(nullptr, SongData::readFrom(in));
}

TEST_F(Messages, AlbumDescriptionsByVersion) {
    // Version 1 holds just the title, track and year. The two names and the ranking are not in the
    // bytes, so they must read as empty and 0.
    BufferDataOutput v1;
    v1.writeUnsignedByte(1);
    v1.writeUTF("Album");
    v1.writeShort(4);
    v1.writeShort(1988);
    BufferDataInput in1("test", v1.bytes.data(), (int)v1.bytes.size());
    std::unique_ptr<AlbumDescription> a(AlbumDescription::readFrom(in1));
    EXPECT_TRUE(a->first.empty());
    EXPECT_TRUE(a->second.empty());
    EXPECT_EQ(0, a->ranking);
    EXPECT_EQ(L"Album", a->title);
    EXPECT_EQ(4, a->track);
    EXPECT_EQ(1988, a->year);

    BufferDataOutput v3;
    v3.writeUnsignedByte(3);
    // In version 3 a boolean goes before each of the two names and says whether its text follows.
    // Here the second is false, so the ranking comes directly after it.
    v3.writeBoolean(true);
    v3.writeUTF("One");
    v3.writeBoolean(false);
    v3.writeInt(42);
    v3.writeUTF("T");
    v3.writeShort(1);
    v3.writeShort(2);
    BufferDataInput in3("test", v3.bytes.data(), (int)v3.bytes.size());
    std::unique_ptr<AlbumDescription> b(AlbumDescription::readFrom(in3));
    EXPECT_EQ(L"One", b->first);
    EXPECT_TRUE(b->second.empty());
    EXPECT_EQ(42, b->ranking);
    EXPECT_EQ(0, in3.available());

    const unsigned char v4[] = {4};
    BufferDataInput in4("test", v4, 1);
    EXPECT_EQ("unsupported version", threw([&] { delete AlbumDescription::readFrom(in4); }));
}

// The head differs by version and by form, but always ends with the count, here 3. Getting 3 back
// shows that the fields before it were skipped in full; stopping inside the 64-bit -1, for
// example, would give -1.
TEST_F(Messages, SongReplyHeadsByForm) {
    struct Case {
        int version;
        SongReplyForm form;
        // In batch form the limit's place depends on the version: the first int in version 4 (25),
        // the second in version 6 (30). The ints of the identifier form are not limits, so 0 is
        // expected there.
        std::vector<int> ints;  // ints before the 64-bit value
        bool withLong;
        int limit;
    } cases[] = {
        {1, SongReplyForm::Single, {}, false, 0},
        {2, SongReplyForm::Single, {}, true, 0},
        {1, SongReplyForm::Batch, {}, true, 0},
        {4, SongReplyForm::Batch, {25, 0}, true, 25},
        {6, SongReplyForm::Batch, {0, 30, 0}, true, 30},
        {4, SongReplyForm::Identifier, {1, 2}, true, 0},
        {5, SongReplyForm::Identifier, {1, 2, 3}, true, 0},
    };
    for (const Case& c : cases) {
        BufferDataOutput out;
        out.writeUnsignedByte(static_cast<unsigned char>(c.version));
        for (int v : c.ints) out.writeInt(v);
        if (c.withLong) out.writeLong(-1);
        out.writeInt(3);
        BufferDataInput in("test", out.bytes.data(), (int)out.bytes.size());
        // Starts at a value no case expects, so the check below proves that the reader sets limit
        // to 0 when the reply carries none. updateLimit later takes that 0 as "no change".
        int limit = -5;
        EXPECT_EQ(3, readSongReplyHead(in, c.form, limit)) << c.version;
        EXPECT_EQ(c.limit, limit) << c.version;
        EXPECT_FALSE(in.failed);
    }
    const unsigned char seven[] = {7};
    BufferDataInput in("test", seven, 1);
    int limit = 0;
    EXPECT_EQ("unsupported version", threw([&] { readSongReplyHead(in, SongReplyForm::Batch, limit); }));
}

// openReply sorts a reply by the class name at its start: the expected one, the error reply, or a
// foreign one. An error reply also has its text logged.
TEST_F(Messages, ErrorReplyIsLoggedAndCounted) {
    const auto reply = standin::StandInLookupServer::errorReply("server says no");
    BufferDataInput in("test", reply.data(), (int)reply.size());
    EXPECT_EQ(ReplyClass::Error, openReply(in, "SongResponse"));
    EXPECT_NE(std::string::npos, engineLog().find("server says no"));

    BufferDataOutput v2;
    v2.writeUTF("music.cpp.server.ErrorResponse");
    v2.writeUnsignedByte(2);
    BufferDataInput in2("test", v2.bytes.data(), (int)v2.bytes.size());
    // The last argument is the text to throw when the error reply has an unsupported version, so
    // each caller can keep its own wording.
    EXPECT_EQ("Unsupported version: ErrorResponse",
              threw([&] { openReply(in2, "ArtistResponse", "Unsupported version: ErrorResponse"); }));

    BufferDataOutput other;
    other.writeUTF("music.cpp.server.GenreResponse");
    BufferDataInput in3("test", other.bytes.data(), (int)other.bytes.size());
    EXPECT_EQ(ReplyClass::Foreign, openReply(in3, "SongResponse"));
}

TEST_F(Messages, BatchLimitsChangeOnlyForPositiveValues) {
    int limit = 10;
    updateLimit(limit, 0);
    EXPECT_EQ(10, limit);
    updateLimit(limit, -3);
    EXPECT_EQ(10, limit);
    updateLimit(limit, 25);
    EXPECT_EQ(25, limit);
}

TEST_F(Messages, DumpSHA1PrintsLowerCaseHex) {
    unsigned char digest[20];
    // Multiples of 13 stay within a byte, the last being 19 * 13 = 247, or f7. The first two, 00
    // and 0d, show that small values keep their leading zero.
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(i * 13);
    testing::internal::CaptureStdout();
    dumpSHA1(digest);
    EXPECT_EQ("000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n", testing::internal::GetCapturedStdout());
}

// Every reader of server bytes, fed mutations of valid replies: no reader
// may read outside its bytes, loop on a count or leak (checked under the
// address sanitizer).
TEST_F(Messages, ReadersSurviveMutatedReplies) {
    std::vector<std::vector<unsigned char>> seeds;
    seeds.push_back(songReply(6, 5,
                              {{.version = 3, .songID = 1, .flags = 31, .value = 2, .id = 3, .printValue = 4},
                               {.version = 2, .songID = 2, .flags = 2}}));
    {
        // An artist reply of version 6 with sub-artists and tables.
        BufferDataOutput out;
        // These bytes start without a version, because loadArtist gets it as an argument, 6 in the
        // call below. The order of the writes is the format, so a field added to the reader needs
        // its write at the same place here.
        out.writeInt(7);
        out.writeInt(1);
        out.writeBoolean(true);
        for (int i = 0; i < 35; ++i) out.writeDouble(i);
        out.writeInt(9);
        out.writeInt(2);
        out.writeInt(11);
        out.writeInt(12);
        out.writeUTF("a");
        out.writeUTF("b");
        out.writeBoolean(true);
        for (int i = 0; i < 16; ++i) out.writeUnsignedByte(1);
        out.writeBoolean(true);
        out.writeUnsignedByte(1);
        out.writeInt(3);
        out.writeInt(4);
        out.writeInt(15);
        out.writeInt(1);  // one sub-artist
        out.writeInt(8);
        out.writeInt(0);
        out.writeBoolean(false);
        out.writeInt(0);
        out.writeUTF("s");
        out.writeUTF("");
        out.writeBoolean(false);
        out.writeBoolean(false);
        out.writeInt(0);
        out.writeInt(1);
        out.writeUnsignedByte(2);
        out.writeInt(5);
        out.writeInt(6);
        // Each table starts with the number 2 and holds four more ints. A mutated number then
        // promises more entries than there are bytes.
        for (int table = 0; table < 2; ++table) {
            out.writeInt(2);
            out.writeInt(9);
            out.writeInt(40000);
            out.writeInt(1);
            out.writeInt(2);
        }
        seeds.push_back(out.bytes);
    }
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 4000; ++round) {
        std::vector<unsigned char> bytes = seeds[round % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            // Taken from the current size, since an earlier edit may have shortened the bytes.
            // Cutting to at + 1 keeps at least one byte, so the modulo never divides by zero.
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0:
                    bytes[at] = static_cast<unsigned char>(random());
                    break;
                case 1:
                    bytes[at] = 0xFF;
                    break;
                case 2:
                    bytes.resize(at + 1);
                    break;
                default:
                    // Flipping the top bit turns a 3 into 131 when it hits the low byte of an int,
                    // and makes the int negative when it hits the byte with the sign.
                    bytes[at] ^= 0x80;
            }
        }
        try {
            if (round % seeds.size() == 0) {
                BufferDataInput in("fuzz", bytes.data(), (int)bytes.size());
                if (openReply(in, "SongResponse") == ReplyClass::Expected) {
                    int limit = 0;
                    const int count = readSongReplyHead(in, SongReplyForm::Batch, limit);
                    // The count comes from mutated bytes and may be huge. The loop ends at the
                    // first null, which readFrom returns once the data runs out; a negative count
                    // gives no rounds at all.
                    for (int i = 0; i < count; ++i) {
                        std::unique_ptr<SongData> d(SongData::readFrom(in));
                        if (!d) break;
                    }
                }
            } else {
                BufferDataInput in("fuzz", bytes.data(), (int)bytes.size());
                bool failed = false;
                std::unique_ptr<Artist> a(loadArtist(in, 6, nullptr, failed));
                // Unlike SongData::readFrom, loadArtist must return an object even for damaged
                // data. What it stores in failed may be either value here, so it is not checked.
                EXPECT_NE(nullptr, a);
            }
        } catch (const char*) {
            // unsupported versions are reported by throwing
        }
    }
}

// The stand-in's request decoder, fed mutations of requests the client writes.
TEST_F(Messages, RequestDecoderSurvivesMutatedRequests) {
    Song* s = song(L"T", L"A");
    s->fingerprint = new Fingerprint();
    s->flags |= kSongProcessed;
    std::vector<std::vector<unsigned char>> seeds;
    for (RequestKind kind : {RequestKind::SubmitAnalysis, RequestKind::TagFeedback, RequestKind::RapidNameLookup}) {
        BufferDataOutput out;
        writeRequestStart(out, kind);
        // Tag feedback is the one kind of the three that has no int between the request start and
        // the client part.
        if (kind != RequestKind::TagFeedback) out.writeInt(5);
        writeClientPart(out, kind);
        out.writeInt(1);
        if (kind == RequestKind::SubmitAnalysis) {
            SongDescription::writeOn(out, s, false, false);
        } else if (kind == RequestKind::TagFeedback) {
            out.writeUnsignedByte(1);
            out.writeInt(3);
            out.writeInt(4);
            out.writeUTF("old");
            out.writeUTF("new");
        } else {
            out.writeUTF("A");
            out.writeInt(1);
            out.writeUTF("T");
            out.writeInt(200);
            out.writeUTF("mp3");
        }
        // Each seed must decode before it is mutated; otherwise the failures counted below could
        // come from a badly built request.
        const auto decoded = standin::decodeRequest(out.bytes.data(), (int)out.bytes.size());
        ASSERT_TRUE(decoded.ok) << decoded.error;
        seeds.push_back(out.bytes);
    }
    std::mt19937 random(777);
    int undecodable = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> bytes = seeds[round % seeds.size()];
        const size_t at = random() % bytes.size();
        // at is below the size, so the request always gets shorter, and may become empty. The
        // decoder must answer that with an error too.
        if (round % 3 == 0)
            bytes.resize(at);
        else
            bytes[at] = static_cast<unsigned char>(random());
        const auto decoded = standin::decodeRequest(bytes.data(), (int)bytes.size());
        // A changed byte can still leave a valid request, for example another letter in a title,
        // so success is allowed. A refusal must say why.
        if (!decoded.ok) {
            ++undecodable;
            EXPECT_FALSE(decoded.error.empty());
        }
    }
    // Guards the test itself: if no mutation were refused, the check on the error text would never
    // have run.
    EXPECT_GT(undecodable, 0);
}
