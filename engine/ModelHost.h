#pragma once
// What songs, albums and artists need of the library that holds them: the
// positions used by records, the creation of default objects while a record
// is read, aggregate profiles and the client. The Engine is the one library
// in the product; tests use small libraries of their own.
#include <string>
#include <vector>

namespace Veltracore {

class Album;
class Artist;
class Client;
class Genre;
class Profile;
class Song;

class ModelHost {
public:
    virtual ~ModelHost() = default;

    // Creation: each returns the existing object when there is one.
    virtual Genre* createGenre(const wchar_t* name, void* context) = 0;
    virtual Artist* createArtist(const wchar_t* name, void* context) = 0;
    virtual Album* createAlbum(const wchar_t* name, Song* song, void* context) = 0;

    // Objects by their position in the file being read (null outside the list).
    virtual Genre* getSerializedGenre(int index) = 0;
    virtual Artist* getSerializedArtist(int index) = 0;
    virtual Album* getSerializedAlbum(int index) = 0;

    // Positions of library objects, -1 when not in the library.
    virtual int indexOf(const Artist* artist) const = 0;
    virtual int indexOf(const Album* album) const = 0;

    virtual Client* getClient() const = 0;

    // Profiles built with the library's statistics; the caller owns them.
    virtual Profile* getAggregateProfile(std::vector<Song*>& songs, int minimum) const = 0;
    virtual Profile* getBorrowedProfile(double* values, int samples) const = 0;

    // Look-ups used when albums are named by text.
    virtual Song* getSong(std::wstring path) const = 0;
    virtual Artist* getArtist(const wchar_t* name, void* context) const = 0;
    virtual const std::vector<Album*>& libraryAlbums() const = 0;
};

}  // namespace Veltracore
