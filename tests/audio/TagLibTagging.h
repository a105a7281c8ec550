#pragma once
// Tags an MP3 file with TagLib, as another program would: every text frame
// the library reads, a comment, unsynchronised lyrics and a front cover, in
// ID3v2.3 (UTF-16 texts, year in TYER) or ID3v2.4 (UTF-8 texts, year in
// TDRC). The texts:
//   title "Ti\u00e9tle \u263a", artist "The Artist", album "\u65e5\u672c Album",
//   genre "(17)", composer "Composer", lyricist "Lyricist", orchestra
//   "Orchestra", conductor "Conductor", publisher "Publisher", year "2004",
//   track "5/11", part of set "2/3", comment "Kommentar \u00fc" (language
//   "deu", description "desc"), lyrics "Line one\nLine two", a PNG picture
//   whose bytes are "\x89PNG fake picture".
#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <string>

namespace audiotest {

inline void tagWithTagLib(const std::string& path, TagLib::ID3v2::Version version) {
    TagLib::MPEG::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    TagLib::String::Type type = version == TagLib::ID3v2::v4 ? TagLib::String::UTF8 : TagLib::String::UTF16;
    auto text = [&](const char* id, const std::wstring& value) {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id), type);
        frame->setText(TagLib::String(value));
        tag->addFrame(frame);
    };
    text("TIT2", L"Ti\u00e9tle \u263a");
    text("TPE1", L"The Artist");
    text("TALB", L"\u65e5\u672c Album");
    text("TCON", L"(17)");
    text("TCOM", L"Composer");
    text("TEXT", L"Lyricist");
    text("TPE2", L"Orchestra");
    text("TPE3", L"Conductor");
    text("TPUB", L"Publisher");
    text(version == TagLib::ID3v2::v4 ? "TDRC" : "TYER", L"2004");
    text("TRCK", L"5/11");
    text("TPOS", L"2/3");
    auto* comment = new TagLib::ID3v2::CommentsFrame(type);
    comment->setLanguage("deu");
    comment->setDescription("desc");
    comment->setText(TagLib::String(L"Kommentar \u00fc"));
    tag->addFrame(comment);
    auto* lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(type);
    lyrics->setLanguage("eng");
    lyrics->setText(TagLib::String(L"Line one\nLine two"));
    tag->addFrame(lyrics);
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame();
    picture->setMimeType("image/png");
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setPicture(TagLib::ByteVector("\x89PNG fake picture", 17));
    tag->addFrame(picture);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version));
}

}  // namespace audiotest
