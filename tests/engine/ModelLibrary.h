/*
 * Stands in for the full library behind the ModelHost interface, keeping everything in plain
 * vectors that are searched from the front. The create methods return an existing entry or append
 * a new one, so an entry's position in its list is also the index by which the getSerialized
 * methods find it again. A test fills the library through addSong, or creates entries singly, and
 * then passes it to the code that needs a host. The byte builder supplies the other half: it puts
 * together records, high byte first, for that code to read.
 */
#pragma once
// A small library for tests of the data model: it owns its genres, artists
// and albums, hands them out by position while a record is read and creates
// the default objects the readers ask for.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/EngineListener.h"
#include "engine/ModelHost.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"

namespace modeltest {

using namespace Veltracore;

class ModelLibrary : public ModelHost {
public:
    // The library owns all that is in its lists. Songs go first, as they point to the albums,
    // artists, genres and texts; the texts go last. The client is not deleted, since it belongs to
    // whoever set it.
    ~ModelLibrary() override {
        for (Song* s : songs) delete s;
        for (Album* a : albums) delete a;
        for (Artist* a : artists) delete a;
        for (Genre* g : genres) delete g;
        for (const wchar_t* t : texts) delete[] t;
    }

    // Ignores case, unlike artists and albums: "ROCK" after "Rock" gives back the first genre. A
    // new genre's number is the size of the list before it is added, so the third one gets 2, its
    // own position.
    Genre* createGenre(const wchar_t* name, void*) override {
        for (Genre* g : genres)
            if (wcsicmp(g->name, name) == 0) return g;
        Genre* g = new Genre(static_cast<int>(genres.size()));
        g->setName(name);
        genres.push_back(g);
        return g;
    }
    Artist* createArtist(const wchar_t* name, void*) override {
        for (Artist* a : artists)
            if (std::wcscmp(a->name, name) == 0) return a;
        Artist* a = new Artist();
        a->setName(name);
        artists.push_back(a);
        return a;
    }
    // The song is ignored and only the exact title counts, so songs by different artists with the
    // same album title share one album.
    Album* createAlbum(const wchar_t* name, Song*, void*) override {
        for (Album* a : albums)
            if (std::wcscmp(a->name, name) == 0) return a;
        Album* a = new Album();
        a->setName(name);
        albums.push_back(a);
        return a;
    }
    Genre* getSerializedGenre(int i) override { return at(genres, i); }
    Artist* getSerializedArtist(int i) override { return at(artists, i); }
    Album* getSerializedAlbum(int i) override { return at(albums, i); }
    int indexOf(const Artist* a) const override { return position(artists, a); }
    int indexOf(const Album* a) const override { return position(albums, a); }
    Client* getClient() const override { return client; }
    // Averages each dimension over the songs that have data: values 2 and 4 give 3, and a third
    // song without data changes nothing. Fewer such songs than `minimum` gives null. A minimum of
    // 1 or more also keeps n from being 0 at the division.
    Profile* getAggregateProfile(std::vector<Song*>& items, int minimum) const override {
        int n = 0;
        RawStyleScore sums[kStyleDimensions] = {};
        for (const Song* s : items) {
            if (!s->hasData()) continue;
            ++n;
            for (int i = 0; i < kStyleDimensions; ++i) sums[i] += s->values[i];
        }
        if (n < minimum) return nullptr;
        for (double& v : sums) v /= n;
        return new Profile(sums, n);
    }
    Profile* getBorrowedProfile(double* values, int samples) const override {
        if (values == nullptr) return nullptr;
        return new Profile(values, samples);
    }
    Song* getSong(std::wstring path) const override {
        for (Song* s : songs)
            if (s->getFull() == path) return s;
        return nullptr;
    }
    // Only looks up; an unknown name gives null and, unlike createArtist, adds nothing.
    Artist* getArtist(const wchar_t* name, void*) const override {
        for (Artist* a : artists)
            if (std::wcscmp(a->name, name) == 0) return a;
        return nullptr;
    }
    const std::vector<Album*>& libraryAlbums() const override { return albums; }

    // An interned copy of a text, living as long as the library.
    const wchar_t* text(const std::wstring& t) {
        // Every call makes a new copy, even of an equal text. The extra character is the closing
        // null. Growth of the list moves only the pointers, so texts handed out earlier stay
        // valid.
        wchar_t* copy = new wchar_t[t.size() + 1];
        std::wmemcpy(copy, t.c_str(), t.size() + 1);
        texts.push_back(copy);
        return copy;
    }

    // A song filed into the named album, artist and genre (created on demand).
    Song* addSong(const std::wstring& folder, const std::wstring& file, const std::wstring& title,
                  const std::wstring& artist, const std::wstring& album, const std::wstring& genre, int track = 0) {
        Song* s = new Song();
        s->folder = text(folder);
        s->fileName = text(file);
        s->setName(title.c_str());
        s->artist = createArtist(artist.c_str(), nullptr);
        s->genre = createGenre(genre.c_str(), nullptr);
        // The track number is narrowed to 16 bits, so numbers above 32767 do not survive.
        s->track = static_cast<int16_t>(track);
        songs.push_back(s);
        // The album comes last, when the song already has its names, artist, genre and track and
        // is in the list.
        s->setAlbum(createAlbum(album.c_str(), s, nullptr));
        return s;
    }

    // Positions serve as serialized indexes, so entries are only appended, never sorted or
    // removed.
    std::vector<Genre*> genres;
    std::vector<Artist*> artists;
    std::vector<Album*> albums;
    std::vector<Song*> songs;
    std::vector<const wchar_t*> texts;
    Client* client = nullptr;

private:
    template <typename T>
    static T* at(const std::vector<T*>& list, int i) {
        // An index outside the list gives null, so a damaged record cannot read past the end.
        return i >= 0 && i < static_cast<int>(list.size()) ? list[i] : nullptr;
    }
    template <typename T>
    static int position(const std::vector<T*>& list, const T* item) {
        // Compares pointers, not names; an object the library does not hold gives -1.
        auto it = std::find(list.begin(), list.end(), item);
        return it == list.end() ? -1 : static_cast<int>(it - list.begin());
    }
};

// Bytes of a record built in a test.
class Bytes {
public:
    // Keeps only the lowest 8 bits. Like the other writers it returns the object itself, so calls
    // can be chained.
    Bytes& u8(int v) {
        data.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    Bytes& i16(int v) { return u8((v >> 8) & 0xFF).u8(v & 0xFF); }
    // High half first: 0x00010002 becomes 00 01 00 02, and -1 becomes four bytes of FF.
    Bytes& i32(long long v) { return i16(static_cast<int>((v >> 16) & 0xFFFF)).i16(static_cast<int>(v & 0xFFFF)); }
    Bytes& i64(long long v) { return i32(v >> 32).i32(v & 0xFFFFFFFF); }
    // A two-byte length followed by the characters. The length counts bytes, which equals the
    // number of characters only for ASCII text.
    Bytes& utf(const std::string& ascii) {
        i16(static_cast<int>(ascii.size()));
        for (char c : ascii) u8(static_cast<unsigned char>(c));
        return *this;
    }
    // Adds the bytes as they are, without a length in front.
    Bytes& raw(const std::vector<unsigned char>& more) {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
    std::vector<unsigned char> data;
};

}  // namespace modeltest
