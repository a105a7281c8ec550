#pragma once
// The bounded result list of a profile mix (artists, albums, playlists):
// candidates are offered in score order and taken while there is room and
// no rule refuses them; a refused candidate that may pass later is parked.
#include <string>
#include <vector>

namespace Veltracore {

class ProfileCollector;
class ProfileProvider;

// A rule of the profile collector: true refuses; clearing keep drops the
// candidate for good.
class ProfileRejector {
public:
    virtual ~ProfileRejector();
    virtual bool reject(ProfileCollector* collector, ProfileProvider* item, bool& keep) = 0;
    virtual std::wstring getDescription() const = 0;
    virtual void selfDestruct(void* context) const = 0;
};

class ProfileCollector {
public:
    static constexpr int kDeferredCapacity = 100;
    static constexpr int kMaxOverflow = 9;

    int left = 0;
    int overflow = 0;
    std::vector<ProfileRejector*> rejectors;  // owned
    std::vector<ProfileProvider*> preserveList;
    std::vector<ProfileProvider*> deferred;
    std::vector<ProfileProvider*> results;

    ProfileCollector() = default;
    explicit ProfileCollector(int capacity) : left(capacity) {}
    ~ProfileCollector();
    ProfileCollector(const ProfileCollector&) = delete;
    ProfileCollector& operator=(const ProfileCollector&) = delete;

    void setCapacity(int capacity);
    bool reject(ProfileProvider* item, bool& keep);
    bool preserve(ProfileProvider* item) const;
    // Whether the mix should go on offering candidates.
    bool add(ProfileProvider* item);
};

class RandomProfileRejector : public ProfileRejector {
public:
    double probability;

    explicit RandomProfileRejector(double probability) : probability(probability) {}
    bool reject(ProfileCollector* collector, ProfileProvider* item, bool& keep) override;
    std::wstring getDescription() const override { return L"RandomProfileRejector"; }
    void selfDestruct(void*) const override {}
};

// Refuses an artist already among the most recent artist results.
class DuplicateArtistProfileRejector : public ProfileRejector {
public:
    bool reject(ProfileCollector* collector, ProfileProvider* item, bool& keep) override;
    std::wstring getDescription() const override { return L"DuplicateArtistProfileRejector"; }
    void selfDestruct(void*) const override {}
};

void addVariety(ProfileCollector& collector, int variety);
void addDuplicateProfileFilter(ProfileCollector& collector);

}  // namespace Veltracore
