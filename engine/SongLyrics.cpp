/*
 * Stores a version byte, the word count, the words and then the statistics, and reads them back in
 * that same order, so both methods must change together. Words are narrow in memory and wide in
 * the stream, with texts shared through the caller's table.
 */
#include "engine/SongLyrics.h"

#include "foundation/CocoaUtil.h"
#include "foundation/FileUtil.h"

namespace Veltracore {

void SongLyrics::setWords(std::vector<std::string>& list) { words = list; }

void SongLyrics::writeExternal(DataOutput& out, std::map<std::wstring, int>& texts) const {
    out.writeUnsignedByte(1);
    out.writeInt(static_cast<int>(words.size()));
    for (const std::string& word : words) {
        const std::wstring wide = expand(word);
        FileUtil::writeCachedString(out, wide.c_str(), texts);
    }
    for (int16_t value : statistics) out.writeShort(value);
}

void SongLyrics::readExternal(DataInput& in, std::vector<const wchar_t*>& texts) {
    bool failed = false;
    if (in.readUnsignedByte(failed) != 1) throw "unsupported version";
    const int count = in.readInt(failed);
    words.clear();
    // The count comes from the stream, so the loop also ends at the first failed read.
    for (int i = 0; i < count && !failed; ++i) {
        const wchar_t* word = FileUtil::readCachedString(in, texts, failed);
        if (word != nullptr && !failed) words.push_back(squash(word));
    }
    for (int16_t& value : statistics) value = in.readShort(failed);
}

SongLyrics* SongLyrics::readFrom(DataInput& in, std::vector<const wchar_t*>& texts) {
    SongLyrics* lyrics = new SongLyrics();
    try {
        lyrics->readExternal(in, texts);
    } catch (...) {
        // readExternal can throw on a wrong version; the half-read object is freed before the
        // exception goes on.
        delete lyrics;
        throw;
    }
    return lyrics;
}

}  // namespace Veltracore
