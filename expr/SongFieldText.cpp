/*
 * Turns a numbered song field into display text and keeps the table of user expression fields that
 * extend those numbers. getSongField switches on the number; its helpers either format into the
 * caller's buffer or return a literal, a string-table text or a text reached through the song, so
 * callers must read the returned pointer and not the buffer. addExprField and resetExprFields keep
 * three parallel slot arrays and the matching part of fieldTypes in step. A null expression marks
 * a slot as free, and the slot number plus kFirstExprField is the field number.
 */
#include "expr/SongFieldText.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/ParseExpression.h"
#include "foundation/CocoaUtil.h"
#include "foundation/textutil.h"
#include "lookup/MusicSources.h"

using Veltracore::Song;

// Indexed by field number. Entries 33 to 42 belong to the expression fields and are rewritten
// while the program runs, so the table cannot be const.
int32_t fieldTypes[kSongFieldCount] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 2, 0, 3, 1, 0, 0, 0, 0, 1, 1, 4, 4, 4,
                                       2, 4, 1, 1, 4, 2, 1, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
// Each slot owns its expression; null means the slot is free, whatever the other two arrays hold.
Expression* exprFieldExpression[kExprFieldSlots] = {};
std::wstring exprFieldLabel[kExprFieldSlots];
int32_t exprFieldType[kExprFieldSlots] = {};
bool showAverageBitrate = true;

IString iSFExpRecommendation(40377);
IString iSFRecommendation(40378);
IString iSFAnalyzed(40379);
IString iSFIdentifiedOnly(40583);
IString iSFIdentified(40380);
IString iSFUnanalyzable2(40382);
IString iSFUnanalyzable(40381);
IString iSFToBeAnalyzed(40383);
IString iSFIndividual(40384);
IString iSFMale(40385);
IString iSFFemale(40386);
IString iSFConductor(40387);
IString iSFComposer(40388);
IString iSFGroup(40389);
IString iSFOrchestra(40390);
IString iSFCollaboration(40391);

namespace {

// Text beyond kSongFieldBuffer - 1 characters is cut, which leaves room for the terminator: a text
// of 2000 characters gives 1023 and the closing 0.
const wchar_t* copyInto(wchar_t* buffer, const std::wstring& text) {
    const size_t n = std::min<size_t>(text.size(), kSongFieldBuffer - 1);
    wmemcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return buffer;
}

const wchar_t* roleArtistName(const Song* song, int customField) {
    const Veltracore::Artist* a = song->getRoleArtist(customField);
    return a != nullptr ? orEmpty(a->name) : L"";
}

// Returns the buffer so that a case of getSongField can format and return in one expression.
const wchar_t* number(wchar_t* buffer, long value) {
    std::swprintf(buffer, kSongFieldBuffer, L"%ld", value);
    return buffer;
}

const wchar_t* date(wchar_t* buffer, long time, bool longDate) {
    Veltracore::getDateString(buffer, kSongFieldBuffer, time, longDate);
    return buffer;
}

// The custom value comes back untyped, so id must be a field that holds wide text.
const wchar_t* customText(const Song* song, int id) {
    return orEmpty(static_cast<const wchar_t*>(song->getCustomField(id)));
}

int customInt(const Song* song, int id) { return Veltracore::CustomFieldContainer::toInt(song->getCustomField(id)); }

const wchar_t* label(IString& text) { return orEmpty(text.c_str()); }

// The offer text of an offered song: the pattern filled in with the name of
// the music source the song came from, when the look-up service named it.
const wchar_t* offerText(wchar_t* buffer, const Song* song) {
    // The flag alone does not prove the type: a song flagged as offered that is not a
    // RecommendableSong gives null here and gets the general text.
    const auto* offered = dynamic_cast<const Veltracore::RecommendableSong*>(song);
    const Veltracore::MusicSource* source = offered != nullptr ? lookupSource(offered->source) : nullptr;
    if (source == nullptr) return label(iSFRecommendation);
    return copyInto(buffer, Veltracore::expandPattern(iSFExpRecommendation, source->name.c_str()));
}

// The order of the tests decides when several flags are set. An offered song never reaches the
// later tests, and a song with data that is both processed and dead shows as analyzed.
const wchar_t* statusText(wchar_t* buffer, const Song* song) {
    const uint32_t f = song->flags;
    if ((f & Veltracore::kSongOffered) != 0) return offerText(buffer, song);
    if (song->hasData()) {
        if ((f & Veltracore::kSongProcessed) != 0) return label(iSFAnalyzed);
        if ((f & Veltracore::kSongDead) != 0) return label(iSFIdentifiedOnly);
        return label(iSFIdentified);
    }
    // From here on the song has no data, so the dead flag selects a different text than it does
    // above.
    if ((f & Veltracore::kSongInsufficientResources) != 0) return label(iSFUnanalyzable2);
    if ((f & Veltracore::kSongDead) != 0) return label(iSFUnanalyzable);
    return label(iSFToBeAnalyzed);
}

// Codes without a case give the empty text, as does a song without an artist.
const wchar_t* artistTypeText(const Song* song) {
    if (song->artist == nullptr) return L"";
    switch (song->artist->type) {
        case 1:
            return label(iSFIndividual);
        case 2:
            return label(iSFMale);
        case 3:
            return label(iSFFemale);
        case 4:
            return label(iSFConductor);
        case 5:
            return label(iSFComposer);
        case 10:
            return label(iSFGroup);
        case 11:
            return label(iSFOrchestra);
        case 20:
        case 21:
            return label(iSFCollaboration);
        default:
            return L"";
    }
}

// A user expression field evaluated as text for the song.
const wchar_t* exprField(wchar_t* buffer, const Song* song, int slot) {
    Expression* e = exprFieldExpression[slot];
    if (e == nullptr) return L"";
    // The context gets the song and nothing else. The cast is needed because the constructor takes
    // a non-const song.
    ExpressionContext ctx(nullptr, const_cast<Song*>(song), nullptr);
    // The evaluated text is a temporary that dies with this statement, so it has to be copied into
    // the caller's buffer.
    return copyInto(buffer, expandUTF8(getString(e, &ctx).c_str()));
}

}  // namespace

