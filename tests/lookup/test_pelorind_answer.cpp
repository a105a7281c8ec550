// Reading the identification service's XML answer: which element fills
// which field, in which state, what a malformed or empty answer gives, and
// a seeded mutation run over a full answer.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "lookup/PelorindAnswer.h"

namespace {

// A full answer as the service sends it, with non-ASCII texts.
const char* const kFullAnswer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<response xmlns:orx=\"urn:x-orx\" xmlns:creativeCommons=\"urn:x-cc\">\n"
    " <track>\n"
    "  <title>Ti\xc3\xa9tle \xe2\x98\xba &amp; more</title>\n"
    "  <artist><name>Bj\xc3\xb6rk</name><title>not the track's</title></artist>\n"
    "  <auid id=\"0a1b2c3d-0000-4000-8000-00000000abcd\" tuid=\"track-7\"/>\n"
    "  <orx:genre><name>\xc3\x89lectro</name></orx:genre>\n"
    "  <orx:first-release-date>1999-05-01</orx:first-release-date>\n"
    "  <orx:lyrics>la <b>la</b></orx:lyrics>\n"
    "  <orx:data>d=1</orx:data>\n"
    "  <creativeCommons:license>by-sa</creativeCommons:license>\n"
    "  <release-list>\n"
    "   <release><title>\xe6\x97\xa5\xe6\x9c\xac First</title><event date=\"1999-05-01\"/>"
    "<relation type=\"CoverArtLink\" target=\"http://covers.invalid/a.jpg\"/><track-list offset=\"3\"/></release>\n"
    "   <release><title>Second</title><relation type=\"Wikipedia\" target=\"http://w.invalid/b\"/></release>\n"
    "  </release-list>\n"
    " </track>\n"
    "</response>\n";

// The parser hands over a raw pointer that the caller must free. A null result, given for
// malformed text, passes through unchanged.
std::unique_ptr<PelorindTrackData> parse(const std::string& text) {
    return std::unique_ptr<PelorindTrackData>(parsePelorindAnswer(text));
}

TEST(PelorindAnswer, FullAnswerFillsEveryField) {
    auto track = parse(kFullAnswer);
    ASSERT_NE(nullptr, track);
    EXPECT_EQ("Bj\xc3\xb6rk", track->artistName);
    // The artist element holds a title too, and it comes later in the text. This value shows that
    // it does not overwrite the track's own title.
    EXPECT_EQ("Ti\xc3\xa9tle \xe2\x98\xba & more", track->title);
    // The text of the nested b element is collected along with the text around it, while the tags
    // drop out.
    EXPECT_EQ("la la", track->lyrics);
    EXPECT_EQ("0a1b2c3d-0000-4000-8000-00000000abcd", track->identifier);
    EXPECT_EQ("track-7", track->trackIdentifier);
    EXPECT_EQ("d=1", track->data);
    EXPECT_EQ("\xc3\x89lectro", track->genreName);
    EXPECT_EQ("by-sa", track->license);
    // The number ends at the first character that is not a digit, so "1999-05-01" gives 1999.
    EXPECT_EQ(1999, track->year);
    ASSERT_EQ(2u, track->releases.size());
    EXPECT_EQ("\xe6\x97\xa5\xe6\x9c\xac First", track->releases[0]->title);
    EXPECT_EQ("1999-05-01", track->releases[0]->releaseDate);
    EXPECT_EQ("http://covers.invalid/a.jpg", track->releases[0]->coverArtLink);
    EXPECT_EQ(3, track->releases[0]->trackOffset);
    EXPECT_EQ("Second", track->releases[1]->title);
    // The second release does have a relation with a target, so an empty link shows that the type
    // attribute decides, not the mere presence of a target.
    EXPECT_EQ("", track->releases[1]->coverArtLink);  // not a CoverArtLink relation
    EXPECT_EQ("", track->releases[1]->releaseDate);
    EXPECT_EQ(0, track->releases[1]->trackOffset);
}

TEST(PelorindAnswer, ElementsByState) {
    struct Case {
        const char* name;
        const char* xml;
        // A pointer to a member lets one loop check a different text field in each case. It can
        // name std::string members of the track only, so years and releases are checked in other
        // tests.
        std::string PelorindTrackData::*field;
        const char* expected;
    } cases[] = {
        {"title at top level", "<r><title>T</title></r>", &PelorindTrackData::title, "T"},
        {"release title stays with the release", "<r><release><title>R</title></release></r>",
         &PelorindTrackData::title, ""},
        {"name outside artist and genre", "<r><name>N</name></r>", &PelorindTrackData::artistName, ""},
        {"genre name is not the artist", "<r><orx:genre><name>G</name></orx:genre></r>", &PelorindTrackData::artistName,
         ""},
        {"unprefixed genre is unknown", "<r><genre><name>G</name></genre></r>", &PelorindTrackData::genreName, ""},
        {"elements inside unknown ones are read as at top level",
         "<r><orx:lyricfind><title>L</title></orx:lyricfind></r>", &PelorindTrackData::title, "L"},
        {"prefix as written", "<r xmlns:x=\"urn:x-orx\"><x:lyrics>L</x:lyrics></r>", &PelorindTrackData::lyrics, ""},
        {"text outside the element is not collected", "<r>before<orx:data>D</orx:data>after</r>",
         &PelorindTrackData::data, "D"},
        {"auid attributes taken whole", "<r><auid id=\" a b \"/></r>", &PelorindTrackData::identifier, " a b "},
        {"auid inside a release is not read", "<r><release><auid id=\"x\"/></release></r>",
         &PelorindTrackData::identifier, ""},
        {"entities and CDATA", "<r><title>a&lt;b<![CDATA[<c>]]>&#x263a;</title></r>", &PelorindTrackData::title,
         "a<b<c>\xe2\x98\xba"},
        {"Latin-1 answer comes back as UTF-8",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><title>\xe9</title></r>", &PelorindTrackData::title,
         "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        auto track = parse(c.xml);
        ASSERT_NE(nullptr, track) << c.name;
        // c.field is evaluated first and then applied to the track, so this reads whichever field
        // the case names.
        EXPECT_EQ(c.expected, (*track).*c.field) << c.name;
    }
}

// The same text goes through the release date and the track offset, so both must follow the same
// number rules: leading blanks are skipped, text without leading digits gives 0, and a number too
// large for an int stops at 2147483647.
TEST(PelorindAnswer, YearAndOffsetNumbers) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"1999-05-01", 1999}, {"2004", 2004}, {"", 0}, {"May 1999", 0}, {" 1987", 1987}, {"99999999999", 2147483647},
    };
    for (const Case& c : cases) {
        auto track = parse(std::string("<r><orx:first-release-date>") + c.text +
                           "</orx:first-release-date><release><track-list offset=\"" + c.text + "\"/></release></r>");
        ASSERT_NE(nullptr, track) << c.text;
        EXPECT_EQ(c.value, track->year) << c.text;
        ASSERT_EQ(1u, track->releases.size());
        EXPECT_EQ(c.value, track->releases[0]->trackOffset) << c.text;
    }
}

