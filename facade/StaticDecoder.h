#pragma once
// A track whose tags the caller already knows: a tag decoder that answers
// from values handed to it instead of a file, and the file importer that
// gives the library that decoder with the track's dates and size.
#include <string>

#include "engine/Engine.h"
#include "foundation/TagFields.h"

namespace Veltracore {

class StaticDecoder : public TagFieldReader<TagDecoder> {
public:
    StaticDecoder() = default;
    StaticDecoder(const StaticDecoder&) = delete;
    StaticDecoder& operator=(const StaticDecoder&) = delete;

    void setText(TagField field, const wchar_t* value) { store.text[field] = value != nullptr ? value : L""; }
    // The stored analysis and fingerprint texts (description and Base64
    // record, as the library writes them into files), each Base64-encoded
    // once more. They are decoded here and the decoder keeps the bytes it
    // lends through getAnalysis and getFingerprint.
    void setAnalysis(const std::string& base64) { decodeInto(store.analysis, base64); }
    void setFingerprint(const std::string& base64) { decodeInto(store.fingerprint, base64); }
    void setExtAnalysis(std::string text) { store.extAnalysis = std::move(text); }

    int getTrack() override { return track; }
    int getYear() override { return year; }
    // Only the numbers are known: no texts of them.
    std::wstring getTrackString() override { return std::wstring(); }
    std::wstring getYearString() override { return std::wstring(); }
    int getSeconds() override { return seconds; }
    bool supportsComments() override { return false; }
    int getBitRate() override { return bitRate; }
    bool isVBR() override { return vbr; }
    int getChannels() override { return channels; }
    bool isProtected() override { return protectedTrack; }
    // The flag is left as the caller set it: no format stands behind these.
    bool getAnalysis(unsigned char*& data, int& length, bool&) override { return store.analysis.lend(data, length); }
    bool getFingerprint(unsigned char*& data, int& length, bool&) override {
        return store.fingerprint.lend(data, length);
    }
    unsigned char* getImage(int* length, std::string&) override {
        if (length != nullptr) *length = 0;
        return nullptr;
    }
    bool hasImage() override { return false; }
    bool isWriter() const override { return false; }

    int track = 0;
    int year = 0;
    int seconds = 0;
    int bitRate = 0;
    bool vbr = false;
    bool protectedTrack = false;
    int channels = 0;

protected:
    bool separatesData() const override { return false; }

private:
    static void decodeInto(TagBytes& bytes, const std::string& base64);
};

class StaticImporter : public FileImporter {
public:
    long getDateAdded() override { return dateAdded; }
    // 0: the library takes the file's own time and size when the file
    // exists, and keeps 0 when it does not.
    long getLastModified() override { return lastModified; }
    long getSize() override { return size; }
    // Stays the importer's: the library reads through it and never frees it.
    TagDecoder* getDecoder() override { return &decoder; }

    StaticDecoder decoder;
    long dateAdded = 0;
    long lastModified = 0;
    long size = 0;
};

}  // namespace Veltracore
