#pragma once
// Rewrites the comment header of the first logical Vorbis stream of an Ogg
// file and copies everything else: the identification and setup headers
// unchanged, the audio packets with their granule positions, and any
// further (chained) streams page by page.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

typedef size_t (*vcedit_read_func)(void* buffer, size_t size, size_t count, void* source);
typedef size_t (*vcedit_write_func)(const void* buffer, size_t size, size_t count, void* target);

struct vcedit_state {
    ogg_sync_state* oy = nullptr;
    ogg_stream_state* os = nullptr;
    vorbis_comment* vc = nullptr;
    vorbis_info* vi = nullptr;
    vcedit_read_func read = nullptr;
    vcedit_write_func write = nullptr;
    void* in = nullptr;
    long serial = 0;
    std::vector<unsigned char> identification;  // first header packet
    std::vector<unsigned char> setup;           // third header packet
    std::string vendor;
    const char* lasterror = nullptr;
    bool inputEnded = false;
};

vcedit_state* vcedit_new_state();
void vcedit_clear(vcedit_state* state);
// The comment structure to edit (the comments read from the file).
vorbis_comment* vcedit_comments(vcedit_state* state);
// Reads the three headers; 0 on success, -1 with vcedit_error set.
int vcedit_open(vcedit_state* state, FILE* in);
int vcedit_open_callbacks(vcedit_state* state, void* in, vcedit_read_func readFunction,
                          vcedit_write_func writeFunction);
// Writes the new file; 0 on success, -1 with vcedit_error set.
int vcedit_write(vcedit_state* state, void* out);
const char* vcedit_error(vcedit_state* state);

// Appends a comment of `length` bytes (which may hold any byte) to the
// structure, as vorbis_comment_add does for text.
void vcedit_add_comment(vorbis_comment* vc, const char* bytes, int length);
// Appends KEY=value, the value of `length` bytes.
void vcedit_add_tag(vorbis_comment* vc, const char* key, const char* value, int length);
