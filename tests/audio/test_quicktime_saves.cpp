// Saving MP4 tags through Mp4TagProbe: every field and custom key written,
// the argument vectors, the authorisation switch, and saves verified by the
// analyser's quick check before the checked copy is renamed over the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "audio/OrxCore.h"
#include "foundation/CocoaUtil.h"
#include "tests/audio/QuickTimeTagTest.h"

using namespace Veltracore;
using qttest::QuickTimeTags;
using writetest::wide;

namespace {

// The array comes from new[] and has no ending zero, so its length must be passed along with it.
// The tests hand it to the decoder's setters and do not delete it themselves.
unsigned char* bytesOf(const std::string& text) {
    unsigned char* bytes = new unsigned char[text.size()];
    memcpy(bytes, text.data(), text.size());
    return bytes;
}

// The quick check of the tests: what it saw, and its answer.
struct Check {
    // A Check that is not changed accepts every copy, so a test sets an answer only when it wants
    // a refusal or wants to look at the files during the check.
    std::function<bool(const std::wstring&)> answer = [](const std::wstring&) { return true; };
    std::vector<std::string> paths;
};
// quickCheck is a plain function without state of its own, so it reaches the Check of the running
// test through this pointer.
Check* check = nullptr;

// The path is recorded before the answer is asked for, so it is kept even when the answer throws.
bool quickCheck(std::wstring path) {
    check->paths.push_back(squash(path));
    return check->answer(path);
}

// Only the address is kept. The Check must therefore live as long as verified saves can reach this
// link, and installing another one replaces it.
void installCheck(Check& c) {
    check = &c;
    AnalyserLink link;
    link.quickValidate = quickCheck;
    setAnalyserLink(link);
}

TEST_F(QuickTimeTags, ASaveWritesEveryFieldAndCustomKey) {
    // The comment is in the file before the save, so the test can tell a field that is left alone
    // from one that is cleared.
    qttest::setAtoms(song, {{"\251cmt", "old comment"}});
    const std::string archived = "Orvanta " + std::string(4000, 'a');  // beyond any line buffer
    auto decoder = open(song);
    EXPECT_TRUE(decoder->setName(L"So What"));
    EXPECT_TRUE(decoder->setArtist(L"Miles Davis"));
    EXPECT_TRUE(decoder->setAlbum(L"Kind of Blue"));
    EXPECT_TRUE(decoder->setGenre(L"Jazz"));
    EXPECT_TRUE(decoder->setTrack(L"1/5"));
    EXPECT_TRUE(decoder->setYear(L"1959"));
    EXPECT_TRUE(decoder->setComposer(L"Miles \u00e9"));
    EXPECT_TRUE(decoder->setConductor(L"K"));
    EXPECT_TRUE(decoder->setOrchestra(L"Sextet"));
    EXPECT_TRUE(decoder->setLyricist(L"L"));
    EXPECT_TRUE(decoder->setPublisher(L"Columbia"));
    EXPECT_TRUE(decoder->setPartOfSet(L"1/1"));
    EXPECT_FALSE(decoder->setLyrics(L"no words"));
    EXPECT_FALSE(decoder->setComments(L"new comment"));
    // The lengths count the text without an ending zero: 15 characters of prefix and 4 of data
    // make 19 here, and 22 and 4 make 26 for the fingerprint.
    EXPECT_TRUE(decoder->setAnalysis(bytesOf("Veltracore DataQUJD"), 19));
    EXPECT_TRUE(decoder->setFingerprint(bytesOf("Veltracore FingerprintRA=="), 26));
    EXPECT_TRUE(decoder->setExtAnalysis(archived));
    EXPECT_TRUE(decoder->setExtAUID("auid-1"));
    ASSERT_EQ(0, decoder->savePendingChanges(false));

    // The result is checked in two ways. The atoms are read directly first and then through a
    // decoder, so a mistake that the decoder made alike in writing and reading would still show.
    auto atoms = qttest::atomTexts(song);
    EXPECT_EQ("So What", atoms["\251nam"]);
    EXPECT_EQ("Miles Davis", atoms["\251ART"]);
    EXPECT_EQ("Kind of Blue", atoms["\251alb"]);
    EXPECT_EQ("Jazz", atoms["\251gen"]);
    EXPECT_EQ("1959", atoms["\251day"]);
    EXPECT_EQ("Miles \xC3\xA9", atoms["\251wrt"]);
    EXPECT_EQ("Veltracore DataQUJD", atoms["----:com.orvanta:analysis"]);
    EXPECT_EQ("Veltracore FingerprintRA==", atoms["----:com.orvanta:fingerprint"]);
    EXPECT_EQ(archived, atoms["----:com.orvanta:orvanta_data"]);
    EXPECT_EQ("auid-1", atoms["----:com.orvanta:orvanta_auid"]);
    EXPECT_EQ(0u, atoms.count("\251lyr"));       // lyrics are not written
    EXPECT_EQ("old comment", atoms["\251cmt"]);  // nor comments
    EXPECT_TRUE(qttest::covers(song).empty());

    // A new decoder has to take its values from the file; the first one would also answer from the
    // fields that were just set. Conductor, orchestra, lyricist and track number are checked only
    // this way.
    auto reread = open(song);
    EXPECT_EQ(L"So What", reread->getName());
    EXPECT_EQ(L"1/5", reread->getTrackString());
    EXPECT_EQ(L"Miles \u00e9", reread->getComposer());
    EXPECT_EQ(L"K", reread->getConductor());
    EXPECT_EQ(L"Sextet", reread->getOrchestra());
    EXPECT_EQ(L"L", reread->getLyricist());
    EXPECT_EQ(archived, reread->getExtAnalysis());
    EXPECT_EQ("auid-1", reread->getExtAUID());
    EXPECT_EQ(3, reread->getSeconds());
}

TEST_F(QuickTimeTags, EmptyFieldsAreSentEmptyAndClearTheTag) {
    qttest::setAtoms(song, {{"\251ART", "Someone"}, {"\251nam", "Title"}});
    auto decoder = open(song);
    EXPECT_EQ(L"Someone", decoder->getArtist());
    // An empty value is a change like any other. A save sends the other fields along as they were
    // read, which is why the title is still there afterwards.
    decoder->setArtist(L"");
    ASSERT_EQ(0, decoder->savePendingChanges(false));
    auto atoms = qttest::atomTexts(song);
    // The atom must be gone altogether, not left behind with an empty text.
    EXPECT_EQ(0u, atoms.count("\251ART"));
    EXPECT_EQ("Title", atoms["\251nam"]);
}

TEST_F(QuickTimeTags, SavesPassTheirArgumentVectors) {
    qttest::RecordingProgram program;
    // These lines are what the decoder reads when it opens the song, so artist and name have
    // values in the expected arguments and the other eight fields are empty.
    program.setOutput("artist A\nname N\n");
    setQuickTimeDecoder(program.folder());
    // It accepts every copy, so the verified cases run to their end and answer 0. Being static, it
    // stays valid for as long as the link refers to it.
    static Check accepting;
    installCheck(accepting);
    // The order is fixed and empty fields are sent too, since an empty value is what clears a tag.
    const std::vector<std::string> tenEmptyButTwo = {"artist=A",  "name=N", "composer=", "conductor=", "orchestra=",
                                                     "lyricist=", "album=", "genre=",    "track=",     "year="};
    struct Case {
        const char* what;
        bool verify;
        std::string target;
        bool keepTimes;
        std::vector<std::string> head;  // the arguments before the field values
    };
    const std::string target = dir.file("out/copy.m4a");
    // The switch that keeps times is passed on only when the program writes the song itself. For a
    // given target or a verified copy it is left out even when times are to be kept. A verified
    // save without a target names the copy beside the song, never the song.
    const Case cases[] = {
        {"in place", false, "", false, {"-writetags", song}},
        {"in place keeping times", false, "", true, {"-writetags", "-ts", song}},
        {"to a target", false, target, true, {"-writetags", target}},
        {"verified", true, "", true, {"-writetags", song + "-saving.m4a"}},
        {"verified to a target", true, target, false, {"-writetags", target}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setQuickTimeVerification(c.verify);
        auto decoder = open(song);
        // Opening the song runs the program as well, so the count is taken after it. The
        // difference of one is then the save's own run, and a save that read the tags again would
        // fail here.
        size_t before = program.runs().size();
        EXPECT_EQ(0, decoder->savePendingChanges(wide(c.target), c.keepTimes));
        auto runs = program.runs();
        ASSERT_EQ(before + 1, runs.size());
        std::vector<std::string> expected = c.head;
        expected.insert(expected.end(), tenEmptyButTwo.begin(), tenEmptyButTwo.end());
        EXPECT_EQ(expected, runs.back());
    }

    // The custom keys follow when held, in their order.
    setQuickTimeVerification(false);
    auto decoder = open(song);
    decoder->setAnalysis(bytesOf("VA"), 2);
    decoder->setFingerprint(bytesOf("VF"), 2);
    decoder->setExtAnalysis("E");
    decoder->setExtAUID("U");
    EXPECT_EQ(0, decoder->savePendingChanges(false));
    std::vector<std::string> last = program.runs().back();
    // Two leading arguments, ten fields and four custom keys make 16, so the custom keys start at
    // index 12.
    ASSERT_EQ(16u, last.size());
    EXPECT_EQ((std::vector<std::string>{"custom:analysis=VA", "custom:fingerprint=VF", "custom:orvanta_data=E",
                                        "custom:orvanta_auid=U"}),
              std::vector<std::string>(last.begin() + 12, last.end()));
    // Dropped data is no longer sent.
    decoder->setAnalysis(nullptr, 0);
    // Custom keys differ from the ten fields: an empty one is left out of the arguments, not sent
    // empty. The fingerprint and the extended data were not touched on this decoder, so they are
    // sent again.
    decoder->setExtAUID("");
    EXPECT_EQ(0, decoder->savePendingChanges(false));
    last = program.runs().back();
    EXPECT_EQ((std::vector<std::string>{"custom:fingerprint=VF", "custom:orvanta_data=E"}),
              std::vector<std::string>(last.begin() + 12, last.end()));
}

TEST_F(QuickTimeTags, WithArchivingOffEverySaveAnswers7AndNothingChanges) {
    // The authorisation answer now comes from checkAAC. The test does not turn archiving off
    // itself; it counts on finding it off here and turns it on only near the end.
    setQuickTimeAuthorization(checkAAC);
    const std::string before = testsupport::readFile(song);
    const std::string target = dir.file("target.m4a");
    // The picture exists and has content, so a refusal below cannot come from a missing or empty
    // file.
    std::string picture = dir.write("cover.png", "\x89PNG\r\n\x1a\n....");
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verified" : "plain");
        setQuickTimeVerification(verify);
        auto decoder = open(song);
        decoder->setName(L"Changed");
        // The setter accepts the new name; it is the save that is refused. All three forms of save
        // and both picture calls are tried on one decoder, so a refusal must not open the way for
        // the next call.
        EXPECT_EQ(7, decoder->savePendingChanges(false));
        EXPECT_EQ(7, decoder->savePendingChanges(true));
        EXPECT_EQ(7, decoder->savePendingChanges(wide(target), false));
        EXPECT_FALSE(decoder->setImage(wide(picture)));
        EXPECT_FALSE(decoder->clearAllImages());
        EXPECT_EQ(before, testsupport::readFile(song));
        EXPECT_FALSE(testsupport::fileExists(target));
        EXPECT_FALSE(testsupport::fileExists(song + "-saving.m4a"));
    }
    setQuickTimeVerification(false);
    // The same change on the same file now goes through, which shows that the switch alone made
    // the difference.
    EXPECT_TRUE(enableAACArchiving(true));
    auto decoder = open(song);
    decoder->setName(L"Changed");
    EXPECT_EQ(0, decoder->savePendingChanges(false));
    EXPECT_EQ("Changed", qttest::atomTexts(song)["\251nam"]);
}

TEST_F(QuickTimeTags, AVerifiedSaveRenamesTheCheckedCopyOverTheFile) {
    qttest::setAtoms(song, {{"\251nam", "Old"}});
    // Mode and time are set to values that a newly made file would hardly have, so the checks
    // after the save show that they were carried over to the copy.
    ASSERT_EQ(0, chmod(song.c_str(), 0640));
    writetest::setFileTime(song, 1000000000);
    setQuickTimeVerification(true);
    Check c;
    ino_t checkedCopy = 0;
    // The two names are compared while the save is still running, since afterwards only one file
    // is left. The inode noted here identifies the copy that was checked.
    c.answer = [&](const std::wstring& path) {
        // At the check the file is still the old one, the copy the new one.
        EXPECT_EQ("Old", qttest::atomTexts(song)["\251nam"]);
        EXPECT_EQ("New", qttest::atomTexts(squash(path))["\251nam"]);
        checkedCopy = qttest::inode(squash(path));
        return true;
    };
    installCheck(c);
    const ino_t original = qttest::inode(song);

    auto decoder = open(song);
    decoder->setName(L"New");
    ASSERT_EQ(0, decoder->savePendingChanges(true));
    ASSERT_EQ(std::vector<std::string>{song + "-saving.m4a"}, c.paths);
    EXPECT_EQ("New", qttest::atomTexts(song)["\251nam"]);
    // A rename keeps the inode, while copying the bytes back would have kept the song's old one.
    // The two comparisons together show that the checked file itself took the song's place.
    EXPECT_EQ(checkedCopy, qttest::inode(song));  // the checked copy itself
    EXPECT_NE(original, qttest::inode(song));
    EXPECT_EQ(0640u, writetest::fileMode(song) & 07777);
    EXPECT_EQ(1000000000, writetest::fileTime(song));
    EXPECT_FALSE(testsupport::fileExists(song + "-saving.m4a"));
    EXPECT_EQ(std::vector<std::string>{"song.m4a"}, writetest::folderEntries(dir.path()));
}

TEST_F(QuickTimeTags, AFailedVerifiedSaveLeavesTheFileAndNoCopy) {
    setQuickTimeVerification(true);
    qttest::RecordingProgram failing(3);
    struct Case {
        const char* what;
        std::function<bool(const std::wstring&)> answer;  // null: no bridge installed
        bool programFails;
    };
    // A throwing check must count as a refusal and not leave the save as an exception. In the last
    // case the check would accept, so the failure can come only from the program.
    const Case cases[] = {
        {"the check refuses", [](const std::wstring&) { return false; }, false},
        {"the check throws", [](const std::wstring&) -> bool { throw std::runtime_error("analyser"); }, false},
        {"no analyser bridge", nullptr, false},
        {"the program fails", [](const std::wstring&) { return true; }, true},
    };
    const std::string before = testsupport::readFile(song);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Check check;
        if (c.answer) {
            check.answer = c.answer;
            installCheck(check);
        } else {
            // The link is shared by the whole process, so one installed by an earlier case has to
            // be taken out for this one.
            setAnalyserLink({});
        }
        // The program folder also stays set from one round to the next, so each round chooses it
        // anew.
        setQuickTimeDecoder(c.programFails ? failing.folder() : wide(qttest::programFolder()));
        auto decoder = open(song);
        decoder->setName(L"Rejected");
        EXPECT_EQ(4, decoder->savePendingChanges(false));
        EXPECT_EQ(before, testsupport::readFile(song));
        EXPECT_EQ(std::vector<std::string>{"song.m4a"}, writetest::folderEntries(dir.path()));
        // A given target that fails the check is removed as well.
        testsupport::TempDir elsewhere;
        // The target lies in a second folder, so the listing of the song's folder is not affected.
        // Its subfolder does not exist yet and is made by the save.
        std::string target = elsewhere.file("out/target.m4a");
        EXPECT_EQ(4, decoder->savePendingChanges(wide(target), false));
        EXPECT_FALSE(testsupport::fileExists(target));
        EXPECT_EQ(before, testsupport::readFile(song));
    }
}

