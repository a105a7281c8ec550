#pragma once
// The reader of an audio file's tags and of the engine's data stored in
// them, and its writable refinement. Each audio format supplies an
// implementation; the file-format registry creates them.
#include <string>

// Descriptions under which the engine's own data is stored in file tags.
extern const char* VCDATA;   // "Veltracore Data": the analysis record (base64)
extern const char* VCFP;     // "Veltracore Fingerprint": the fingerprint record (base64)
extern const char* OrxDATA;  // "Orvanta Data": the extended analysis text
extern const char* OrxAUID;  // "Orvanta AUID": the acoustic identifier text

// Tag writers put a file's modification time back after writing (initially false).
extern bool preserveTimestampOnModify;

namespace Veltracore {

class TagDecoder {
public:
    TagDecoder();
    virtual ~TagDecoder() = 0;

    virtual std::wstring getName() = 0;
    virtual std::wstring getArtist() = 0;
    virtual std::wstring getAlbum() = 0;
    virtual std::wstring getGenre() = 0;
    virtual int getTrack() = 0;
    virtual int getYear() = 0;
    virtual std::wstring getTrackString() = 0;
    virtual std::wstring getYearString() = 0;
    virtual int getSeconds() = 0;
    virtual std::wstring getLyrics() = 0;
    virtual std::wstring getComposer() = 0;
    virtual std::wstring getLyricist() = 0;
    virtual std::wstring getOrchestra() = 0;
    virtual std::wstring getConductor() = 0;
    virtual std::wstring getPublisher() = 0;
    virtual std::wstring getPartOfSet() = 0;
    virtual std::wstring getComments() = 0;
    virtual bool supportsComments() = 0;
    virtual int getBitRate() = 0;
    virtual bool isVBR() = 0;
    virtual int getChannels() = 0;
    virtual bool isProtected() = 0;
    // The stored data string: description, one zero byte when `separator`
    // is true, the base64 text. `data` stays owned by the decoder.
    virtual bool getAnalysis(unsigned char*& data, int& length, bool& separator) = 0;
    virtual std::string getExtAnalysis() const = 0;
    virtual std::string getExtAUID() const = 0;
    virtual bool getFingerprint(unsigned char*& data, int& length, bool& separator) = 0;
    // new[] copy of the embedded image (caller deletes), or null with length 0.
    virtual unsigned char* getImage(int* length, std::string& mimeType) = 0;
    virtual bool hasImage() = 0;
    virtual bool isReadonly() const;
    virtual bool isWriter() const = 0;
    virtual double getTrackGain() const = 0;
    virtual double getTrackPeak() const = 0;
    virtual double getAlbumGain() const = 0;
    virtual double getAlbumPeak() const = 0;

    bool hasAnalysis();
    bool hasFingerprint();
};

class TagWriter : public TagDecoder {
public:
    explicit TagWriter(int formatCode);
    ~TagWriter() override;

    bool isWriter() const override { return true; }

    virtual std::wstring getFile() = 0;
    virtual bool setName(std::wstring) = 0;
    virtual bool setArtist(std::wstring) = 0;
    virtual bool setAlbum(std::wstring) = 0;
    virtual bool setGenre(std::wstring) = 0;
    virtual bool setTrack(std::wstring) = 0;
    virtual bool setYear(std::wstring) = 0;
    virtual bool setLyrics(std::wstring) = 0;
    virtual bool setComposer(std::wstring) = 0;
    virtual bool setLyricist(std::wstring) = 0;
    virtual bool setOrchestra(std::wstring) = 0;
    virtual bool setConductor(std::wstring) = 0;
    virtual bool setPublisher(std::wstring) = 0;
    virtual bool setPartOfSet(std::wstring) = 0;
    virtual bool setComments(std::wstring) = 0;
    // 0 on success, an implementation's error code otherwise.
    virtual int savePendingChanges(bool preserveTimestamp) = 0;
    // An empty target path means the file itself.
    virtual int savePendingChanges(std::wstring targetPath, bool preserveTimestamp) = 0;
    // Takes ownership of a non-null new[] buffer; null removes the data.
    virtual bool setAnalysis(unsigned char* data, int length) = 0;
    virtual bool setFingerprint(unsigned char* data, int length) = 0;
    virtual bool setExtAnalysis(std::string) = 0;
    virtual bool setExtAUID(std::string) = 0;
    virtual bool setImage(std::wstring imagePath) = 0;
    virtual bool setImageBytes(unsigned char* bytes, int length, std::string mimeType) = 0;
    virtual bool clearAllImages() = 0;

    int formatCode() const { return format; }

private:
    int format;
};

}  // namespace Veltracore
