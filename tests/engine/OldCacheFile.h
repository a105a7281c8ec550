#pragma once
// Library files in the layouts of older program versions, which the current
// writer no longer produces: the head of the file of any version, and a
// small library of genres, artists, albums and songs written record by
// record in the form each version had.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Fingerprint.h"
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"

namespace cachetest {

using namespace Veltracore;
using ListsWriter = std::function<void(BufferDataOutput&, int version)>;

// Texts of a file of version v: files of version 9 and older held the UTF-8
// bytes of a text as Latin-1 characters.
inline void oldText(BufferDataOutput& o, int v, const std::wstring& text) {
    if (v <= 9)
        o.writeUTF(squash(text).c_str());
    else
        o.writeUTF(text.c_str());
}

// A whole file of version v: every item of the head the version has gets a
// value the reader must find again; `lists` writes the genres, artists,
// albums and songs (empty lists when not given).
inline std::vector<unsigned char> oldFile(int v, const ListsWriter& lists = nullptr) {
    BufferDataOutput o;
    o.writeUnsignedByte(static_cast<unsigned char>(v));
    if (v >= 33) {
        o.writeUnsignedByte(1);  // download queue
        o.writeInt(0);
    }
    if (v >= 30) o.writeInt(0);  // feeds
    if (v >= 27) {
        o.writeInt(0);  // remote artists
        o.writeInt(7);  // core genre version
    }
    if (v >= 24) {
        Engine empty(nullptr, false, false);
        CustomContext custom;
        custom.version = v;
        empty.writeCustomFields(o, &custom);
    }
    if (v >= 23) o.writeLong(4242);
    if (v >= 22) o.writeBoolean(false);  // albums by folder
    if (v >= 21) o.writeBoolean(false);  // no device descriptor
    if (v >= 19) o.writeLong(-1);        // eight bytes of the implementer
    if (v >= 15) o.writeBoolean(false);  // watch folder default B
    if (v >= 14) {
        o.writeBoolean(false);  // watch folder default A
        o.writeInt(1);
        o.writeUTF(L"/watched");
        if (v >= 16) {
            o.writeBoolean(true);
            o.writeBoolean(true);
        }
    }
    if (v >= 12) {
        o.writeInt(0);  // playlists
        o.writeInt(0);  // filters
    }
    if (v >= 11 && v <= 18) o.writeInt(99);
    if (v >= 9) o.writeInt(1);  // artist matching mode
    if (v == 6 || v == 7) {
        o.writeBoolean(false);
        o.writeLong(1);
        o.writeBoolean(true);  // needs work
        o.writeLong(2);
    } else if (v == 4 || v == 5) {
        o.writeBoolean(true);  // needs work
        o.writeLong(1);
        o.writeLong(2);
    } else if (v == 3) {
        o.writeLong(1);
        o.writeLong(2);
    } else if (v == 2) {
        o.writeLong(1);
    }
    if (lists)
        lists(o, v);
    else
        for (int list = 0; list < 4; ++list) o.writeInt(0);  // genres, artists, albums, songs
    if (v >= 20) o.writeBoolean(false);                      // no lyrics index
    return o.bytes;
}

// ---- a small library as every version wrote it ----

struct OldGenre {
    std::wstring name;
    int32_t lookupTime, serverID, coreGenre;
};

struct OldArtist {
    std::wstring name;
    int32_t lookupTime = 0, id = 0, type = 0;  // id and type only with a look-up time
    bool serverValues = false;
    int32_t flags = 0, coreGenres = 0, artistData = 0;
    unsigned char auid = 0;  // every identifier byte; 0: none (flag bit 3 clear)
    std::wstring subArtist;  // one specific sub-artist with id 77, or none
};

struct OldAlbum {
    std::wstring name;
    int32_t year, oldID;
    std::wstring field, value;  // one user field
};

struct OldSong {
    std::wstring title, folder, fileName;
    int genre, artist, album;  // indexes of the lists below
    int16_t year, track, seconds, bitRate;
    int32_t fileSize, lastModified, dateAdded, songID;
    uint32_t flags;
    int composer;  // artist index or -1
    int32_t rating;
    int16_t firstValue;  // the values are firstValue, firstValue + 1, ...
    bool fingerprint;    // with a fingerprint whose values count from firstValue
    unsigned char auid;  // every identifier byte; 0: none
    uint8_t channels;
    int32_t socialTime, songData, coreGenres;
};

struct OldLibrary {
    std::vector<OldGenre> genres{{L"Rock", 1700000000, 31, 0x40}, {L"Jazz", 0, 0, 0}};
    // In the library's order, as every writer kept them.
    std::vector<OldArtist> artists{
        {L"Bob", 0, 0, 0, false, 0, 0, 0, 0, L""},
        {L"Carl Composer", 0, 0, 0, false, 0, 0, 0, 0, L""},
        {L"\u00c9mile", 1690000000, 501, 10, true, 0x20, 0x104, 0x01020304, 0xab, L"\u00c9mile Trio"},
    };
    std::vector<OldAlbum> albums{{L"First", 1999, 100, L"mood", L"calm"}, {L"Second", 2004, 200, L"", L""}};
    std::vector<OldSong> songs{
        {L"Un \u00e9t\u00e9",
         L"/music/\u00e9t\u00e9",
         L"one.mp3",
         0,
         2,
         0,
         1999,
         3,
         185,
         192,
         4000000,
         1600000000,
         1500000000,
         9001,
         kSongProcessed | kSongHasData | kSongHasAUID,
         1,
         4,
         100,
         true,
         0x5a,
         2,
         1650000000,
         0x11223344,
         0x12},
        {L"Blue",    L"/music/b", L"two.mp3", 1,  0, 1, 2004,  12, 240, 320, 5000000, 1600000100,
         1500000100, 0,           kSongVBR,   -1, 0, 0, false, 0,  1,   0,   0,       0},
        {L"Third", L"/music/b", L"three.mp3", 1, 0, 1,     2004, 1, 60, 128, 1000000, 1600000200, 1500000200,
         0,        0,           -1,           0, 0, false, 0,    0, 0,  0,   0},
        {L"Fourth", L"/music/b", L"four.m4a", 1,     0,
         1,         2004,        2,           70,    256,
         2000000,   1600000300,  1500000300,  0,     kSongProcessed | kSongHasData,
         -1,        0,           300,         false, 0,
         0,         0,           0,           0},
    };

