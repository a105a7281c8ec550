#pragma once
// Recurring field shapes of the engine's records on top of the binary
// streams: strings that may be null, length-prefixed byte blocks, shared
// string tables that store a repeated text once per stream, skipped bytes
// and a scrambled password block. All take the caller's failure flag and
// never clear it.
#include <map>
#include <string>
#include <vector>

#include "foundation/DataInput.h"

class FileUtil {
public:
    FileUtil() = delete;

    // A presence flag, then the string when present.
    static wchar_t* readString(DataInput& in, bool& failedFlag);
    static void writeString(DataOutput& out, const wchar_t* text);

    // A plain string; null is written as empty and empty reads back as null.
    static wchar_t* readUTF(DataInput& in, bool& failedFlag);
    static void writeUTF(DataOutput& out, const wchar_t* text);
    static void writeUTF(DataOutput& out, const char* text);

    // An int length, then that many bytes; null is written as length 0.
    static void writeData(DataOutput& out, const unsigned char* data, int length);
    // A negative length, or one beyond what the stream holds, fails the
    // stream without allocating; `length` keeps the stored value.
    static void readData(DataInput& in, unsigned char*& data, int& length, bool& failedFlag);

    static bool skipBytes(DataInput& in, int count, bool& failedFlag);

    // Cached strings: an int index, 0 for null, an index within the table
    // for a text already written, the next index followed by the text for a
    // new one. The writer's table maps texts to indexes; the reader's holds
    // the returned pointers (it frees nothing).
    static void writeCachedString(DataOutput& out, const wchar_t* text, std::map<std::wstring, int>& table);
    static const wchar_t* readCachedString(DataInput& in, std::vector<const wchar_t*>& table, bool& failedFlag);

    // A data block of the scrambled password bytes.
    static void writePassword(DataOutput& out, std::string password);
    static std::string readPassword(DataInput& in, bool& failedFlag);
};
