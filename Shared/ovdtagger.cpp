/*
 * Reads and writes audio file tags through TagLib behind the Tagger interface.
 * Tagger::createForFileWithPath() picks a class by the name's suffix and opens the file, so its
 * callers get either a usable tagger or null. Setters change the tags in memory only, and save()
 * writes them to the file. Each tagger owns one TagLib::FileRef, and its tag pointers point into
 * that file, so they live and die together in clear().
 */
#include "Shared/ovdtagger.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>

#include <new>

namespace OVD {

namespace {

// Both directions go through UTF-8, so text outside Latin-1 survives the trip between Qt and
// TagLib.
QString fromTagLib(const TagLib::String& text) { return QString::fromUtf8(text.toCString(true)); }

TagLib::String toTagLib(const QString& text) { return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8); }

// The file reference of a path, or null when TagLib cannot open the file.
TagLib::FileRef* openFileRef(const QString& path) {
    const QByteArray localName = QFile::encodeName(path);
    TagLib::FileRef* ref =
        new (std::nothrow) TagLib::FileRef(localName.constData(), true, TagLib::AudioProperties::Average);
    // A FileRef can exist and still be null, when TagLib found no readable file of a known type,
    // so both cases are tested. Deleting a null pointer does nothing, which lets one branch serve
    // both.
    if (!ref || ref->isNull()) {
        qWarning() << "open"
                   << "Can't open file" << path;
        delete ref;
        return nullptr;
    }
    return ref;
}

}  // namespace

Tagger::~Tagger() = default;

Tagger* Tagger::createForFileWithPath(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    // Only the file name is searched, so a dot in a folder name does not count: "/a.b/song" has an
    // empty suffix and goes to the generic tagger, while "Song.MP3" goes to TaggerMP3.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1);
    if (suffix.compare(QLatin1String("wma"), Qt::CaseInsensitive) == 0) {
        qWarning() << "createForFileWithPath"
                   << "No tagger found for track" << path;
        return nullptr;
    }
    Tagger* tagger = nullptr;
    if (suffix.compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0)
        tagger = new TaggerMP3;
    else
        tagger = new TaggerGenericTagLib;
    if (!tagger->open(path)) {
        qWarning() << "createForFileWithPath"
                   << "Tagger can't open file" << path;
        delete tagger;
        return nullptr;
    }
    return tagger;
}

// ---------------------------------------------------------------------------

TaggerGenericTagLib::~TaggerGenericTagLib() { clear(); }

void TaggerGenericTagLib::clear() {
    // The tag belongs to the file reference and goes with it, so its pointer is only reset and
    // never deleted.
    delete m_file;
    m_file = nullptr;
    m_tag = nullptr;
}

bool TaggerGenericTagLib::open(const QString& path) {
    // Opening again first drops the file held before; a failed open leaves the tagger empty.
    clear();
    m_file = openFileRef(path);
    if (!m_file) return false;
    m_tag = m_file->tag();
    if (!m_tag) {
        clear();
        return false;
    }
    return true;
}

bool TaggerGenericTagLib::save() { return m_file && m_file->save(); }

// The getters and setters use m_tag unchecked, so they need a successful open() first.
QString TaggerGenericTagLib::album() const { return fromTagLib(m_tag->album()); }
QString TaggerGenericTagLib::artist() const { return fromTagLib(m_tag->artist()); }
QString TaggerGenericTagLib::comment() const { return fromTagLib(m_tag->comment()); }
QString TaggerGenericTagLib::genre() const { return fromTagLib(m_tag->genre()); }
QString TaggerGenericTagLib::title() const { return fromTagLib(m_tag->title()); }
unsigned int TaggerGenericTagLib::trackNumber() const { return m_tag->track(); }
unsigned int TaggerGenericTagLib::year() const { return m_tag->year(); }
void TaggerGenericTagLib::setAlbum(const QString& text) { m_tag->setAlbum(toTagLib(text)); }
void TaggerGenericTagLib::setArtist(const QString& text) { m_tag->setArtist(toTagLib(text)); }
void TaggerGenericTagLib::setComment(const QString& text) { m_tag->setComment(toTagLib(text)); }
void TaggerGenericTagLib::setGenre(const QString& text) { m_tag->setGenre(toTagLib(text)); }
void TaggerGenericTagLib::setTitle(const QString& text) { m_tag->setTitle(toTagLib(text)); }
void TaggerGenericTagLib::setTrackNumber(unsigned int number) { m_tag->setTrack(number); }
void TaggerGenericTagLib::setYear(unsigned int year) { m_tag->setYear(year); }