    // The flags as the version kept them: identifiers from version 29 on,
    // and only 16 bits before version 17.
    static uint32_t storedFlags(const OldSong& s, int v) {
        uint32_t flags = s.flags;
        if (v < 29) flags &= ~static_cast<uint32_t>(kSongHasAUID);
        if (v <= 16) flags &= 0x7fff;
        return flags;
    }

    void write(BufferDataOutput& o, int v) const {
        o.writeInt(static_cast<int>(genres.size()));
        for (const OldGenre& g : genres) {
            if (v >= 25) {
                o.writeLong(g.lookupTime);
                o.writeInt(g.serverID);
                o.writeInt(g.coreGenre);
            }
            oldText(o, v, g.name);
        }
        o.writeInt(static_cast<int>(artists.size()));
        for (const OldArtist& a : artists) writeArtist(o, v, a);
        o.writeInt(static_cast<int>(albums.size()));
        for (const OldAlbum& a : albums) {
            if (v >= 26) {
                o.writeUnsignedByte(a.field.empty() ? 0 : 1);
                if (!a.field.empty()) {
                    o.writeUnsignedByte(200);
                    o.writeUnsignedByte(1);
                    o.writeInt(1);
                    o.writeUTF(a.field.c_str());
                    o.writeUTF(a.value.c_str());
                }
            }
            o.writeInt(a.year);
            if (v <= 4) o.writeInt(a.oldID);
            oldText(o, v, a.name);
        }
        std::map<std::wstring, int> texts;
        o.writeInt(static_cast<int>(songs.size()));
        for (const OldSong& s : songs) writeSong(o, v, s, texts);
    }

    static void writeArtist(BufferDataOutput& o, int v, const OldArtist& a) {
        oldText(o, v, a.name);
        if (v >= 34) {
            o.writeInt(a.subArtist.empty() ? 0 : 1);
            if (!a.subArtist.empty()) {
                OldArtist sub{a.subArtist, 1680000000, 77, 1, false, 0, 0, 0, 0, L""};
                writeArtist(o, v, sub);
            }
        }
        if (v >= 33) o.writeInt(a.artistData);
        if (v >= 27) o.writeInt(a.coreGenres);
        if (v >= 26) o.writeUnsignedByte(0);  // no custom fields
        // Identifiers came with version 30.
        const int32_t flags = a.flags | (v >= 30 && a.auid != 0 ? 0x8 : 0);
        if (v >= 25) o.writeInt(flags);
        if (v >= 13) {
            o.writeLong(a.lookupTime);
            if (a.lookupTime > 0) {
                o.writeInt(a.id);
                o.writeInt(a.type);
                o.writeBoolean(a.serverValues);
                if (a.serverValues) {
                    for (int i = 0; i < 35; ++i) o.writeDouble(i + 0.25);
                    o.writeInt(12);
                }
            }
        }
        if (v >= 30 && (flags & 0x8) != 0)
            for (int i = 0; i < 16; ++i) o.writeUnsignedByte(a.auid);
    }