TEST_F(QuickTimeTags, ASaveToATargetMakesARealCopyAndLeavesTheFile) {
    const std::string before = testsupport::readFile(song);
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verified" : "plain");
        setQuickTimeVerification(verify);
        Check c;
        // The check is installed in the plain round as well, so the empty list of paths shows that
        // a plain save does not call it.
        installCheck(c);
        // A target of the file's size but other bytes is replaced, not kept.
        std::string target = dir.write(verify ? "out/v.m4a" : "out/p.m4a", std::string(before.size(), 'x'));
        auto decoder = open(song);
        decoder->setName(L"Copied");
        ASSERT_EQ(0, decoder->savePendingChanges(wide(target), false));
        EXPECT_EQ("Copied", qttest::atomTexts(target)["\251nam"]);
        // The target must be a complete movie and not only carry the tags, so its length is read
        // back too.
        EXPECT_EQ(3, open(target)->getSeconds());
        EXPECT_EQ(before, testsupport::readFile(song));
        // With a target, the check looks at the target itself; no extra copy is made beside the
        // song.
        EXPECT_EQ(verify ? std::vector<std::string>{target} : std::vector<std::string>{}, c.paths);
    }
    // A new folder is made for the target; a folder that cannot be made is 1.
    std::string blocker = dir.write("blocker", "a file, not a folder");
    for (bool verify : {false, true}) {
        setQuickTimeVerification(verify);
        auto decoder = open(song);
        // The path leads through a regular file, so its folder cannot be made. This answer of 1
        // differs from the 4 of a refused or failed write.
        EXPECT_EQ(1, decoder->savePendingChanges(wide(blocker + "/sub/x.m4a"), false));
    }
}

