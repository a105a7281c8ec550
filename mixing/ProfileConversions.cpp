/*
 * Translates between providers and the objects behind them: one template picks out the objects of
 * one kind, the other adds objects as providers. The public functions only fix the type and kind.
 */
#include "mixing/ProfileConversions.h"

#include "engine/Album.h"
#include "engine/Artist.h"
#include "expr/UserPlaylist.h"

namespace Veltracore {

namespace {

// The profile kinds of the objects a provider stands for.
constexpr int kArtistProfile = 1;
// These kind numbers are also the source kinds in ProfileMixEngine::nextProfile, so both places
// must agree.
constexpr int kAlbumProfile = 2;
constexpr int kPlaylistProfile = 5;

// The cast to Item is unchecked: only the kind number vouches for the type, so each caller must
// pair the two correctly.
template <typename Item>
void collectOfKind(std::vector<ProfileProvider*>& providers, int kind, std::vector<Item*>& out) {
    for (ProfileProvider* provider : providers)
        if (provider != nullptr && provider->getProfileType() == kind)
            out.push_back(static_cast<Item*>(provider->getProfileAssociation()));
}

// Nulls are kept so that the appended entries line up one to one with the items.
template <typename Item>
void appendProviders(std::vector<Item*>& items, std::vector<ProfileProvider*>& out) {
    for (Item* item : items) out.push_back(item);  // a null item converts to a null provider
}

}  // namespace

void getArtists(std::vector<ProfileProvider*>& providers, std::vector<Artist*>& out) {
    collectOfKind(providers, kArtistProfile, out);
}

void getAlbums(std::vector<ProfileProvider*>& providers, std::vector<Album*>& out) {
    collectOfKind(providers, kAlbumProfile, out);
}

void getPlaylists(std::vector<ProfileProvider*>& providers, std::vector<UserPlaylist*>& out) {
    collectOfKind(providers, kPlaylistProfile, out);
}

void convert(std::vector<UserPlaylist*>& playlists, std::vector<ProfileProvider*>& out) {
    appendProviders(playlists, out);
}

void convert(std::vector<Album*>& albums, std::vector<ProfileProvider*>& out) { appendProviders(albums, out); }

void convert(std::vector<Artist*>& artists, std::vector<ProfileProvider*>& out) { appendProviders(artists, out); }

}  // namespace Veltracore
