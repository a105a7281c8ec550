/*
 * Edits Vorbis comments through one vcedit_state that carries a partly read input from opening to
 * writing. Opening feeds chunks to libogg's sync layer (oy), turns pages into packets (os) and
 * stops after the three headers, leaving whatever audio was already read buffered there. The
 * caller then changes vc in place, and vcedit_write puts a rebuilt comment packet between the two
 * saved headers and pulls the remaining input through the same oy and os. The order is therefore
 * open, edit, write, clear; the input must stay readable until the write is done, and one open
 * serves one write.
 */
#include "audio/vcedit.h"

#include <cstdlib>
#include <cstring>

#include "foundation/log.h"

namespace {

constexpr size_t CHUNKSIZE = 4096;

const char* const ERR_WRITE = "Error writing stream to output. Output stream may be corrupted or truncated.";
const char* const ERR_CORRUPT = "Corrupt or missing data, continuing...";

size_t fileRead(void* buffer, size_t size, size_t count, void* source) {
    return fread(buffer, size, count, static_cast<FILE*>(source));
}

size_t fileWrite(const void* buffer, size_t size, size_t count, void* target) {
    return fwrite(buffer, size, count, static_cast<FILE*>(target));
}

// Frees what an opened state holds and leaves it empty.
void releaseStreams(vcedit_state* state) {
    // The libvorbis and libogg clear calls free what the structures point to, not the structures
    // themselves, so each needs its own delete. lasterror is left alone, which lets the failing
    // paths of vcedit_open_callbacks set the message before they release.
    if (state->vc != nullptr) {
        vorbis_comment_clear(state->vc);
        delete state->vc;
        state->vc = nullptr;
    }
    if (state->vi != nullptr) {
        vorbis_info_clear(state->vi);
        delete state->vi;
        state->vi = nullptr;
    }
    if (state->os != nullptr) {
        ogg_stream_clear(state->os);
        delete state->os;
        state->os = nullptr;
    }
    if (state->oy != nullptr) {
        ogg_sync_clear(state->oy);
        delete state->oy;
        state->oy = nullptr;
    }
    state->identification.clear();
    state->setup.clear();
    state->vendor.clear();
    state->inputEnded = false;
}

// Reads the next chunk of input into the sync buffer; the byte count.
size_t readChunk(vcedit_state* state) {
    // ogg_sync_buffer lends room inside oy and may move the data already there, so a page taken
    // from oy earlier must not be used after this call. ogg_sync_wrote then tells oy how much of
    // the room was filled.
    char* buffer = ogg_sync_buffer(state->oy, CHUNKSIZE);
    size_t bytes = state->read(buffer, 1, CHUNKSIZE, state->in);
    ogg_sync_wrote(state->oy, (long)bytes);
    if (bytes == 0) state->inputEnded = true;
    return bytes;
}

// With an element size of 1 the callback's result is a byte count, and any other count than the
// one asked for is a failure. A page without a body causes no second call.
bool writePage(vcedit_state* state, void* out, const ogg_page& page) {
    if (state->write(page.header, 1, (size_t)page.header_len, out) != (size_t)page.header_len) return false;
    if (page.body_len > 0 && state->write(page.body, 1, (size_t)page.body_len, out) != (size_t)page.body_len)
        return false;
    return true;
}

bool flushStream(vcedit_state* state, ogg_stream_state* stream, void* out) {
    ogg_page page;
    // Each flush yields one page, even a partly filled one, so it is repeated until nothing is
    // queued.
    while (ogg_stream_flush(stream, &page) != 0) {
        if (!writePage(state, out, page)) return false;
    }
    return true;
}

// The comment header packet in the Vorbis I layout.
std::vector<unsigned char> buildCommentPacket(const std::string& vendor, const vorbis_comment* vc) {
    // Lengths are 32-bit and nothing is zero-terminated, so comments may hold any byte. Vendor
    // "abc" with the single comment "A=b" gives 7 + 4 + 3 + 4 + 4 + 3 + 1 = 26 bytes.
    oggpack_buffer buffer;
    oggpack_writeinit(&buffer);
    oggpack_write(&buffer, 3, 8);
    for (const char* p = "vorbis"; *p != 0; ++p) oggpack_write(&buffer, (unsigned char)*p, 8);
    oggpack_write(&buffer, (unsigned long)vendor.size(), 32);
    for (unsigned char c : vendor) oggpack_write(&buffer, c, 8);
    int count = vc != nullptr ? vc->comments : 0;
    oggpack_write(&buffer, (unsigned long)count, 32);
    for (int i = 0; i < count; ++i) {
        int length = vc->comment_lengths[i];
        oggpack_write(&buffer, (unsigned long)length, 32);
        for (int j = 0; j < length; ++j) oggpack_write(&buffer, (unsigned char)vc->user_comments[i][j], 8);
    }
    // The framing bit, without which decoders reject the header. oggpack_bytes rounds up, so it
    // fills a last byte of its own.
    oggpack_write(&buffer, 1, 1);
    unsigned char* bytes = oggpack_get_buffer(&buffer);
    // The bytes belong to the bit packer and have to be copied before oggpack_writeclear frees
    // them.
    std::vector<unsigned char> packet(bytes, bytes + oggpack_bytes(&buffer));
    oggpack_writeclear(&buffer);
    return packet;
}

}  // namespace