// The status and artist-type texts come from the string table, which holds
// no texts unless the program installs one; without it they show as the
// empty text.
const wchar_t* getSongField(wchar_t* buffer, const Song* song, int field, bool longDate) {
    // Emptied first, so that every branch that returns the buffer unwritten yields the empty text
    // and not what an earlier call left there.
    buffer[0] = 0;
    if (song == nullptr) return buffer;
    switch (field) {
        case 0:
            return song->album != nullptr ? orEmpty(song->album->name) : L"";
        case 1:
            return song->artist != nullptr ? orEmpty(song->artist->name) : L"";
        case 2:
            return copyInto(buffer, getLength(song));
        case 3:
            return orEmpty(song->name);
        case 4:
            // A track number of 0 or less means none and shows as empty, not as "0".
            return song->track > 0 ? number(buffer, song->track) : buffer;
        case 5:
            return song->year > 0 ? number(buffer, song->year) : buffer;
        case 6:
            return statusText(buffer, song);
        case 7:
            if (song->fileSize > 0) {
                wchar_t digits[L2AC_BUFFER_SIZE];
                l2ac(digits, song->fileSize);
                return copyInto(buffer, digits);
            }
            return buffer;
        case 8:
            return song->genre != nullptr ? orEmpty(song->genre->name) : L"";
        case 9:
            if ((song->flags & Veltracore::kSongOffered) != 0) return offerText(buffer, song);
            return copyInto(buffer, song->getFull());
        case 10:
            return date(buffer, song->dateAdded, longDate);
        case 11:
            return artistTypeText(song);
        case 13:
            // Unlike track and year, this count is printed even when it is 0, which is also the
            // answer for a song without an artist.
            return number(buffer, song->artist != nullptr ? song->artist->songCount : 0);
        case 14:
            return roleArtistName(song, Veltracore::kFieldComposer);
        case 15:
            return roleArtistName(song, Veltracore::kFieldConductor);
        case 16:
            return roleArtistName(song, Veltracore::kFieldOrchestra);
        case 17:
            return roleArtistName(song, Veltracore::kFieldLyricist);
        case 18:
            // The flag matters only while showAverageBitrate is off; otherwise a variable-rate
            // song falls through to its stored rate like the others.
            if ((song->flags & Veltracore::kSongVBR) != 0 && !showAverageBitrate) return L"vbr";
            if (song->bitRate > 0) std::swprintf(buffer, kSongFieldBuffer, L"%dkbps", song->bitRate);
            return buffer;
        case 19: {
            static const wchar_t* const stars[] = {L"*", L"**", L"***", L"****", L"*****"};
            const int rating = customInt(song, Veltracore::kFieldRating);
            // Rating 3 picks stars[2], which is "***"; the range test keeps 0 and values above 5
            // from indexing outside the array.
            return rating >= 1 && rating <= 5 ? stars[rating - 1] : L"";
        }
        case 23:
            return date(buffer, song->lastModified, longDate);
        case 24:
            return (song->flags & Veltracore::kSongHasDuplicate) != 0 ? L"Yes" : L"No";
        case 25:
            return number(buffer, song->album != nullptr ? static_cast<long>(song->album->songs.size()) : 0);
        case 26:
            return number(buffer, song->album != nullptr ? song->album->getArtistCount() : 0);
        case 28: {
            const int played = customInt(song, Veltracore::kFieldLastPlayed);
            // 0 stands for never played; without the test it would be formatted as a real date.
            return played != 0 ? date(buffer, played, longDate) : buffer;
        }
        case 29: {
            const int count = customInt(song, Veltracore::kFieldPlayCount);
            return count != 0 ? number(buffer, count) : buffer;
        }
        case 30:
            return customText(song, Veltracore::kFieldPublisher);
        case 31:
            // The flag says disabled while the column says enabled, hence the reversed answers.
            return (song->flags & Veltracore::kSongDisabled) != 0 ? L"No" : L"Yes";
        case 32:
            return customText(song, Veltracore::kFieldPartOfSet);
        case 43:
            return song->songID != 0 ? number(buffer, song->songID) : buffer;
        case 44:
            if ((song->flags & Veltracore::kSongHasAUID) == 0) return buffer;
            return copyInto(buffer, expandASCII(song->getAUIDString().c_str()));
        default:
            // Field 35 is slot 2. Numbers that have neither a case above nor a slot, such as the
            // filter field 12, end with the empty buffer.
            if (field >= kFirstExprField && field < kFirstExprField + kExprFieldSlots)
                return exprField(buffer, song, field - kFirstExprField);
            return buffer;
    }
}

