/*
 * Reads and writes a tagged binary record of numbers, a name and arrays about a song, its artist
 * and its album, and hands the contents on. The setters and readBlock store values and note the
 * block's id in a shared list; writeExternal emits just the listed blocks, and transferSocialData
 * applies just those. The tag owns its arrays until a transfer moves them out and leaves null
 * behind. A usual path is parseDataTag, then transferSocialData for the song, its genre and its
 * artist, and transferData for the acoustic arrays.
 */
#include "engine/OrxDataTag.h"

#include <algorithm>
#include <memory>
#include <cstring>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Song.h"
#include "foundation/escapes.h"

namespace Veltracore {

namespace {
// The fixed lengths of blocks 10 and 11 include 35 shorts, or 70 bytes, so this number and the
// lengths 80 and 75 in writeBlock and readBlock have to change together.
constexpr int kValues = 35;
constexpr int kMaxBlockLength = 32767;

short* copyValues(const short* values) {
    // Null stays null; otherwise the source must hold at least 35 values, and the copy belongs to
    // the caller.
    if (values == nullptr) return nullptr;
    short* copy = new short[kValues];
    std::memcpy(copy, values, kValues * sizeof(short));
    return copy;
}

// Number of stored pairs that fit a block whose length is a signed 16-bit
// value, given the bytes of the fixed part and of one pair.
int fittingPairs(int count, int fixedBytes, int pairBytes) {
    if (count < 0) return 0;
    // With 7 fixed bytes and 4 per pair, (32767 - 7) / 4 lets 8190 pairs through; with 9 and 8 the
    // limit is 4094. Further pairs are not written.
    return std::min(count, (kMaxBlockLength - fixedBytes) / pairBytes);
}

int utfLength(const std::wstring& text) {
    // Writing to a scratch buffer measures the encoded bytes, which can outnumber the characters.
    BufferDataOutput scratch;
    scratch.writeUTF(text.c_str());
    return static_cast<int>(scratch.bytes.size());
}
}  // namespace

// Arrays handed over by a transfer are null by now, and delete[] on null does nothing.
OrxDataTag::~OrxDataTag() {
    delete[] artistRelationships;
    delete[] artistGeoProfile;
    delete[] artistGenreProfile;
    delete[] albumGeoProfile;
    delete[] albumGenreProfile;
    delete[] acousticValues;
    delete[] acousticProfile;
}

void OrxDataTag::addBlock(short id) {
    // Ids stay single and in the order of their first use, which is also the order in which the
    // blocks are written.
    if (std::find(blocks.begin(), blocks.end(), id) == blocks.end()) blocks.push_back(id);
}

void OrxDataTag::setCoreGenre(int value) {
    coreGenre = value;
    addBlock(1);
}
// Block 2 holds seven numbers. Setting one of them lists the whole block, so the other six are
// written with whatever they hold at that time.
void OrxDataTag::setArtistReach(int value) {
    artistReach = value;
    addBlock(2);
}
void OrxDataTag::setArtistGenre(int value) {
    artistGenre = value;
    addBlock(2);
}
void OrxDataTag::setArtistData(int value) {
    artistData = value;
    addBlock(2);
}
void OrxDataTag::setArtistMBData(int value) {
    artistMBData = value;
    addBlock(2);
}
void OrxDataTag::setArtistGroupData(int value) {
    artistGroupData = value;
    addBlock(2);
}
void OrxDataTag::setArtistDataquality(int value) {
    artistDataQuality = value;
    addBlock(2);
}
void OrxDataTag::setArtistId(int value) {
    artistId = value;
    addBlock(2);
}
// The name and the two album numbers share block 3, so setting any of them writes all three.
void OrxDataTag::setAlbumArtistName(std::wstring value) {
    albumArtistName = value;
    addBlock(3);
}
void OrxDataTag::setAlbumReach(int value) {
    albumReach = value;
    addBlock(3);
}
void OrxDataTag::setAlbumFirstRelease(int value) {
    albumFirstRelease = value;
    addBlock(3);
}
// Block 4 works the same way for the four song numbers.
void OrxDataTag::setSongReach(int value) {
    songReach = value;
    addBlock(4);
}
void OrxDataTag::setSongGenre(int value) {
    songGenre = value;
    addBlock(4);
}
void OrxDataTag::setSongData(int value) {
    songData = value;
    addBlock(4);
}
void OrxDataTag::setSongDataquality(int value) {
    songDataQuality = value;
    addBlock(4);
}

// Takes ownership of an array made with new[]: element 0 is the number of pairs, and the pairs
// follow. Passing the array already held must not free it, hence the comparison. Null still lists
// the block, which is then written with no pairs.
void OrxDataTag::setArtistRelationshipData(int* list) {
    if (list != artistRelationships) delete[] artistRelationships;
    artistRelationships = list;
    addBlock(5);
}

// Ownership and layout are as for the relationships, with shorts in place of ints; the three
// setters after this one follow the same rule.
void OrxDataTag::setArtistGeoProfile(short* profile) {
    if (profile != artistGeoProfile) delete[] artistGeoProfile;
    artistGeoProfile = profile;
    addBlock(6);
}

void OrxDataTag::setArtistGenreProfile(short* profile) {
    if (profile != artistGenreProfile) delete[] artistGenreProfile;
    artistGenreProfile = profile;
    addBlock(7);
}

void OrxDataTag::setAlbumGeoProfile(short* profile) {
    if (profile != albumGeoProfile) delete[] albumGeoProfile;
    albumGeoProfile = profile;
    addBlock(8);
}

void OrxDataTag::setAlbumGenreProfile(short* profile) {
    if (profile != albumGenreProfile) delete[] albumGenreProfile;
    albumGenreProfile = profile;
    addBlock(9);
}

void OrxDataTag::setAcousticData(int value, int byteValue, const short* values) {
    acousticValue = value;
    // Only the low 8 bits are kept: 300 becomes 44.
    acousticByte = static_cast<uint8_t>(byteValue);
    // The copy is made before the old array is freed, so the tag's own array can be passed in. The
    // caller keeps its array.
    short* copy = copyValues(values);
    delete[] acousticValues;
    acousticValues = copy;
    addBlock(10);
}

void OrxDataTag::setAcousticProfile(const short* values) {
    short* copy = copyValues(values);
    delete[] acousticProfile;
    acousticProfile = copy;
    addBlock(11);
}

void OrxDataTag::writeExternal(DataOutput& out) {
    // readExternal demands these three letters and the version 1 in this order before it looks at
    // a block.
    out.writeUnsignedByte('O');
    out.writeUnsignedByte('r');
    out.writeUnsignedByte('X');
    out.writeUnsignedByte(1);
    out.writeShort(static_cast<short>(blocks.size()));
    for (short id : blocks) writeBlock(out, id);
}

void OrxDataTag::writeBlock(DataOutput& out, short id) {
    out.writeShort(id);
    // The id is already out when this runs. In the blocks that use it, the length counts the whole
    // block: two bytes each for id and length, one for the version, then the contents.
    auto header = [&](int length) {
        out.writeShort(static_cast<short>(length));
        out.writeUnsignedByte(1);
    };
    auto shortPairs = [&](const short* profile) {
        // The count written is the limited one, so it agrees with the pairs that follow. Three
        // pairs give the length 7 + 12 = 19, the count 3 and six shorts.
        const int n = fittingPairs(profile != nullptr ? profile[0] : 0, 7, 4);
        header(7 + 4 * n);
        out.writeShort(static_cast<short>(n));
        for (int i = 0; i < 2 * n; ++i) out.writeShort(profile[1 + i]);
    };
    switch (id) {
        case 1:
            header(9);
            out.writeInt(coreGenre);
            break;
        case 2:
            // 5 bytes of id, length and version plus seven ints of 4 bytes. The list's order must
            // match the reads in readBlock.
            header(33);
            for (int v :
                 {artistReach, artistGenre, artistData, artistMBData, artistGroupData, artistDataQuality, artistId})
                out.writeInt(v);
            break;
        case 3: {
            // A name too long for the block's length field is left out.
            // Length field, version byte, the text with its count, two ints.
            const std::wstring name =
                11 + utfLength(albumArtistName) <= kMaxBlockLength ? albumArtistName : std::wstring();
            out.writeShort(static_cast<short>(11 + utfLength(name)));
            out.writeUnsignedByte(1);
            out.writeUTF(name.c_str());
            out.writeInt(albumReach);
            out.writeInt(albumFirstRelease);
            break;
        }
        case 4:
            header(21);
            for (int v : {songReach, songGenre, songData, songDataQuality}) out.writeInt(v);
            break;
        case 5: {
            // The count is an int here, so the fixed part is 5 + 4 = 9 bytes and a pair takes 8.
            const int n = fittingPairs(artistRelationships != nullptr ? artistRelationships[0] : 0, 9, 8);
            header(9 + 8 * n);
            out.writeInt(n);
            for (int i = 0; i < 2 * n; ++i) out.writeInt(artistRelationships[1 + i]);
            break;
        }
        case 6:
            shortPairs(artistGeoProfile);
            break;
        case 7:
            shortPairs(artistGenreProfile);
            break;
        case 8:
            shortPairs(albumGeoProfile);
            break;
        case 9:
            shortPairs(albumGenreProfile);
            break;
        case 10:
            // 5 + 1 + 4 + 70 bytes. Without an array zeros are written, because the reader accepts
            // no other length.
            header(80);
            out.writeUnsignedByte(acousticByte);
            out.writeInt(acousticValue);
            for (int i = 0; i < kValues; ++i) out.writeShort(acousticValues != nullptr ? acousticValues[i] : 0);
            break;
        case 11:
            header(75);
            for (int i = 0; i < kValues; ++i) out.writeShort(acousticProfile != nullptr ? acousticProfile[i] : 0);
            break;
        default:
            break;
    }
}

void OrxDataTag::readExternal(DataInput& in) {
    bool failed = false;
    // A wrong letter throws before any block is read, so the tag keeps its earlier contents.
    for (char expected : {'O', 'r', 'X'})
        if (in.readUnsignedByte(failed) != static_cast<unsigned char>(expected)) throw "Invalid Header";
    if (in.readUnsignedByte(failed) != 1) throw "Unsupported version";
    // The count is a signed short; zero or a negative number reads no blocks.
    const int count = in.readShort(failed);
    for (int i = 0; i < count && !failed && !in.failed; ++i) readBlock(in, failed);
}

void OrxDataTag::readBlock(DataInput& in, bool& failed) {
    const short id = in.readShort(failed);
    const int length = in.readShort(failed);
    const int version = in.readUnsignedByte(failed);
    if (failed) return;
    if (length < 5) {
        // The block's end cannot be found; nothing after it can be trusted.
        in.setFailed("Bad block length");
        failed = true;
        return;
    }
    // Blocks of fixed size must also have their exact length. The sizes of blocks 5 to 9 depend on
    // a count inside them, so these are checked once their contents are read.
    bool accepted = version == 1 && id >= 1 && id <= 11;
    switch (id) {
        case 1:
            accepted = accepted && length == 9;
            break;
        case 2:
            accepted = accepted && length == 33;
            break;
        case 4:
            accepted = accepted && length == 21;
            break;
        case 10:
            accepted = accepted && length == 80;
            break;
        case 11:
            accepted = accepted && length == 75;
            break;
        default:
            break;
    }
    if (!accepted) {
        // A block that is not accepted is passed over by its length, so the next one starts at the
        // right byte. Its id is not listed, and it is not written back.
        in.checkLength(length - 5, failed);
        for (int i = 0; i < length - 5 && !failed; ++i) in.readUnsignedByte(failed);
        return;
    }
    // Reads what the array did not use: a length of 20 leaves 15 bytes, which are 7 shorts and 1
    // byte to pass over.
    auto skipRest = [&](int used) {
        for (int i = used; i < length - 5 && !failed; ++i) in.readUnsignedByte(failed);
    };
    // Arrays of a count and pairs must hold exactly the pairs their count
    // announces; any other array is dropped.
    auto readShortPairs = [&](short*& target) {
        const int n = (length - 5) / 2;
        short* values = new short[n > 0 ? n : 1];
        for (int i = 0; i < n; ++i) values[i] = in.readShort(failed);
        skipRest(2 * n);
        // For a length of 19, n is 7 and a count of 3 needs 1 + 6 = 7 values, which fits; a count
        // of 4 needs 9 and is refused. The test comes before the old array is freed, so a refused
        // block leaves the earlier data in place.
        if (failed || n < 1 || values[0] < 0 || 1 + 2 * values[0] > n) {
            delete[] values;
            return;
        }
        delete[] target;
        target = values;
        addBlock(id);
    };
    switch (id) {
        case 1:
            coreGenre = in.readInt(failed);
            break;
        case 2:
            artistReach = in.readInt(failed);
            artistGenre = in.readInt(failed);
            artistData = in.readInt(failed);
            artistMBData = in.readInt(failed);
            artistGroupData = in.readInt(failed);
            artistDataQuality = in.readInt(failed);
            artistId = in.readInt(failed);
            break;
        case 3: {
            // The returned array has to be freed here; null becomes an empty name.
            wchar_t* name = in.readUTF(failed);
            albumArtistName = name != nullptr ? name : L"";
            delete[] name;
            albumReach = in.readInt(failed);
            albumFirstRelease = in.readInt(failed);
            break;
        }
        case 4:
            songReach = in.readInt(failed);
            songGenre = in.readInt(failed);
            songData = in.readInt(failed);
            songDataQuality = in.readInt(failed);
            break;
        case 5: {
            const int n = (length - 5) / 4;
            int* values = new int[n > 0 ? n : 1];
            for (int i = 0; i < n; ++i) values[i] = in.readInt(failed);
            skipRest(4 * n);
            // The count is a full int, so 2LL does the doubling in 64 bits, where it cannot
            // overflow. The short version needs no such step, since its count is at most 32767.
            if (failed || n < 1 || values[0] < 0 || 1 + 2LL * values[0] > n) {
                delete[] values;
                return;
            }
            delete[] artistRelationships;
            artistRelationships = values;
            addBlock(id);
            // Returns instead of breaking, since the block was listed above only after it passed
            // the test.
            return;
        }
        case 6:
            readShortPairs(artistGeoProfile);
            return;
        case 7:
            readShortPairs(artistGenreProfile);
            return;
        case 8:
            readShortPairs(albumGeoProfile);
            return;
        case 9:
            readShortPairs(albumGenreProfile);
            return;
        case 10: {
            acousticByte = in.readUnsignedByte(failed);
            acousticValue = in.readInt(failed);
            short* values = new short[kValues];
            for (int i = 0; i < kValues; ++i) values[i] = in.readShort(failed);
            // The old values go even if the read failed; the pointer is then null, and a partly
            // read array is not kept.
            delete[] acousticValues;
            acousticValues = nullptr;
            if (failed)
                delete[] values;
            else
                acousticValues = values;
            break;
        }
        case 11: {
            short* values = new short[kValues];
            for (int i = 0; i < kValues; ++i) values[i] = in.readShort(failed);
            delete[] acousticProfile;
            acousticProfile = nullptr;
            if (failed)
                delete[] values;
            else
                acousticProfile = values;
            break;
        }
        default:
            break;
    }
    // Reached by blocks 1 to 4, 10 and 11. The array blocks 5 to 9 list themselves when their
    // contents are accepted.
    addBlock(id);
}

void OrxDataTag::transferSocialData(Song* song) {
    if (song == nullptr) return;
    Artist* artist = song->artist;
    // Going through the listed ids keeps the default values of absent blocks from overwriting what
    // the song, genre and artist already hold.
    for (short id : blocks) {
        switch (id) {
            case 1:
                if (song->genre != nullptr) song->genre->coreGenre = coreGenre;
                break;
            case 2:
                if (artist != nullptr) {
                    // The mask clears this one flag and leaves the others as they are; the genre
                    // value changes in the same step.
                    artist->flags &= ~kArtistLocalCoreGenres;
                    artist->coreGenres = artistGenre;
                    artist->artistData = artistData;
                }
                break;
            case 4:
                song->flags &= ~kSongLocalCoreGenres;
                song->coreGenres = songGenre;
                song->songData = songData;
                break;
            case 5:
                if (artist != nullptr && artistRelationships != nullptr) {
                    artist->setCustomField(kArtistRelationships, artistRelationships);
                    // The artist now holds the array, so the tag must let go of it or its
                    // destructor would free it. The id stays listed, so a later write gives block
                    // 5 with no pairs, and a second transfer skips it.
                    artistRelationships = nullptr;
                }
                break;
            case 6:
                if (artist != nullptr && artistGeoProfile != nullptr) {
                    artist->setCustomField(kArtistGeoProfile, artistGeoProfile);
                    artistGeoProfile = nullptr;
                }
                break;
            case 7:
                if (artist != nullptr && artistGenreProfile != nullptr) {
                    artist->setCustomField(kArtistGenreProfile, artistGenreProfile);
                    artistGenreProfile = nullptr;
                }
                break;
            // Blocks 3 and 8 to 11 are not applied to the song; transferData hands out the arrays
            // of 10 and 11.
            default:
                break;
        }
    }
}

OrxDataTag* parseDataTag(std::string text) {
    // Form decoding turns the '+' of base64 text into a space; this restores it before decoding.
    std::replace(text.begin(), text.end(), ' ', '+');
    int length = 0;
    const std::unique_ptr<unsigned char[]> bytes(
        base64decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), length));
    if (bytes == nullptr || length <= 0) return nullptr;
    // If reading throws, the partly filled tag is freed and the result is null.
    auto tag = std::make_unique<OrxDataTag>();
    try {
        BufferDataInput in("extdata", bytes.get(), length);
        // A stream that fails without a throw still gives a tag, holding the blocks read up to
        // that point.
        tag->readExternal(in);
    } catch (...) {
        return nullptr;
    }
    return tag.release();  // the caller deletes it
}

void transferData(OrxDataTag* tag, short*& acousticValues, short*& acousticProfile) {
    // Both results are set before the tag is tested, so a null tag gives two nulls. Arrays they
    // pointed to before are not freed here.
    acousticValues = nullptr;
    acousticProfile = nullptr;
    if (tag == nullptr) return;
    acousticValues = tag->acousticValues;
    acousticProfile = tag->acousticProfile;
    // The caller now has to delete[] both arrays; with null left in the tag, its destructor does
    // not free them too.
    tag->acousticValues = nullptr;
    tag->acousticProfile = nullptr;
}

}  // namespace Veltracore
