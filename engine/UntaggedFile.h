/*
 * Every override here answers with a fixed neutral value: empty text, zero, false or a null
 * pointer. The class keeps no state and touches no file, so calls can come in any order and one
 * object gives the same answers for any file.
 */
#pragma once
#include <string>

#include "foundation/TagDecoder.h"

namespace Veltracore {

// The tags of a file that carries none: what every reader gives a file
// without tags.
class UntaggedFile : public TagDecoder {
public:
    std::wstring getName() override { return {}; }
    std::wstring getArtist() override { return {}; }
    std::wstring getAlbum() override { return {}; }
    std::wstring getGenre() override { return {}; }
    // Zero for track and year matches what getSongField takes as a missing value.
    int getTrack() override { return 0; }
    int getYear() override { return 0; }
    std::wstring getTrackString() override { return {}; }
    std::wstring getYearString() override { return {}; }
    int getSeconds() override { return 0; }
    std::wstring getLyrics() override { return {}; }
    std::wstring getComposer() override { return {}; }
    std::wstring getLyricist() override { return {}; }
    std::wstring getOrchestra() override { return {}; }
    std::wstring getConductor() override { return {}; }
    std::wstring getPublisher() override { return {}; }
    std::wstring getPartOfSet() override { return {}; }
    std::wstring getComments() override { return {}; }
    bool supportsComments() override { return false; }
    int getBitRate() override { return 0; }
    bool isVBR() override { return false; }
    int getChannels() override { return 0; }
    bool isProtected() override { return false; }
    // The reference arguments are left untouched, so a caller must look at the result before it
    // reads them, as with getFingerprint below.
    bool getAnalysis(unsigned char*&, int&, bool&) override { return false; }
    std::string getExtAnalysis() const override { return {}; }
    std::string getExtAUID() const override { return {}; }
    bool getFingerprint(unsigned char*&, int&, bool&) override { return false; }
    // The length may be null; when given it is set to 0 to agree with the null image. The string
    // argument is not written.
    unsigned char* getImage(int* length, std::string&) override {
        if (length != nullptr) *length = 0;
        return nullptr;
    }
    bool hasImage() override { return false; }
    bool isWriter() const override { return false; }
    double getTrackGain() const override { return 0; }
    double getTrackPeak() const override { return 0; }
    double getAlbumGain() const override { return 0; }
    double getAlbumPeak() const override { return 0; }
};

}  // namespace Veltracore
