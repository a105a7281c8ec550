#pragma once
// The fixture of the MP4 tag tests: a fresh M4A made by ffmpeg, the real
// Mp4TagProbe as the tag program, the process-wide switches reset around
// each test; TagLib helpers that look at the file independently of the
// program; and a recording stand-in program for the argument vectors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

#include <map>
#include <string>
#include <vector>

#include "audio/AnalyserLink.h"
#include "audio/QuickTimeDecoder.h"
#include "tests/audio/QuickTimeFixtures.h"
#include "tests/audio/WriteFixtures.h"
#include "tests/support/TempDir.h"

namespace qttest {

// The first text of every text item, by atom.
inline std::map<std::string, std::string> atomTexts(const std::string& path) {
    std::map<std::string, std::string> texts;
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isValid()) return texts;
    for (const auto& [key, item] : file.tag()->itemMap()) {
        TagLib::StringList list = item.toStringList();
        if (!list.isEmpty()) texts[key.to8Bit(false)] = list.front().to8Bit(true);
    }
    return texts;
}

inline bool isMp4(const std::string& path) {
    TagLib::MP4::File file(path.c_str(), false);
    return file.isValid();
}

inline void setAtoms(const std::string& path, const std::map<std::string, std::string>& texts) {
    TagLib::MP4::File file(path.c_str(), false);
    ASSERT_TRUE(file.isValid());
    for (const auto& [atom, text] : texts)
        file.tag()->setItem(atom, TagLib::StringList(TagLib::String(text, TagLib::String::UTF8)));
    ASSERT_TRUE(file.save());
}

inline std::vector<std::string> covers(const std::string& path) {
    std::vector<std::string> found;
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isValid() || !file.tag()->contains("covr")) return found;
    for (const auto& art : file.tag()->item("covr").toCoverArtList())
        found.emplace_back(art.data().data(), art.data().size());
    return found;
}

inline ino_t inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A stand-in tag program: each run appends "--run--" and its arguments,
// one a line, to calls.log in its folder, copies canned.txt to the output
// file of a tag reading, and exits with `status`.
class RecordingProgram {
public:
    explicit RecordingProgram(int status = 0) {
        std::string script = "#!/bin/sh\nprintf '%s\\n' --run-- \"$@\" >> '" + dir.file("calls.log") +
                             "'\n"
                             "if [ \"$1\" = -out ] && [ -f '" +
                             dir.file("canned.txt") + "' ]; then cat '" + dir.file("canned.txt") +
                             "' > \"$2\"; fi\n"
                             "exit " +
                             std::to_string(status) + "\n";
        std::string path = dir.write("Mp4TagProbe", script);
        chmod(path.c_str(), 0755);
    }
    std::wstring folder() const { return writetest::wide(dir.path()); }
    void setOutput(const std::string& text) const { dir.write("canned.txt", text); }
    // The arguments of every run so far, without the program itself.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> all;
        std::string log = testsupport::readFile(dir.file("calls.log"));
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            std::string line = log.substr(at, end - at);
            at = end == std::string::npos ? log.size() : end + 1;
            if (line == "--run--") {
                all.emplace_back();
            } else if (!all.empty()) {
                all.back().push_back(line);
            }
        }
        return all;
    }

private:
    testsupport::TempDir dir;
};

class QuickTimeTags : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_FALSE(programFolder().empty()) << "TW_BIN_DIR is not set";
        resetSwitches();
        song = dir.file("song.m4a");
        ASSERT_TRUE(makeM4a(song, 3, 44100, 2));
    }
    void TearDown() override { resetSwitches(); }

    static void resetSwitches() {
        Veltracore::setQuickTimeDecoder(writetest::wide(programFolder()));
        Veltracore::setQuickTimeAuthorization(nullptr);
        Veltracore::setQuickTimeVerification(false);
        Veltracore::enableAACArchiving(false);
        Veltracore::setAnalyserLink({});
        preserveTimestampOnModify = false;
    }

    std::unique_ptr<Veltracore::QuickTimeDecoder> open(const std::string& path) {
        return std::make_unique<Veltracore::QuickTimeDecoder>(writetest::wide(path));
    }

    testsupport::TempDir dir;
    std::string song;
};

}  // namespace qttest
