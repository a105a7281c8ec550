#pragma once
// The starting points of a mix as records: by profile, analysed song,
// artist name, album name or song name. Seeds never own what they point to.
#include <string>

class DataOutput;

namespace Veltracore {

class Profile;

class Seed {
public:
    virtual ~Seed();
    virtual void writeExternal(DataOutput& out) const = 0;
};

class ProfileSeed : public Seed {
public:
    ProfileSeed(Profile* profile, int type) : profile(profile), type(type) {}
    void writeExternal(DataOutput& out) const override;
    Profile* profile;
    int type;
};

class SongSeed : public Seed {
public:
    // values: 35 analysis values.
    SongSeed(Profile* profile, short* values) : profile(profile), values(values) {}
    void writeExternal(DataOutput& out) const override;
    Profile* profile;
    short* values;
};

class ArtistSeed : public Seed {
public:
    explicit ArtistSeed(std::wstring name) : name(std::move(name)) {}
    void writeExternal(DataOutput& out) const override;
    std::wstring name;
};

class AlbumSeed : public Seed {
public:
    AlbumSeed(std::wstring first, std::wstring second) : first(std::move(first)), second(std::move(second)) {}
    void writeExternal(DataOutput& out) const override;
    std::wstring first, second;
};

class SongNameSeed : public Seed {
public:
    SongNameSeed(std::wstring first, std::wstring second, int number)
        : first(std::move(first)), second(std::move(second)), number(number) {}
    void writeExternal(DataOutput& out) const override;
    std::wstring first, second;
    int number;
};

}  // namespace Veltracore