TEST_F(QuickTimeTags, ATargetThatIsTheFileItselfIsSavedInPlace) {
    setQuickTimeVerification(true);
    Check refusing;
    // A refused save to a target removes that target. If the song were taken for a separate
    // target, the refusal would delete it, so refusing is the dangerous case to try.
    refusing.answer = [](const std::wstring&) { return false; };
    installCheck(refusing);
    std::string link = dir.file("link.m4a");
    // A hard link is the same file under a different path, so comparing the two path texts would
    // not be enough to recognise it.
    ASSERT_EQ(0, ::link(song.c_str(), link.c_str()));
    const std::string before = testsupport::readFile(song);
    for (const std::string& target : {song, link}) {
        SCOPED_TRACE(target);
        auto decoder = open(song);
        decoder->setName(L"Refused");
        EXPECT_EQ(4, decoder->savePendingChanges(wide(target), false));
        EXPECT_EQ(before, testsupport::readFile(song));  // the file is still there, unchanged
        EXPECT_FALSE(testsupport::fileExists(song + "-saving.m4a"));
    }
    Check accepting;
    installCheck(accepting);
    auto decoder = open(song);
    decoder->setName(L"Accepted");
    EXPECT_EQ(0, decoder->savePendingChanges(wide(song), false));
    // The check saw the copy beside the song although a target was given, so the save took the
    // in-place way.
    EXPECT_EQ(std::vector<std::string>{song + "-saving.m4a"}, accepting.paths);
    EXPECT_EQ("Accepted", qttest::atomTexts(song)["\251nam"]);
}

