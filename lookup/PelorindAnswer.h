#pragma once
// Reading the identification service's XML answer with expat (plain, not
// namespace-aware: element names keep their prefixes as written).
#include <string>

#include "lookup/Pelorind.h"

// State of one answer parse.
class ParseContext {
public:
    enum State { TopLevel = 0, InArtist = 1, InRelease = 2, InGenre = 3 };

    explicit ParseContext(PelorindTrackData* track) : track(track) {}

    void startElement(const char* name, const char** attributes);
    void endElement(const char* name);
    void charData(const char* text, int length);

    PelorindTrackData* track;
    PelorindAlbumData* release = nullptr;  // null outside a release element
    int state = TopLevel;
    bool collect = false;
    std::string collected;

private:
    void startCollecting();
    // The collected text, ending the collection.
    std::string takeCollected();
};

// expat callbacks; the user data is the ParseContext.
void startElement(void* context, const char* name, const char** attributes);
void endElement(void* context, const char* name);
void charData(void* context, const char* text, int length);

// Parses a whole answer: new track data (whatever it holds) when the text is
// well-formed XML, else null.
PelorindTrackData* parsePelorindAnswer(const std::string& answer);
