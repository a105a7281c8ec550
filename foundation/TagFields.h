#pragma once
// One store for the fields every tag decoder answers, indexed by field, and
// the getters and setters of the tag interfaces answered from it. A format
// fills the store while it reads its file and adds its own bookkeeping (the
// frames to rewrite, a changed flag) where a setter stores a text.
#include <array>
#include <cstdint>
#include <cwchar>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "foundation/TagDecoder.h"

namespace Veltracore {

// The text fields of a tag.
enum TagField : int {
    kTextName,
    kTextArtist,
    kTextAlbum,
    kTextGenre,
    kTextComposer,
    kTextLyricist,
    kTextOrchestra,
    kTextConductor,
    kTextPublisher,
    kTextComments,
    kTextLyrics,
    kTextYear,
    kTextTrack,
    kTextPartOfSet,
    kTextFieldCount
};

// A stored data string of the engine (analysis or fingerprint record), owned.
class TagBytes {
public:
    // Takes a new[] buffer (or null, which removes the data).
    void take(unsigned char* data, int length) {
        bytes_.reset(data);
        length_ = data != nullptr ? length : 0;
    }
    void copy(const unsigned char* data, size_t length) {
        bytes_.reset(new unsigned char[length > 0 ? length : 1]);
        if (length > 0) std::memcpy(bytes_.get(), data, length);
        length_ = (int32_t)length;
    }
    bool held() const { return bytes_ != nullptr && length_ != 0; }
    const unsigned char* data() const { return bytes_.get(); }
    int32_t length() const { return length_; }
    // The bytes as the tag interface lends them: still owned here.
    bool lend(unsigned char*& data, int& length) const {
        if (!held()) return false;
        data = bytes_.get();
        length = length_;
        return true;
    }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    int32_t length_ = 0;
};

struct TagFieldStore {
    std::array<std::wstring, kTextFieldCount> text;
    TagBytes analysis;
    TagBytes fingerprint;
    std::string extAnalysis;
    std::string extAUID;
    double trackGain = 0, trackPeak = 0, albumGain = 0, albumPeak = 0;
};

// The getters of a tag decoder (Interface: TagDecoder or TagWriter) answered
// from one field store.
template <class Interface>
class TagFieldReader : public Interface {
public:
    using Interface::Interface;

    std::wstring getName() override { return text(kTextName); }
    std::wstring getArtist() override { return text(kTextArtist); }
    std::wstring getAlbum() override { return text(kTextAlbum); }
    std::wstring getGenre() override { return text(kTextGenre); }
    int getTrack() override { return leadingNumber(text(kTextTrack)); }
    int getYear() override { return leadingNumber(text(kTextYear)); }
    std::wstring getTrackString() override { return text(kTextTrack); }
    std::wstring getYearString() override { return text(kTextYear); }
    std::wstring getLyrics() override { return text(kTextLyrics); }
    std::wstring getComposer() override { return text(kTextComposer); }
    std::wstring getLyricist() override { return text(kTextLyricist); }
    std::wstring getOrchestra() override { return text(kTextOrchestra); }
    std::wstring getConductor() override { return text(kTextConductor); }
    std::wstring getPublisher() override { return text(kTextPublisher); }
    std::wstring getPartOfSet() override { return text(kTextPartOfSet); }
    std::wstring getComments() override { return text(kTextComments); }
    bool getAnalysis(unsigned char*& data, int& length, bool& separator) override {
        // The flag tells how this format stores the data, held or not.
        separator = separatesData();
        return fields().analysis.lend(data, length);
    }
    bool getFingerprint(unsigned char*& data, int& length, bool& separator) override {
        separator = separatesData();
        return fields().fingerprint.lend(data, length);
    }
    std::string getExtAnalysis() const override { return fields().extAnalysis; }
    std::string getExtAUID() const override { return fields().extAUID; }
    double getTrackGain() const override { return fields().trackGain; }
    double getTrackPeak() const override { return fields().trackPeak; }
    double getAlbumGain() const override { return fields().albumGain; }
    double getAlbumPeak() const override { return fields().albumPeak; }

    // The store the getters answer from: the decoder's own, or that of a
    // decoder it wraps.
    virtual const TagFieldStore& fields() const { return store; }

protected:
    // Whether the format keeps one zero byte between a data string's
    // description and its value.
    virtual bool separatesData() const = 0;

    const std::wstring& text(TagField field) const { return fields().text[field]; }

    static int leadingNumber(const std::wstring& s) { return (int)std::wcstol(s.c_str(), nullptr, 10); }

    TagFieldStore store;
};

// A tag writer whose text setters store into the same fields.
class TagFieldWriter : public TagFieldReader<TagWriter> {
public:
    using TagFieldReader<TagWriter>::TagFieldReader;

    bool setName(std::wstring v) override { return setText(kTextName, std::move(v)); }
    bool setArtist(std::wstring v) override { return setText(kTextArtist, std::move(v)); }
    bool setAlbum(std::wstring v) override { return setText(kTextAlbum, std::move(v)); }
    bool setGenre(std::wstring v) override { return setText(kTextGenre, std::move(v)); }
    bool setTrack(std::wstring v) override { return setText(kTextTrack, std::move(v)); }
    bool setYear(std::wstring v) override { return setText(kTextYear, std::move(v)); }
    bool setLyrics(std::wstring v) override { return setText(kTextLyrics, std::move(v)); }
    bool setComposer(std::wstring v) override { return setText(kTextComposer, std::move(v)); }
    bool setLyricist(std::wstring v) override { return setText(kTextLyricist, std::move(v)); }
    bool setOrchestra(std::wstring v) override { return setText(kTextOrchestra, std::move(v)); }
    bool setConductor(std::wstring v) override { return setText(kTextConductor, std::move(v)); }
    bool setPublisher(std::wstring v) override { return setText(kTextPublisher, std::move(v)); }
    bool setPartOfSet(std::wstring v) override { return setText(kTextPartOfSet, std::move(v)); }
    bool setComments(std::wstring v) override { return setText(kTextComments, std::move(v)); }

    // Stores one text field; a format adds what it records of a change.
    virtual bool setText(TagField field, std::wstring value) {
        store.text[field] = std::move(value);
        return true;
    }
};

}  // namespace Veltracore
