#pragma once
// The engine meets audio files only through the process-wide registry of
// format descriptors. A descriptor says which paths are of its kind, opens a
// tag reader for a path, frees it again, says whether its writer can create a
// new file, and decodes a file into a song object's signal buffer.
//
// The registry is filled once at start-up by the format initialisers, before
// any worker thread runs, and read without a lock afterwards. It does not own
// the descriptors: each is a process-wide object that lives until the end.
#include <memory>
#include <string>
#include <vector>

#include "foundation/TagDecoder.h"

class SongObj;

namespace Veltracore {

class FileFormat {
public:
    virtual ~FileFormat();
    // Short display name of the format.
    virtual const wchar_t* getDescription() = 0;
    // The extensions the format claims, each with its leading dot; the
    // array ends with a null entry.
    virtual const wchar_t** getExtensions() = 0;
    // Whether the path, of `length` characters, is of this format.
    virtual bool matches(const wchar_t* path, int length) = 0;
    // A new tag reader for the file, owned by the caller, who gives it back
    // through freeDecoder (or deletes it). With `forWriting` only the tags
    // are wanted (readers may skip the audio properties). Null when none.
    virtual TagDecoder* getDecoder(std::wstring path, bool forWriting) = 0;
    virtual bool tagWriterCanCreateNewFile(const wchar_t* path) = 0;
    // Deletes the decoder; null is allowed.
    virtual void freeDecoder(TagDecoder* decoder);
    // Decodes the file into the song object's signal buffer, keeping at
    // most maxMillis milliseconds when maxMillis is positive; false when the
    // format has no decode function or the decoding fails.
    virtual bool load(SongObj* song, const wchar_t* path, int maxMillis) = 0;
};

// Gives a decoder back to the format that made it; deletes it when no format
// is known.
struct DecoderRelease {
    FileFormat* format = nullptr;
    void operator()(TagDecoder* decoder) const {
        if (format != nullptr)
            format->freeDecoder(decoder);
        else
            delete decoder;
    }
};
using FormatDecoder = std::unique_ptr<TagDecoder, DecoderRelease>;

// The registration handle passed to the format initialisers.
class DeviceManager;

class VeltracoreMixer {
public:
    // Appends the descriptor to the registry (the same descriptor may stand
    // in it more than once).
    void addFormat(FileFormat* format);
    // Accepts the versions 1 and 2 and refuses every other.
    bool checkVersion(int version) const;
    // Registers a kind of device library (kept by the device libraries).
    void addDevice(DeviceManager* manager);
};

// The registry, in registration order.
extern std::vector<FileFormat*> formats;

// The first registered format, in registration order, whose matches(path,
// length) is true; null when none matches or the path is null.
FileFormat* getFormat(const wchar_t* path, int length);
FileFormat* getFormat(const wchar_t* path);

// Whether the path, of `length` characters, ends with the suffix, ignoring
// the letter case of ASCII letters. The path must be longer than the suffix.
bool pathHasExtension(const wchar_t* path, int length, const wchar_t* suffix);

}  // namespace Veltracore
