#pragma once
// A distance to profile providers (songs, albums, artists, playlists): the
// nearest-artist and nearest-album searches keep only answers of 0 or more.
namespace Veltracore {

class ProfileProvider;

class ProfileProviderDistance {
public:
    virtual ~ProfileProviderDistance();
    virtual double operator()(const ProfileProvider* provider) const = 0;
};

}  // namespace Veltracore
