#pragma once

#include <QString>

namespace TagLib {
class FileRef;
class Tag;
namespace ID3v1 {
class Tag;
}
namespace ID3v2 {
class Tag;
}
}  // namespace TagLib

namespace OVD {

// Reads and writes the common tags of one audio file. The factory hands out
// opened taggers only; the caller owns and deletes them.
class Tagger {
public:
    virtual ~Tagger();

    // An opened tagger for the file chosen by its name's suffix, or null.
    static Tagger* createForFileWithPath(const QString& path);

    virtual bool open(const QString& path) = 0;
    virtual bool save() = 0;
    virtual QString album() const = 0;
    virtual QString artist() const = 0;
    virtual QString comment() const = 0;
    virtual QString genre() const = 0;
    virtual QString title() const = 0;
    virtual unsigned int trackNumber() const = 0;
    virtual unsigned int year() const = 0;
    virtual void setAlbum(const QString& text) = 0;
    virtual void setArtist(const QString& text) = 0;
    virtual void setComment(const QString& text) = 0;
    virtual void setGenre(const QString& text) = 0;
    virtual void setTitle(const QString& text) = 0;
    virtual void setTrackNumber(unsigned int number) = 0;
    virtual void setYear(unsigned int year) = 0;
};

// Any format TagLib knows, through its generic tag.
class TaggerGenericTagLib : public Tagger {
public:
    TaggerGenericTagLib() = default;
    ~TaggerGenericTagLib() override;
    TaggerGenericTagLib(const TaggerGenericTagLib&) = delete;
    TaggerGenericTagLib& operator=(const TaggerGenericTagLib&) = delete;

    bool open(const QString& path) override;
    bool save() override;
    QString album() const override;
    QString artist() const override;
    QString comment() const override;
    QString genre() const override;
    QString title() const override;
    unsigned int trackNumber() const override;
    unsigned int year() const override;
    void setAlbum(const QString& text) override;
    void setArtist(const QString& text) override;
    void setComment(const QString& text) override;
    void setGenre(const QString& text) override;
    void setTitle(const QString& text) override;
    void setTrackNumber(unsigned int number) override;
    void setYear(unsigned int year) override;

private:
    void clear();

    TagLib::FileRef* m_file = nullptr;
    TagLib::Tag* m_tag = nullptr;
};

// MP3 files: reads the ID3v1 tag, writes both the ID3v1 and the ID3v2 tag.
class TaggerMP3 : public Tagger {
public:
    TaggerMP3() = default;
    ~TaggerMP3() override;
    TaggerMP3(const TaggerMP3&) = delete;
    TaggerMP3& operator=(const TaggerMP3&) = delete;

    bool open(const QString& path) override;
    bool save() override;
    QString album() const override;
    QString artist() const override;
    QString comment() const override;
    QString genre() const override;
    QString title() const override;
    unsigned int trackNumber() const override;
    unsigned int year() const override;
    void setAlbum(const QString& text) override;
    void setArtist(const QString& text) override;
    void setComment(const QString& text) override;
    void setGenre(const QString& text) override;
    void setTitle(const QString& text) override;
    void setTrackNumber(unsigned int number) override;
    void setYear(unsigned int year) override;

private:
    void clear();

    TagLib::FileRef* m_file = nullptr;
    TagLib::Tag* m_tag = nullptr;
    TagLib::ID3v1::Tag* m_id3v1 = nullptr;
    TagLib::ID3v2::Tag* m_id3v2 = nullptr;
};

}  // namespace OVD