TEST_F(QuickTimeTags, AKeptTimeStaysOnlyWhenAsked) {
    for (bool keep : {true, false}) {
        // The time is set again in each round, far in the past, so a save that does not keep it
        // must show a different one.
        writetest::setFileTime(song, 1200000000);
        auto decoder = open(song);
        decoder->setName(keep ? L"Kept" : L"Moved");
        ASSERT_EQ(0, decoder->savePendingChanges(keep));
        if (keep) {
            EXPECT_EQ(1200000000, writetest::fileTime(song));
        } else {
            EXPECT_NE(1200000000, writetest::fileTime(song));
        }
    }
}

}  // namespace

// The bridge installed from the start is the analyser's own: a verified save
// is checked by the stand-in analyser in the install root (which passes
// files longer than nine seconds), and without the analyser it is refused.
TEST_F(QuickTimeTags, TheAnalyserBridgeChecksVerifiedSaves) {
    // Twelve seconds is above the nine that the check asks for, so this file passes while the
    // three-second song does not.
    const std::string longSong = dir.file("long.m4a");
    ASSERT_TRUE(qttest::makeM4a(longSong, 12, 44100, 2));
    // This puts the real bridge back in place of whatever link an earlier test left installed.
    setAnalyserLink(analyserBridge());
    setInstallRoot(wide(qttest::programFolder()).c_str());
    setQuickTimeVerification(true);
    auto decoder = open(longSong);
    decoder->setName(L"Checked by the analyser");
    EXPECT_EQ(0, decoder->savePendingChanges(false));
    EXPECT_EQ("Checked by the analyser", qttest::atomTexts(longSong)["\251nam"]);

    // The three-second file is too short for the check.
    decoder = open(song);
    decoder->setName(L"Too short");
    EXPECT_EQ(4, decoder->savePendingChanges(false));

    // With no analyser to run, a save cannot be verified. It is refused with 4, just as when the
    // check says no, and the long file keeps the name it was given above.
    setInstallRoot(wide(dir.file("no-analyser-here")).c_str());
    const std::string before = testsupport::readFile(longSong);
    decoder = open(longSong);
    decoder->setName(L"Never checked");
    EXPECT_EQ(4, decoder->savePendingChanges(false));
    EXPECT_EQ(before, testsupport::readFile(longSong));
    EXPECT_EQ((std::vector<std::string>{"long.m4a", "song.m4a"}), writetest::folderEntries(dir.path()));
    // The install root is shared by the whole process, so it is cleared for the tests that follow.
    setInstallRoot(nullptr);
}