vcedit_state* vcedit_new_state() { return new vcedit_state(); }

void vcedit_clear(vcedit_state* state) {
    if (state == nullptr) return;
    releaseStreams(state);
    delete state;
}

vorbis_comment* vcedit_comments(vcedit_state* state) { return state != nullptr ? state->vc : nullptr; }

const char* vcedit_error(vcedit_state* state) { return state != nullptr ? state->lasterror : nullptr; }

int vcedit_open(vcedit_state* state, FILE* in) { return vcedit_open_callbacks(state, in, fileRead, fileWrite); }

int vcedit_open_callbacks(vcedit_state* state, void* in, vcedit_read_func readFunction,
                          vcedit_write_func writeFunction) {
    if (state == nullptr) return -1;
    // Lets a state be opened again: whatever an earlier open left is dropped first.
    releaseStreams(state);
    state->in = in;
    state->read = readFunction;
    state->write = writeFunction;
    state->oy = new ogg_sync_state;
    ogg_sync_init(state->oy);

    size_t bytes = readChunk(state);
    ogg_page page;
    int result;
    // A negative result means that bytes were skipped in search of a page start, so the call is
    // repeated. Only one chunk has been read here, so the first page must lie complete within it.
    while ((result = ogg_sync_pageout(state->oy, &page)) < 0) {}
    if (result == 0) {
        state->lasterror = bytes < CHUNKSIZE ? "Input truncated or empty." : "Input is not an Ogg bitstream.";
        releaseStreams(state);
        return -1;
    }
    state->serial = ogg_page_serialno(&page);
    state->os = new ogg_stream_state;
    ogg_stream_init(state->os, (int)state->serial);
    state->vi = new vorbis_info;
    vorbis_info_init(state->vi);
    state->vc = new vorbis_comment;
    vorbis_comment_init(state->vc);

    ogg_packet packet;
    if (ogg_stream_pagein(state->os, &page) < 0) {
        state->lasterror = "Error reading first page of Ogg bitstream.";
        releaseStreams(state);
        return -1;
    }
    if (ogg_stream_packetout(state->os, &packet) != 1) {
        state->lasterror = "Error reading initial header packet.";
        releaseStreams(state);
        return -1;
    }
    if (vorbis_synthesis_headerin(state->vi, state->vc, &packet) < 0) {
        state->lasterror = "Ogg bitstream does not contain vorbis data.";
        releaseStreams(state);
        return -1;
    }
    // The packet points into memory of os that later pages reuse, hence the copy.
    state->identification.assign(packet.packet, packet.packet + packet.bytes);

    int headers = 0;
    // The outer loop supplies chunks, the middle one pages and the inner one packets; all three
    // stop as soon as the second packet is in. Further packets and pages stay queued in os and oy,
    // where vcedit_write picks them up.
    while (headers < 2) {
        while (headers < 2) {
            result = ogg_sync_pageout(state->oy, &page);
            if (result == 0) break;
            if (result < 0) continue;
            if (ogg_page_serialno(&page) != state->serial || ogg_stream_pagein(state->os, &page) < 0) {
                state->lasterror = "Corrupt secondary header.";
                releaseStreams(state);
                return -1;
            }
            while (headers < 2) {
                result = ogg_stream_packetout(state->os, &packet);
                if (result == 0) break;
                if (result < 0 || vorbis_synthesis_headerin(state->vi, state->vc, &packet) < 0) {
                    state->lasterror = "Corrupt secondary header.";
                    releaseStreams(state);
                    return -1;
                }
                // headers is still 1 while the setup packet is handled, since it counts the
                // packets finished after the identification header. The comment packet, at 0, is
                // not kept raw because it is rebuilt from vc.
                if (headers == 1) state->setup.assign(packet.packet, packet.packet + packet.bytes);
                ++headers;
            }
        }
        if (headers < 2 && readChunk(state) == 0) {
            state->lasterror = "EOF before end of vorbis headers.";
            releaseStreams(state);
            return -1;
        }
    }
    // The written vendor string comes from this copy, so clearing or refilling vc does not change
    // it.
    state->vendor = state->vc->vendor != nullptr ? state->vc->vendor : "";
    return 0;
}

