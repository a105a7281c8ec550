#pragma once
// The display texts of the numbered song fields 0 to 44, and the ten user
// expression fields 33 to 42 that the power-words file declares.
#include <cstdint>
#include <string>

namespace Veltracore {
class MusicData;
class Song;
}  // namespace Veltracore

class Expression;
class IString;

// Status texts (field 6) and artist type texts (field 11), from the string
// table by id.
extern IString iSFExpRecommendation;
extern IString iSFRecommendation;
extern IString iSFAnalyzed;
extern IString iSFIdentifiedOnly;
extern IString iSFIdentified;
extern IString iSFUnanalyzable2;
extern IString iSFUnanalyzable;
extern IString iSFToBeAnalyzed;
extern IString iSFIndividual;
extern IString iSFMale;
extern IString iSFFemale;
extern IString iSFConductor;
extern IString iSFComposer;
extern IString iSFGroup;
extern IString iSFOrchestra;
extern IString iSFCollaboration;

constexpr int kSongFieldBuffer = 1024;
constexpr int kSongFieldCount = 45;
constexpr int kFirstExprField = 33;
constexpr int kExprFieldSlots = 10;

// Field types: 0 text, 1 number, 2 date, 3 filter, 4 flag.
extern int32_t fieldTypes[kSongFieldCount];
extern Expression* exprFieldExpression[kExprFieldSlots];
extern std::wstring exprFieldLabel[kExprFieldSlots];
extern int32_t exprFieldType[kExprFieldSlots];
// Variable-bit-rate songs show their average bit rate rather than "vbr".
extern bool showAverageBitrate;

// The display text of a field of the song: the caller's buffer (at least
// kSongFieldBuffer characters) or a text the song or its objects own. Empty
// for a null song and for unknown field numbers. longDate selects the
// "%b %d, %Y" form of the date fields.
const wchar_t* getSongField(wchar_t* buffer, const Veltracore::Song* song, int field, bool longDate);
const wchar_t* getSongField(wchar_t* buffer, const Veltracore::MusicData* item, int field, bool longDate);

// Minutes and seconds ("%d:%02d"), empty for a length of 0.
std::wstring getLength(const Veltracore::Song* song);
int32_t getFileSize(const Veltracore::Song* song);

// Declares a user expression field in the first free slot; false when the
// text does not parse or every slot is taken.
bool addExprField(std::string label, std::string expression, int type);
void resetExprFields();
bool isExprFieldActive(int field);
bool isSongFieldValid(int field);
