#pragma once
// SHA-1 (FIPS 180-1) with block-wise file readers and the MP3 frame walker
// that selects the bytes of the audio digest of a music file.
#include <cstdio>
#include <string>

struct SHA_INFO {
    unsigned int digest[5];
    unsigned int count_lo;
    unsigned int count_hi;
    unsigned char data[64];
    int local;
};

void sha_init(SHA_INFO* info);
void sha_update(SHA_INFO* info, const unsigned char* data, int length);
// Pads, finishes and writes the 20-byte digest.
void sha_final(unsigned char* digest, SHA_INFO* info);

// Digest of the rest of the stream, read in blocks of up to 8192 bytes.
void sha_stream(unsigned char* digest, SHA_INFO* info, FILE* file);
// The same after seeking to the byte offset.
void sha_stream3(unsigned char* digest, SHA_INFO* info, FILE* file, unsigned long offset);
// One pass over the stream that writes the whole-file digest and the digest
// of the MPEG audio frames found in it; 3 when at least one frame was found,
// 1 otherwise.
int sha_stream2(unsigned char* whole, unsigned char* audio, SHA_INFO* wholeInfo, SHA_INFO* audioInfo, FILE* file);

// Whether the 4 bytes at position form an accepted MPEG-1/2 Layer III frame
// header; false unless position < length - 3.
bool isMP3FrameHeader(const unsigned char* data, int position, int length);
// Frame length in bytes of an accepted header (1152 samples per frame).
int nextMP3Frame(const unsigned char* header);

// Digests of a file: for paths ending in ".mp3" the whole-file digest and
// the audio-frame digest (result of sha_stream2), else only the whole-file
// digest (1). 0 when the file cannot be read.
int generateSHA1(const wchar_t* path, unsigned char* whole, unsigned char* audio);
// Like generateSHA1; for ".m4a" paths the second digest covers the file from
// the byte offset to its end (3 when it was written).
int generateSHA1withOffset(const wchar_t* path, unsigned char* whole, unsigned char* second, unsigned long offset);
// Digest of the text's bytes; always 1.
int generateSHA1(std::string text, unsigned char* digest);