const wchar_t* getSongField(wchar_t* buffer, const Veltracore::MusicData* item, int field, bool longDate) {
    // Only type 2 items are songs, and the unchecked static_cast below relies on this test.
    if (item == nullptr || item->getMusicDataType() != 2) {
        buffer[0] = 0;
        return buffer;
    }
    return getSongField(buffer, static_cast<const Song*>(item), field, longDate);
}

std::wstring getLength(const Song* song) {
    // An unknown length gives no text, where the format would give "0:00".
    if (song->seconds == 0) return std::wstring();
    wchar_t text[64];
    // 245 seconds give "4:05". Minutes are not split into hours, so 3725 seconds give "62:05".
    std::swprintf(text, 64, L"%d:%02d", song->seconds / 60, song->seconds % 60);
    return text;
}

int32_t getFileSize(const Song* song) { return song->fileSize; }

// The text is parsed before a slot is sought, so a failed parse changes nothing. On success the
// slot takes over the parsed expression.
bool addExprField(std::string label, std::string expression, int type) {
    Expression* parsed = parseExpression(expression.c_str(), 0);
    if (parsed == nullptr) return false;
    for (int slot = 0; slot < kExprFieldSlots; ++slot) {
        if (exprFieldExpression[slot] != nullptr) continue;
        exprFieldExpression[slot] = parsed;
        exprFieldLabel[slot] = expandUTF8(label.c_str());
        exprFieldType[slot] = type;
        // Filter conditions choose their comparison from this table, so slot 2 declared as a
        // number makes field 35 compare as one.
        fieldTypes[kFirstExprField + slot] = type;
        return true;
    }
    // No slot took the expression, so it is still owned here.
    delete parsed;
    return false;
}

// Frees every used slot and sets its type back to text, so that fieldTypes does not keep a type
// for a field that is gone.
void resetExprFields() {
    for (int slot = 0; slot < kExprFieldSlots; ++slot) {
        if (exprFieldExpression[slot] == nullptr) continue;
        delete exprFieldExpression[slot];
        exprFieldExpression[slot] = nullptr;
        exprFieldLabel[slot].clear();
        exprFieldType[slot] = 0;
        fieldTypes[kFirstExprField + slot] = 0;
    }
}

// The slot range is tested before the array is read, so any field number may be passed.
bool isExprFieldActive(int field) {
    const int slot = field - kFirstExprField;
    return slot >= 0 && slot < kExprFieldSlots && exprFieldExpression[slot] != nullptr;
}

// Only the expression field numbers can be invalid; every other number gives true, including those
// outside 0 to 44.
bool isSongFieldValid(int field) {
    if (field >= kFirstExprField && field < kFirstExprField + kExprFieldSlots) return isExprFieldActive(field);
    return true;
}