int vcedit_write(vcedit_state* state, void* out) {
    if (state == nullptr || state->os == nullptr) return -1;
    ogg_stream_state streamOut;
    ogg_stream_init(&streamOut, (int)state->serial);
    bool ok = true;

    std::vector<unsigned char> comment = buildCommentPacket(state->vendor, state->vc);
    ogg_packet header;
    // Zeroing also sets granulepos and e_o_s to 0, which holds for all three header packets.
    memset(&header, 0, sizeof header);
    header.packet = state->identification.data();
    header.bytes = (long)state->identification.size();
    header.b_o_s = 1;
    header.packetno = 0;
    ogg_stream_packetin(&streamOut, &header);
    // Flushing here keeps the identification header alone on the first page, as the Ogg mapping of
    // Vorbis demands. The flush after the setup header likewise makes the audio start on a fresh
    // page.
    ok = flushStream(state, &streamOut, out);

    header.packet = comment.data();
    header.bytes = (long)comment.size();
    header.b_o_s = 0;
    header.packetno = 1;
    ogg_stream_packetin(&streamOut, &header);
    header.packet = state->setup.data();
    header.bytes = (long)state->setup.size();
    header.packetno = 2;
    ogg_stream_packetin(&streamOut, &header);
    ok = ok && flushStream(state, &streamOut, out);

    // The audio packets of the first stream.
    long previousBlock = 0;
    ogg_int64_t granule = 0;
    bool endOfStream = false;
    ogg_page page;
    ogg_packet packet;
    bool pendingForeignPage = false;
    while (ok && !endOfStream) {
        int result;
        while (ok && (result = ogg_stream_packetout(state->os, &packet)) != 0) {
            if (result < 0) {
                state->lasterror = ERR_CORRUPT;
                log(-1, ERR_CORRUPT);
                continue;
            }
            long block = vorbis_packet_blocksize(state->vi, &packet);
            if (block > 0) {
                // A packet completes a quarter of the previous block plus a quarter of its own:
                // 256 followed by 2048 gives 2304 / 4 = 576 samples. The first packet only primes
                // the overlap and adds nothing.
                if (previousBlock > 0) granule += (previousBlock + block) / 4;
                previousBlock = block;
            }
            // libogg reports a granule position only for the last packet completed on a page and
            // -1 for the others. The reported value replaces the running count, so an error in
            // counting cannot outlast the page.
            bool endsPage = packet.granulepos != -1;
            if (endsPage) {
                granule = packet.granulepos;
            } else {
                packet.granulepos = granule;
            }
            ogg_stream_packetin(&streamOut, &packet);
            // Pages end where they ended in the input, with the same granule.
            if (endsPage || packet.e_o_s) ok = flushStream(state, &streamOut, out);
            if (packet.e_o_s) {
                endOfStream = true;
                break;
            }
        }
        if (!ok || endOfStream) break;
        result = ogg_sync_pageout(state->oy, &page);
        if (result == 0) {
            // Input that stops without an end-of-stream packet is no error; what is queued gets
            // flushed after the loop.
            if (readChunk(state) == 0) break;
            continue;
        }
        if (result < 0) {
            state->lasterror = ERR_CORRUPT;
            log(-1, ERR_CORRUPT);
            continue;
        }
        // Another serial number means the next stream has begun. The page must not enter os, so it
        // is kept and written after the first stream's last page.
        if (ogg_page_serialno(&page) != state->serial) {
            pendingForeignPage = true;
            break;
        }
        ogg_stream_pagein(state->os, &page);
    }
    ok = ok && flushStream(state, &streamOut, out);
    // No return lies between the init and this line, so the output stream is freed after a failed
    // write too.
    ogg_stream_clear(&streamOut);

    // The rest of the input (further chained streams) unchanged.
    if (ok && pendingForeignPage) ok = writePage(state, out, page);
    while (ok) {
        int result = ogg_sync_pageout(state->oy, &page);
        if (result == 0) {
            if (readChunk(state) == 0) break;
            continue;
        }
        if (result < 0) {
            state->lasterror = ERR_CORRUPT;
            log(-1, ERR_CORRUPT);
            continue;
        }
        ok = writePage(state, out, page);
    }
    // Corrupt input alone sets lasterror but still returns 0, so success has to be judged by the
    // return value.
    if (!ok) {
        state->lasterror = ERR_WRITE;
        return -1;
    }
    return 0;
}

void vcedit_add_comment(vorbis_comment* vc, const char* bytes, int length) {
    if (vc == nullptr || length < 0) return;
    // Room for the new entry and the null entry that ends the list. The C allocator is required,
    // because vorbis_comment_clear later releases these arrays and strings with free.
    vc->user_comments = static_cast<char**>(realloc(vc->user_comments, (vc->comments + 2) * sizeof(char*)));
    vc->comment_lengths = static_cast<int*>(realloc(vc->comment_lengths, (vc->comments + 2) * sizeof(int)));
    char* copy = static_cast<char*>(malloc((size_t)length + 1));
    if (length > 0) memcpy(copy, bytes, (size_t)length);
    copy[length] = 0;
    vc->user_comments[vc->comments] = copy;
    vc->comment_lengths[vc->comments] = length;
    vc->comments++;
    vc->user_comments[vc->comments] = nullptr;
    vc->comment_lengths[vc->comments] = 0;
}

void vcedit_add_tag(vorbis_comment* vc, const char* key, const char* value, int length) {
    std::string comment(key);
    comment += '=';
    // A length of zero or less yields "KEY=" with an empty value.
    if (length > 0) comment.append(value, (size_t)length);
    vcedit_add_comment(vc, comment.data(), (int)comment.size());
}