// Callers can tell two situations apart: a well-formed answer with nothing known in it gives an
// object with empty fields, while text that is not well-formed gives null.
TEST(PelorindAnswer, NoKnownElementsGiveEmptyDataAndBadTextGivesNull) {
    auto empty = parse("<?xml version=\"1.0\"?><response status=\"unknown\"><other>x</other></response>");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ("", empty->artistName);
    EXPECT_EQ("", empty->title);
    EXPECT_EQ("", empty->genreName);
    EXPECT_EQ(0, empty->year);
    EXPECT_TRUE(empty->releases.empty());

    // Among the rejected texts are mismatched tags, a second root element, an entity that was not
    // declared, bytes that are not UTF-8 and an attribute without quotes. The open title shows
    // that fields read before the error are not handed out.
    for (const char* bad : {"", "not xml", "<r><title>open</r>", "<r/><second/>", "<r>&undefined;</r>",
                            "<r><title>\xff\xfe</title></r>", "<r attr=unquoted/>"})
        EXPECT_EQ(nullptr, parse(bad)) << bad;
}

// Mutations of a full answer: flipped, dropped, repeated and inserted bytes
// and cut-offs. Whatever a mutation gives, the parse must neither crash nor
// leave a release that is not owned.
TEST(PelorindAnswer, MutatedAnswersNeverBreakTheReader) {
    const std::string seed = kFullAnswer;
    // These pieces upset the reader's states more than random bytes would: tags that open or close
    // out of turn, a declared entity and its use, a reference to character zero, a lone
    // continuation byte and a negative offset.
    const std::string pieces[] = {"<release>",
                                  "</release>",
                                  "<title>",
                                  "</artist>",
                                  "<orx:genre>",
                                  "&#0;",
                                  "]]>",
                                  "<!DOCTYPE r [<!ENTITY e \"xx\">]>",
                                  "&e;",
                                  "\x80",
                                  "<track-list offset=\"-9\"/>"};
    // The generator's sequence is fixed by the C++ standard, so this constant gives the same
    // mutations in each run and a failing round can be repeated.
    std::mt19937 random(20261218);
    // Counts the answers that still parse. Without it, a reader that rejected everything would
    // pass, because the loop over the releases would not run once.
    int parsed = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        // A cut at position 0 or a large erase can leave no text. The check stops the edits then,
        // as the remainder by a size of 0 below would be undefined.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            switch (random() % 5) {
                case 0:
                    text[at] = static_cast<char>(random() & 0xff);
                    break;
                case 1:
                    // The length may reach past the end; erase then stops at the end of the text.
                    // The same holds for substr in the next case.
                    text.erase(at, 1 + random() % 16);
                    break;
                case 2:
                    text.insert(at, text.substr(at, 1 + random() % 32));
                    break;
                case 3:
                    text.insert(at, pieces[random() % std::size(pieces)]);
                    break;
                default:
                    // Keeps the first at bytes, so the cut may fall inside a tag or in the middle
                    // of a multi-byte character.
                    text.resize(at);
                    break;
            }
        }
        auto track = parse(text);
        // Null is a valid outcome for a mutated text, so the round just ends.
        if (!track) continue;
        ++parsed;
        for (PelorindAlbumData* release : track->releases) ASSERT_NE(nullptr, release);
    }
    // Some mutations keep the text well-formed (changed character data).
    EXPECT_GT(parsed, 0);
}

}  // namespace
