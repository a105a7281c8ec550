#pragma once
// The binary record in which a song's analysis and the music service's data
// about the song, its artist and its album are kept inside the file's tags.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/DataInput.h"

namespace Veltracore {

class Song;

class OrxDataTag {
public:
    std::vector<short> blocks;  // ids present, in the order first set or read

    int32_t coreGenre = 0;  // block 1
    int32_t artistReach = 0, artistGenre = 0, artistData = 0, artistMBData = 0, artistGroupData = 0,
            artistDataQuality = 0, artistId = 0;                              // block 2
    std::wstring albumArtistName;                                             // block 3
    int32_t albumReach = 0, albumFirstRelease = 0;                            // block 3
    int32_t songReach = 0, songGenre = 0, songData = 0, songDataQuality = 0;  // block 4
    int* artistRelationships = nullptr;                                       // block 5: n, then n pairs
    short* artistGeoProfile = nullptr;                                        // block 6: n, then n pairs
    short* artistGenreProfile = nullptr;                                      // block 7
    short* albumGeoProfile = nullptr;                                         // block 8
    short* albumGenreProfile = nullptr;                                       // block 9
    int32_t acousticValue = 0;                                                // block 10: the song id
    uint8_t acousticByte = 0;                                                 // block 10: processed
    short* acousticValues = nullptr;                                          // block 10: 35 values
    short* acousticProfile = nullptr;                                         // block 11: 35 values

    OrxDataTag() = default;
    ~OrxDataTag();
    OrxDataTag(const OrxDataTag&) = delete;
    OrxDataTag& operator=(const OrxDataTag&) = delete;

    void setCoreGenre(int value);
    void setArtistReach(int value);
    void setArtistGenre(int value);
    void setArtistData(int value);
    void setArtistMBData(int value);
    void setArtistGroupData(int value);
    void setArtistDataquality(int value);
    void setArtistId(int value);
    void setAlbumArtistName(std::wstring value);
    void setAlbumReach(int value);
    void setAlbumFirstRelease(int value);
    void setSongReach(int value);
    void setSongGenre(int value);
    void setSongData(int value);
    void setSongDataquality(int value);
    // These take over the array.
    void setArtistRelationshipData(int* list);
    void setArtistGeoProfile(short* profile);
    void setArtistGenreProfile(short* profile);
    void setAlbumGeoProfile(short* profile);
    void setAlbumGenreProfile(short* profile);
    // These copy the 35 values.
    void setAcousticData(int value, int byteValue, const short* values);
    void setAcousticProfile(const short* values);

    void writeExternal(DataOutput& out);
    void writeBlock(DataOutput& out, short id);
    // Throws "Invalid Header" or "Unsupported version".
    void readExternal(DataInput& in);
    void readBlock(DataInput& in, bool& failed);
    void addBlock(short id);

    // Copies the service data onto the song, its genre and its artist.
    void transferSocialData(Song* song);
};

// A new record from its Base64 text (spaces count as "+"), or null.
OrxDataTag* parseDataTag(std::string text);
// Hands the two 35-value arrays over to the caller (either may be null).
void transferData(OrxDataTag* tag, short*& acousticValues, short*& acousticProfile);

}  // namespace Veltracore