// ---------------------------------------------------------------------------

TaggerMP3::~TaggerMP3() { clear(); }

void TaggerMP3::clear() {
    // All three tag pointers lead into the file that is deleted here and must be reset with it.
    delete m_file;
    m_file = nullptr;
    m_tag = nullptr;
    m_id3v1 = nullptr;
    m_id3v2 = nullptr;
}

bool TaggerMP3::open(const QString& path) {
    clear();
    m_file = openFileRef(path);
    if (!m_file) return false;
    m_tag = m_file->tag();
    // The cast gives null when TagLib opened the file as something other than MPEG audio; the ID3
    // pointers then stay null and the open fails below.
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(m_file->file());
    // Only tags the file holds count: TagLib keeps empty ones in memory for
    // every MPEG file, so ask the file whether it has them.
    if (mpeg && mpeg->hasID3v1Tag() && mpeg->hasID3v2Tag()) {
        m_id3v1 = mpeg->ID3v1Tag(false);
        m_id3v2 = mpeg->ID3v2Tag(false);
    }
    // Both tags must be present, because the getters read ID3v1 and the setters write to both
    // without checking. An MP3 that holds just one of them is refused, and the factory returns
    // null for it.
    if (!m_tag || !m_id3v1 || !m_id3v2) {
        clear();
        return false;
    }
    return true;
}

bool TaggerMP3::save() { return m_file && m_file->save(); }

// Values come from ID3v1 alone; the ID3v2 tag is written but not read.
QString TaggerMP3::album() const { return fromTagLib(m_id3v1->album()); }
QString TaggerMP3::artist() const { return fromTagLib(m_id3v1->artist()); }
QString TaggerMP3::comment() const { return fromTagLib(m_id3v1->comment()); }
QString TaggerMP3::genre() const { return fromTagLib(m_id3v1->genre()); }
QString TaggerMP3::title() const { return fromTagLib(m_id3v1->title()); }
unsigned int TaggerMP3::trackNumber() const { return m_id3v1->track(); }
unsigned int TaggerMP3::year() const { return m_id3v1->year(); }

// This and the setters below change both tags, so that players reading either one see the same
// value. Nothing reaches the file before save().
void TaggerMP3::setAlbum(const QString& text) {
    m_id3v1->setAlbum(toTagLib(text));
    m_id3v2->setAlbum(toTagLib(text));
}

void TaggerMP3::setArtist(const QString& text) {
    m_id3v1->setArtist(toTagLib(text));
    m_id3v2->setArtist(toTagLib(text));
}

void TaggerMP3::setComment(const QString& text) {
    m_id3v1->setComment(toTagLib(text));
    m_id3v2->setComment(toTagLib(text));
}

void TaggerMP3::setGenre(const QString& text) {
    m_id3v1->setGenre(toTagLib(text));
    m_id3v2->setGenre(toTagLib(text));
}

void TaggerMP3::setTitle(const QString& text) {
    m_id3v1->setTitle(toTagLib(text));
    m_id3v2->setTitle(toTagLib(text));
}

void TaggerMP3::setTrackNumber(unsigned int number) {
    m_id3v1->setTrack(number);
    m_id3v2->setTrack(number);
}

void TaggerMP3::setYear(unsigned int year) {
    m_id3v1->setYear(year);
    m_id3v2->setYear(year);
}

}  // namespace OVD
