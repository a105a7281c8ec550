/*
 * Turns the XML answer into track data in a single expat pass. parsePelorindAnswer hands expat the
 * three free functions, which forward each event to a ParseContext. Its state tells which
 * enclosing element is open, because "title" and "name" fill different fields depending on where
 * they stand. Text is gathered from the start tag of a wanted element and stored at its end tag,
 * while attribute values are stored at once. Elements that a state does not know change nothing.
 */
#include "lookup/PelorindAnswer.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <memory>

namespace {

bool is(const char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

// The value of an attribute, null when absent.
const char* attribute(const char** attributes, const char* name) {
    // expat passes names and values alternately, ended by a null name, hence the step of two.
    for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2)
        if (is(attributes[i], name)) return attributes[i + 1];
    return nullptr;
}

// The decimal number at the start of a text (after blanks, with an optional
// sign), 0 when there is none; held to the int range.
int leadingNumber(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Clamping after each digit keeps the next multiplication within long long however many
        // digits follow. "99999999999" gives 2147483647, and with a minus sign -2147483647.
        if (value > INT_MAX) value = INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

PelorindTrackData::~PelorindTrackData() {
    for (PelorindAlbumData* release : releases) delete release;
}

void ParseContext::startCollecting() {
    collect = true;
    // Discards whatever an earlier collection left, including the unspecified content of a string
    // that was moved from.
    collected.clear();
}

std::string ParseContext::takeCollected() {
    collect = false;
    return std::move(collected);
}

void ParseContext::startElement(const char* name, const char** attributes) {
    // An element that starts collecting here needs a matching branch in endElement under the same
    // state, otherwise collecting stays on and later text is added to it.
    switch (state) {
        case TopLevel:
            if (is(name, "artist")) {
                state = InArtist;
            } else if (is(name, "orx:genre")) {
                state = InGenre;
            } else if (is(name, "release")) {
                auto added = std::make_unique<PelorindAlbumData>();
                // The vector takes the pointer before the unique_ptr lets go, so a throwing
                // push_back leaks nothing. From then on the track owns the release, and the
                // context's pointer merely borrows it.
                track->releases.push_back(added.get());
                release = added.release();
                state = InRelease;
            } else if (is(name, "auid")) {
                // These values come from attributes, so no text is collected; a missing attribute
                // leaves the field as it was.
                if (const char* id = attribute(attributes, "id")) track->identifier = id;
                if (const char* id = attribute(attributes, "tuid")) track->trackIdentifier = id;
            } else if (is(name, "creativeCommons:license") || is(name, "orx:data") ||
                       is(name, "orx:first-release-date") || is(name, "orx:lyrics") || is(name, "title")) {
                startCollecting();
            }
            break;
        case InArtist:
        case InGenre:
            if (is(name, "name")) startCollecting();
            break;
        case InRelease:
            if (is(name, "title")) {
                startCollecting();
            } else if (is(name, "event")) {
                if (const char* date = attribute(attributes, "date")) release->releaseDate = date;
            } else if (is(name, "relation")) {
                const char* type = attribute(attributes, "type");
                const char* target = attribute(attributes, "target");
                // With several matching relations the last one wins.
                if (type != nullptr && is(type, "CoverArtLink") && target != nullptr) release->coverArtLink = target;
            } else if (is(name, "track-list")) {
                if (const char* offset = attribute(attributes, "offset")) release->trackOffset = leadingNumber(offset);
            }
            break;
    }
}

void ParseContext::endElement(const char* name) {
    // For the date text only the leading digits count: "2004-05-17" stops at the first dash and
    // gives the year 2004. An empty date gives 0.
    switch (state) {
        case TopLevel:
            if (is(name, "creativeCommons:license"))
                track->license = takeCollected();
            else if (is(name, "title"))
                track->title = takeCollected();
            else if (is(name, "orx:data"))
                track->data = takeCollected();
            else if (is(name, "orx:first-release-date"))
                track->year = leadingNumber(takeCollected().c_str());
            else if (is(name, "orx:lyrics"))
                track->lyrics = takeCollected();
            break;
        case InArtist:
            if (is(name, "name"))
                track->artistName = takeCollected();
            else if (is(name, "artist"))
                state = TopLevel;
            break;
        case InGenre:
            if (is(name, "name"))
                track->genreName = takeCollected();
            else if (is(name, "orx:genre"))
                state = TopLevel;
            break;
        case InRelease:
            if (is(name, "title")) {
                release->title = takeCollected();
            } else if (is(name, "release")) {
                // The release stays in the track's list; only the borrowed pointer is dropped, as
                // later elements belong to the track again.
                release = nullptr;
                state = TopLevel;
            }
            break;
    }
}

void ParseContext::charData(const char* text, int length) {
    // expat may deliver one text in several pieces and without a terminating zero, so each piece
    // is appended by its length. Text of nested elements is included while collecting is on.
    if (collect && length > 0) collected.append(text, static_cast<size_t>(length));
}

void startElement(void* context, const char* name, const char** attributes) {
    static_cast<ParseContext*>(context)->startElement(name, attributes);
}

void endElement(void* context, const char* name) { static_cast<ParseContext*>(context)->endElement(name); }

void charData(void* context, const char* text, int length) {
    static_cast<ParseContext*>(context)->charData(text, length);
}

PelorindTrackData* parsePelorindAnswer(const std::string& answer) {
    // XML_Parse takes the length as an int, so a longer text could not be passed whole.
    if (answer.empty() || answer.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    auto track = std::make_unique<PelorindTrackData>();
    ParseContext context(track.get());
    // A null encoding leaves the choice to the document's own declaration or expat's default.
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr), XML_ParserFree);
    if (!parser) return nullptr;
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), charData);
    // The 1 marks this as the final piece, so a document that breaks off is an error too. On
    // failure the partly filled track is deleted along with its releases.
    if (XML_Parse(parser.get(), answer.data(), static_cast<int>(answer.size()), 1) != XML_STATUS_OK) return nullptr;
    return track.release();
}