    static void cached(BufferDataOutput& o, int v, const std::wstring& text, std::map<std::wstring, int>& texts) {
        auto it = texts.find(text);
        if (it != texts.end()) {
            o.writeInt(it->second);
            return;
        }
        const int index = static_cast<int>(texts.size()) + 1;
        texts[text] = index;
        o.writeInt(index);
        oldText(o, v, text);
    }

    void writeSong(BufferDataOutput& o, int v, const OldSong& s, std::map<std::wstring, int>& texts) const {
        const uint32_t flags = storedFlags(s, v);
        const bool hasAUID = (flags & kSongHasAUID) != 0;
        if (v >= 35) o.writeUnsignedByte(static_cast<unsigned char>((s.fingerprint ? 1 : 0) | (hasAUID ? 2 : 0)));
        if (v >= 33) {
            o.writeUnsignedByte(s.channels);
            o.writeLong(s.socialTime);
            if (s.socialTime != 0) {
                o.writeInt(s.songData);
                o.writeInt(s.coreGenres);
            }
        }
        if ((v >= 35 && hasAUID) || (v >= 29 && v <= 34))
            for (int i = 0; i < 16; ++i) o.writeUnsignedByte(hasAUID ? s.auid : 0);
        if (v >= 17) {
            o.writeInt(s.songID);
            const int count = (s.composer >= 0 ? 1 : 0) + (s.rating != 0 ? 1 : 0);
            o.writeUnsignedByte(static_cast<unsigned char>(count));
            if (s.composer >= 0) {
                o.writeUnsignedByte(kFieldComposer);
                o.writeInt(s.composer);
            }
            if (s.rating != 0) {
                o.writeUnsignedByte(kFieldRating);
                o.writeInt(s.rating);
            }
        }
        if (v >= 7) o.writeLong(s.dateAdded);
        oldText(o, v, s.title);
        if (v <= 16) o.writeBoolean(true);
        o.writeShort(static_cast<int16_t>(s.genre));
        o.writeInt(s.artist);
        cached(o, v, s.fileName, texts);
        cached(o, v, s.folder, texts);
        o.writeInt(v <= 4 ? albums[s.album].oldID : s.album);
        o.writeShort(s.year);
        if (v >= 28)
            o.writeShort(s.track);
        else
            o.writeUnsignedByte(static_cast<unsigned char>(s.track));
        if (v >= 17) {
            o.writeShort(s.seconds);
            // Some older writers stored the bit rate of a variable-rate file
            // negated.
            o.writeShort(static_cast<int16_t>((flags & kSongVBR) != 0 ? -s.bitRate : s.bitRate));
        } else {
            o.writeInt(s.seconds);
        }
        o.writeLong(s.fileSize);
        o.writeLong(s.lastModified);
        const uint32_t written = flags | (v <= 34 && s.fingerprint ? uint32_t{kSongFingerprintFollows} : 0u);
        if (v >= 17)
            o.writeInt(static_cast<int32_t>(written));
        else
            o.writeShort(static_cast<int16_t>(written));
        if (s.fingerprint) fingerprintOf(s).writeExternal(o);
        if (v <= 34 || (flags & kSongHasData) != 0)
            for (int i = 0; i < 35; ++i)
                o.writeShort(static_cast<int16_t>((flags & kSongHasData) ? s.firstValue + i : 0));
    }

    static Fingerprint fingerprintOf(const OldSong& s) {
        Fingerprint print;
        for (int b = 0; b < Fingerprint::kBands; ++b)
            for (int i = 0; i < Fingerprint::kBandLength; ++i)
                print.bands[b][i] = static_cast<int16_t>(s.firstValue + b * 40 + i);
        const uint8_t pitches[Fingerprint::kPitches] = {200, 150, 90, 10};  // sorted, as the reader keeps them
        for (int i = 0; i < Fingerprint::kPitches; ++i) print.pitches[i] = pitches[i];
        return print;
    }
};

}  // namespace cachetest
