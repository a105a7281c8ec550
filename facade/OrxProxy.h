#pragma once
// Handles: small values that point at one object of the library and are
// emptied when the library removes it. Every valid handle made while a
// facade exists is listed in the facade's registry under its object's
// address, so that removal finds and empties all copies.
#include <atomic>
#include <string>

class OrxProxy {
public:
    OrxProxy() = default;
    explicit OrxProxy(void* object);
    OrxProxy(const OrxProxy& other);
    OrxProxy& operator=(const OrxProxy& other);
    ~OrxProxy();

    bool isValid() const { return object.load() != nullptr; }
    // The same handle, or both point at the same object; invalid handles
    // are equal only to themselves.
    bool operator==(const OrxProxy& other) const;
    // The object, for the facade's own code; the caller holds the engine lock.
    void* _access() const { return object.load(); }
    void _invalidate() { object.store(nullptr); }

private:
    // Read without the lock by isValid; the engine's threads may empty it.
    std::atomic<void*> object{nullptr};
};

class OrxAlbum;
class OrxArtist;
class OrxGenre;

class OrxTrack : public OrxProxy {
public:
    using OrxProxy::OrxProxy;
    std::wstring getFile() const;
    std::wstring getName() const;
    int getYear() const;
    OrxAlbum getAlbum() const;
    OrxArtist getArtist() const;
    OrxGenre getGenre() const;
    bool isMixable() const;
    // 1 analysed and processed, 2 analysed, -2 failed, -3 waiting, -4 invalid.
    int getStatus() const;
    std::wstring getCustomField(const wchar_t* name) const;
    void setCustomField(const wchar_t* name, const wchar_t* value);

    // ---- archived data ----
    // The acoustic identifier as dashed text; empty without one.
    std::wstring getAUID() const;
    // The analysis and fingerprint texts as the song's file would store
    // them (description and Base64 record). False, both empty, without
    // analysis; the fingerprint text stays empty without a fingerprint.
    bool getTags(std::string& fingerprintText, std::string& analysisText) const;
};

class OrxAlbum : public OrxProxy {
public:
    using OrxProxy::OrxProxy;
    std::wstring getName() const;
    // 1 with a style profile, -1 without, -4 invalid.
    int getStatus() const;
};

class OrxArtist : public OrxProxy {
public:
    using OrxProxy::OrxProxy;
    std::wstring getName() const;
    int getStatus() const;
};

class OrxGenre : public OrxProxy {
public:
    using OrxProxy::OrxProxy;
    std::wstring getName() const;
};

class OrxDJ : public OrxProxy {
public:
    using OrxProxy::OrxProxy;
    std::wstring getName() const;
    std::wstring getDescription() const;
    std::wstring getAvatar() const;
    std::string getXML() const;
    int getStyle() const;
    int getVariety() const;
};
