/*
 * Builds nullable strings, byte blocks, cached strings and password blocks out of the typed stream
 * calls. Each writer has a reader that must consume the same fields in the same order, or
 * everything after them is misread. Readers return null or empty text both for absent values and
 * for failures, so callers have to test the flag.
 */
#include "foundation/FileUtil.h"

#include "foundation/util.h"

wchar_t* FileUtil::readString(DataInput& in, bool& failedFlag) {
    // A failed read gives false, so it returns null without attempting the string.
    bool present = in.readBoolean(failedFlag);
    if (!present) return nullptr;
    return in.readUTF(failedFlag);
}

void FileUtil::writeString(DataOutput& out, const wchar_t* text) {
    if (text == nullptr) {
        out.writeBoolean(false);
        return;
    }
    out.writeBoolean(true);
    out.writeUTF(text);
}

wchar_t* FileUtil::readUTF(DataInput& in, bool& failedFlag) {
    wchar_t* text = in.readUTF(failedFlag);
    if (text != nullptr && text[0] == 0) {
        delete[] text;
        return nullptr;
    }
    return text;
}

void FileUtil::writeUTF(DataOutput& out, const wchar_t* text) { out.writeUTF(text ? text : L""); }
void FileUtil::writeUTF(DataOutput& out, const char* text) { out.writeUTF(text ? text : ""); }

void FileUtil::writeData(DataOutput& out, const unsigned char* data, int length) {
    if (data == nullptr || length <= 0) {
        out.writeInt(0);
        return;
    }
    out.writeInt(length);
    // The base output type offers only put(), so the block goes byte by byte.
    for (int i = 0; i < length; ++i) out.put(data[i]);
}

void FileUtil::readData(DataInput& in, unsigned char*& data, int& length, bool& failedFlag) {
    data = nullptr;
    length = in.readInt(failedFlag);
    if (failedFlag || length == 0) return;
    // Comes before the allocation so that a corrupt length cannot request a huge block.
    if (!in.checkLength(length, failedFlag)) return;
    unsigned char* block = new unsigned char[length];
    if (in.read(block, (unsigned int)length) < (unsigned int)length) failedFlag = true;
    if (failedFlag) {
        delete[] block;
        return;
    }
    data = block;
}

bool FileUtil::skipBytes(DataInput& in, int count, bool& failedFlag) {
    if (count < 0) {
        // A negative count always fails this check, which marks the stream failed and sets the
        // flag.
        in.checkLength(count, failedFlag);
        return false;
    }
    // Skipping is done by reading, since streams have no seek: 600 bytes go as 256, 256 and 88.
    unsigned char scratch[256];
    while (count > 0 && !failedFlag) {
        unsigned int take = count > 256 ? 256 : (unsigned int)count;
        if (in.read(scratch, take) < take) failedFlag = true;
        count -= (int)take;
    }
    return !failedFlag;
}

void FileUtil::writeCachedString(DataOutput& out, const wchar_t* text, std::map<std::wstring, int>& table) {
    if (text == nullptr) {
        out.writeInt(0);
        return;
    }
    auto it = table.find(text);
    if (it != table.end()) {
        out.writeInt(it->second);
        return;
    }
    // Indexes start at 1 because 0 means null. With two texts stored, a new one gets 3.
    int index = (int)table.size() + 1;
    table.emplace(text, index);
    out.writeInt(index);
    out.writeUTF(text);
}

const wchar_t* FileUtil::readCachedString(DataInput& in, std::vector<const wchar_t*>& table, bool& failedFlag) {
    int index = in.readInt(failedFlag);
    if (index == 0) return nullptr;
    // With two entries, index 2 returns the second, while 3 lies past the end and announces a new
    // text. Reader and writer must therefore start with matching tables.
    if ((unsigned int)index <= table.size()) return table[(unsigned int)index - 1];
    // Uses the stream's own readUTF: the variant in this class turns empty text into null, which
    // would skip a slot and shift later indexes.
    wchar_t* text = in.readUTF(failedFlag);
    if (text == nullptr) return nullptr;
    table.push_back(text);
    return text;
}

void FileUtil::writePassword(DataOutput& out, std::string password) {
    int length = 0;
    char* scrambled = obfuscate(password, length);
    writeData(out, reinterpret_cast<unsigned char*>(scrambled), length);
    delete[] scrambled;
}

std::string FileUtil::readPassword(DataInput& in, bool& failedFlag) {
    unsigned char* data = nullptr;
    int length = 0;
    readData(in, data, length, failedFlag);
    std::string password;
    // The same scrambling routine family is applied to the stored bytes; a failed or empty block
    // leaves the password empty.
    if (!failedFlag && data != nullptr) password = obfuscate(reinterpret_cast<const char*>(data), length);
    delete[] data;
    return password;
}
