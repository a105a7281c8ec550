#pragma once
// Big-endian binary streams: integers most significant byte first, doubles
// as their IEEE-754 bits, booleans as one byte, strings as an unsigned 16-bit
// byte count followed by modified UTF-8 (one to three bytes per character).
//
// Reading never throws: a read that runs out of data fails the stream with
// "Too few bytes", sets the caller's flag and yields zero (or null). Writing
// to a file never throws either; a failed write marks the output failed.
// The only exception is the one for an over-long string.
#include <string>
#include <vector>

class DataInput {
public:
    explicit DataInput(std::string name = std::string());
    virtual ~DataInput();

    // Copies up to count bytes to dst; fewer only when the stream fails.
    virtual unsigned int read(unsigned char* dst, unsigned int count) = 0;
    // Bytes that can still be read, or -1 when the stream cannot tell.
    virtual long long available() const { return -1; }

    unsigned char readUnsignedByte(bool& failedFlag);
    bool readBoolean(bool& failedFlag);
    short readShort(bool& failedFlag);
    int readInt(bool& failedFlag);
    long long readLong(bool& failedFlag);
    double readDouble(bool& failedFlag);
    // A new[] wide string (caller deletes), or null on failure. Always
    // consumes exactly the counted bytes.
    wchar_t* readUTF(bool& failedFlag);
    // The legacy decoding: each character stored as one byte.
    char* readCompressUTF(bool& failedFlag);

    // Fails the stream; the first message stays.
    void setFailed(std::string message);
    void setInvalidVersion(std::string what, int version);
    // Whether `length` more bytes can be read; fails the stream (and sets
    // the flag) for a negative length or one beyond what the stream holds.
    bool checkLength(long long length, bool& failedFlag);

    std::string name;
    std::string failMessage;
    bool failed = false;
    // While set, readUTF uses the legacy decoding of old cache files. Set
    // per stream by its owner.
    bool fixUTFBug = false;
};

class FileDataInput : public DataInput {
public:
    FileDataInput();
    ~FileDataInput() override;
    FileDataInput(const FileDataInput&) = delete;
    FileDataInput& operator=(const FileDataInput&) = delete;

    bool open(const wchar_t* path);
    void close();
    bool loadBuffer();
    unsigned int read(unsigned char* dst, unsigned int count) override;
    long long available() const override;

    int fd = -1;

private:
    unsigned char buffer[2048];
    int current = 0;
    int filled = 0;
    long long size = -1;     // -1 when the descriptor is not a regular file
    long long consumed = 0;  // bytes delivered so far
};

class BufferDataInput : public DataInput {
public:
    // A reader over the caller's block, which stays the caller's.
    BufferDataInput(std::string name, const unsigned char* data, int size);
    unsigned int read(unsigned char* dst, unsigned int count) override;
    long long available() const override { return size - (current - start); }

private:
    const unsigned char* start;
    const unsigned char* current;
    int size;
};

class DataOutput {
public:
    virtual void put(unsigned char byte) = 0;
    virtual ~DataOutput();

    void writeUnsignedByte(unsigned char value);
    void writeBoolean(bool value);
    void writeShort(short value);
    void writeInt(int value);
    void writeLong(long long value);
    void writeDouble(double value);
    // Throws the text "UTFDataFormatException" (const char*) when the
    // encoded form exceeds 65535 bytes; nothing is written then.
    void writeUTF(const wchar_t* text);
    // Each byte taken as a Latin-1 character.
    void writeUTF(const char* text);
};

class FileDataOutput : public DataOutput {
public:
    FileDataOutput();
    // Closes a descriptor that is still open, without flushing.
    ~FileDataOutput() override;
    FileDataOutput(const FileDataOutput&) = delete;
    FileDataOutput& operator=(const FileDataOutput&) = delete;

    // Opens for read-write, creating the file with mode 0600; does not truncate.
    bool open(const wchar_t* path);
    void put(unsigned char byte) override;
    // Writes the bytes after everything put before them.
    void write(const unsigned char* data, unsigned int count);
    // Flushes the buffered bytes and closes; test `failed` afterwards.
    void close();

    int fd = -1;
    bool failed = false;

private:
    // One block straight to the descriptor; a short write is logged and
    // fails the output.
    void writeBlock(const unsigned char* data, unsigned int count);

    unsigned char buffer[2048];
    unsigned char* current;
    unsigned char* end;
};

class BufferDataOutput : public DataOutput {
public:
    BufferDataOutput() = default;
    void put(unsigned char byte) override { bytes.push_back(byte); }
    void write(const unsigned char* data, unsigned int count) { bytes.insert(bytes.end(), data, data + count); }

    std::vector<unsigned char> bytes;
};
