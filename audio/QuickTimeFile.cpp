/*
 * Decodes the first sound track of a local media file through FFmpeg into interleaved 16-bit
 * samples at the track's own rate and channel count. ReadFileInfo opens the file and must come
 * first; InitDecoder then builds the decoder and converter on demand, and decodeChunk delivers one
 * piece at a time. ReadOpen does all of this in one call and leaves the samples in memory or in
 * the caller's array, while FillBuf streams bytes after ReadFileInfo. Both ways share one set of
 * FFmpeg objects and end by releasing it, after which the rate, channels and length can still be
 * asked.
 */
#include "audio/QuickTimeFile.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
}

#include "audio/QuickTimeDecoder.h"
#include "audio/SignalObj.h"
#include "foundation/CocoaUtil.h"

namespace {

// Only these containers are probed, and only local files are read: a file
// named like a movie must not make the demuxer follow a playlist elsewhere.
const char* const ALLOWED_FORMATS = "mov,mp4,m4a,3gp,3g2,mj2,aac,mp3";

// These FFmpeg functions take the address of a pointer and set it to null. The deleter's own
// parameter serves for that, as the owning unique_ptr is done with its value.
struct FormatCloser {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecFreer {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct ResamplerFreer {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};

}  // namespace

// The FFmpeg objects of one open file, each with its owner.
struct QuickTimeFile::Codec {
    // Members are destroyed in reverse order, so the decoder and converter go before the container
    // they were set up from.
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> decoder;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler;
    // One packet and one frame are reused for the whole track; each must be unreferenced after use
    // so that its buffers are given back.
    std::unique_ptr<AVPacket, PacketFreer> packet;
    std::unique_ptr<AVFrame, FrameFreer> frame;
    int stream = -1;
    bool drained = false;  // the decoder was told that no packets follow
    // Frames the track still holds by its stated duration (-1: unknown).
    // The encoder's padding after the last frame is not part of the sound.
    int64_t framesLeft = -1;
};

QuickTimeFile::QuickTimeFile(int limit) : limitMillis(limit) {}

QuickTimeFile::~QuickTimeFile() { release(); }

// May be called repeatedly. It frees the FFmpeg objects but keeps the samples, length, rate and
// channels.
void QuickTimeFile::release() {
    codec.reset();
    decoderReady = false;
}

bool QuickTimeFile::ReadFileInfo(const char* path) {
    // Everything from an earlier file is dropped first, so one object can read several files in
    // turn.
    release();
    closed = false;
    length = 0;
    samples.clear();
    leftOver.clear();
    if (path == nullptr) return false;
    codec = std::make_unique<Codec>();

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", ALLOWED_FORMATS, 0);
    AVFormatContext* format = nullptr;
    // The prefix stops FFmpeg from taking a colon in a file name for a protocol: "a:b.mp4" would
    // otherwise be read as protocol "a".
    std::string url = std::string("file:") + path;
    int error = avformat_open_input(&format, url.c_str(), nullptr, &options);
    // Opening takes out the options it used and leaves the rest, so the dictionary is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (error < 0) {
        release();
        return false;
    }
    // Ownership passes here, before the next checks, so that release closes the file on each later
    // failure. When opening failed, FFmpeg had already freed the context.
    codec->format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0) {
        release();
        return false;
    }
    // The first sound track wins; decodeChunk discards the packets of the others.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            codec->stream = (int)i;
            break;
        }
    }
    if (codec->stream < 0) {  // no sound track
        release();
        return false;
    }
    const AVCodecParameters* parameters = format->streams[codec->stream]->codecpar;
    // Sizes, durations and the time limit are computed from these two values, so both must be
    // positive.
    if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0) {
        release();
        return false;
    }
    sampleRate = parameters->sample_rate;
    channels = parameters->ch_layout.nb_channels;
    stereo = channels == 2;
    const AVStream* track = format->streams[codec->stream];
    // Only an MP4/QuickTime track states its duration; other containers
    // merely estimate it.
    bool stated = strcmp(format->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") == 0;
    // Converts the duration from the track's time units to frames: 90000 units of 1/600 second are
    // 150 seconds, or 6615000 frames at 44100 Hz.
    if (stated && track->duration > 0 && track->duration != AV_NOPTS_VALUE)
        codec->framesLeft = av_rescale_q(track->duration, track->time_base, AVRational{1, sampleRate});
    return true;
}

// Repeated calls are cheap, because decoderReady is set only when every part exists. After a
// failure the parts built so far stay in codec until release or a new attempt replaces them.
bool QuickTimeFile::InitDecoder() {
    if (decoderReady) return true;
    if (codec == nullptr || codec->stream < 0) return false;
    const AVCodecParameters* parameters = codec->format->streams[codec->stream]->codecpar;
    const AVCodec* found = avcodec_find_decoder(parameters->codec_id);
    if (found == nullptr) return false;
    codec->decoder.reset(avcodec_alloc_context3(found));
    AVCodecContext* decoder = codec->decoder.get();
    if (decoder == nullptr || avcodec_parameters_to_context(decoder, parameters) < 0 ||
        avcodec_open2(decoder, found, nullptr) < 0)
        return false;
    // Buffer sizes and framesLeft rest on the container's figures, so a decoder that reports
    // another rate or channel count is refused.
    if (decoder->ch_layout.nb_channels != channels || decoder->sample_rate != sampleRate) return false;

    // Same channels and rate, 16-bit interleaved samples.
    SwrContext* resampler = nullptr;
    if (swr_alloc_set_opts2(&resampler, &decoder->ch_layout, AV_SAMPLE_FMT_S16, sampleRate, &decoder->ch_layout,
                            decoder->sample_fmt, sampleRate, 0, nullptr) < 0)
        return false;
    // Owned before swr_init, so a failed start still frees it.
    codec->resampler.reset(resampler);
    if (swr_init(resampler) < 0) return false;
    codec->packet.reset(av_packet_alloc());
    codec->frame.reset(av_frame_alloc());
    if (codec->packet == nullptr || codec->frame == nullptr) return false;
    decoderReady = true;
    return true;
}

// False means that nothing follows, not that out is empty: the last samples can arrive together
// with it. Callers must therefore use the chunk before they act on the result. After an error out
// is empty.
bool QuickTimeFile::decodeChunk(std::vector<short>& out) {
    out.clear();
    if (!decoderReady) return false;
    AVCodecContext* decoder = codec->decoder.get();
    AVFrame* frame = codec->frame.get();
    for (;;) {
        // Frames are fetched before packets are fed, because one packet can yield several frames
        // and a new one is due only on EAGAIN.
        int got = avcodec_receive_frame(decoder, frame);
        if (got == 0) {
            // This is an upper bound; the vector is cut to the count actually converted below.
            int room = swr_get_out_samples(codec->resampler.get(), frame->nb_samples);
            if (room < 0) return false;
            out.resize((size_t)room * channels);
            uint8_t* target = reinterpret_cast<uint8_t*>(out.data());
            int made = swr_convert(codec->resampler.get(), &target, room,
                                   const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame);
            if (made < 0) {
                out.clear();
                return false;
            }
            // With 300 frames left and 1024 converted, 300 are kept, framesLeft drops to 0 and the
            // call returns false with those 300 frames in out.
            if (codec->framesLeft >= 0 && made > codec->framesLeft) made = (int)codec->framesLeft;
            out.resize((size_t)made * channels);
            if (codec->framesLeft >= 0) {
                codec->framesLeft -= made;
                if (codec->framesLeft == 0) return false;  // the rest is padding
            }
            if (made > 0) return true;
            // The converter may hold back its input and give nothing yet, so the next frame is
            // tried.
            continue;
        }
        if (got == AVERROR_EOF) {
            // What the converter still holds is the last piece.
            int room = swr_get_out_samples(codec->resampler.get(), 0);
            if (room > 0) {
                out.resize((size_t)room * channels);
                uint8_t* target = reinterpret_cast<uint8_t*>(out.data());
                int made = swr_convert(codec->resampler.get(), &target, room, nullptr, 0);
                out.resize(made > 0 ? (size_t)made * channels : 0);
            }
            return false;
        }
        if (got != AVERROR(EAGAIN)) return false;  // a decoding error ends the track
        // After draining there is no more input to give, so asking again would loop forever.
        if (codec->drained) return false;

        // The decoder wants the next packet of the sound track.
        AVPacket* packet = codec->packet.get();
        int read;
        while ((read = av_read_frame(codec->format.get(), packet)) == 0 && packet->stream_index != codec->stream)
            av_packet_unref(packet);
        // A null packet tells the decoder to hand out its delayed frames and then report the end.
        // A read error is treated like the end of the file, so what was decoded before it is kept.
        int sent = read == 0 ? avcodec_send_packet(decoder, packet) : avcodec_send_packet(decoder, nullptr);
        if (read == 0) av_packet_unref(packet);
        if (read != 0) codec->drained = true;
        if (sent < 0 && sent != AVERROR_EOF) return false;
    }
}

// With a destination, capacity counts single samples over all channels, not frames; without one
// the samples vector grows instead. In both cases length is the number of samples stored.
bool QuickTimeFile::decodeAll(short* destination, long capacity) {
    if (!InitDecoder()) return false;
    // The limit in bytes over all channels, in 64 bits so that neither
    // large limits overflow nor small ones are cut to whole seconds.
    long long limitBytes = limitMillis > 0 ? (long long)limitMillis * channels * sampleRate * 2 / 1000 : -1;
    // Counted in bytes like the limit: 1500 ms of stereo at 44100 Hz give 1500 * 2 * 44100 * 2 /
    // 1000 = 264600 bytes.
    long long total = 0;
    std::vector<short> chunk;
    bool more = true;
    while (more) {
        more = decodeChunk(chunk);
        // The length is a 32-bit count, so a longer track fails as a whole instead of overflowing
        // it.
        if ((long long)length + (long long)chunk.size() > INT32_MAX) return false;
        if (destination != nullptr) {
            long room = capacity - length;
            long take = std::min<long>(room, (long)chunk.size());
            if (take > 0) memcpy(destination + length, chunk.data(), (size_t)take * sizeof(short));
            length += (int32_t)std::max<long>(take, 0);
            // A full destination ends decoding early and still counts as success.
            if (take < (long)chunk.size()) break;
        } else {
            samples.insert(samples.end(), chunk.begin(), chunk.end());
            length = (int32_t)samples.size();
        }
        total += (long long)chunk.size() * 2;
        // Tested after the chunk is stored, so the result can exceed the limit by part of a chunk.
        if (limitBytes >= 0 && total >= limitBytes) break;
    }
    return length > 0;
}

bool QuickTimeFile::ReadOpen(char* path) { return ReadOpen(static_cast<const char*>(path)); }

bool QuickTimeFile::ReadOpen(const char* path, short* destination, long capacity) {
    bool ok = ReadFileInfo(path) && decodeAll(destination, capacity);
    // The file is closed whatever the outcome; the decoded samples remain for ReadBuf.
    release();
    closed = true;
    if (!ok) {
        samples.clear();
        length = 0;
    }
    return ok;
}

// The destination must have room for all samples held. They are handed out once, since the memory
// is then given up; a null destination just discards them.
bool QuickTimeFile::ReadBuf(short* destination) {
    if (destination != nullptr && !samples.empty()) memcpy(destination, samples.data(), samples.size() * sizeof(short));
    samples.clear();
    samples.shrink_to_fit();
    return true;
}

void QuickTimeFile::Close() {
    closed = true;
    samples.clear();
    samples.shrink_to_fit();
    release();
}

// Bytes left from the previous call go out first, then new chunks are decoded. False reports a bad
// argument or the end of the track, and part or all of the destination may have been filled by
// then.
bool QuickTimeFile::FillBuf(char* destination, int bytes) {
    if (destination == nullptr || bytes < 0) return false;
    int delivered = std::min<int>(bytes, (int)leftOver.size());
    if (delivered > 0) memcpy(destination, leftOver.data(), (size_t)delivered);
    leftOver.erase(leftOver.begin(), leftOver.begin() + delivered);
    if (delivered == bytes) return true;
    if (closed || !InitDecoder()) {
        Close();
        return false;
    }
    std::vector<short> chunk;
    while (delivered < bytes) {
        bool more = decodeChunk(chunk);
        const char* data = reinterpret_cast<const char*>(chunk.data());
        int available = (int)(chunk.size() * sizeof(short));
        int take = std::min(available, bytes - delivered);
        if (take > 0) memcpy(destination + delivered, data, (size_t)take);
        delivered += take;
        if (available > take) {
            // The unused tail waits for the next call: a request for 1000 bytes from a chunk of
            // 4096 keeps 3096. It outlasts the release below, so it can be fetched even after the
            // track has ended.
            leftOver.assign(data + take, data + available);
        } else {
            leftOver.clear();
        }
        if (!more) {
            release();
            closed = true;
            return false;
        }
    }
    return true;
}

bool loadQuickTime(SongObj* song, const wchar_t* path, int maxMillis) {
    if (song == nullptr || path == nullptr) return false;
    QuickTimeFile file(maxMillis);
    std::string narrow = squash(path);
    // The signal holds one or two channels; more cannot be told apart there.
    if (!file.ReadFileInfo(narrow.c_str()) || file.GetChannels() > 2) return false;
    if (!file.ReadOpen(narrow.c_str())) return false;
    return fillSignal(file, song, maxMillis);
}

void initializeQuickTimeReader(Veltracore::VeltracoreMixer* mixer, std::wstring directory) {
    // Installed before the format is registered, so a mixer that knows the format can already load
    // through it.
    Veltracore::setQuickTimeLoader(loadQuickTime);
    Veltracore::initializeQuickTime(mixer, std::move(directory));
}

// Depends on how the linked FFmpeg was built: both the container reader and the AAC decoder must
// be included.
bool isQuickTimeInstalled() {
    return av_find_input_format("mov") != nullptr && avcodec_find_decoder(AV_CODEC_ID_AAC) != nullptr;
}

// FFmpeg keeps no process-wide state that would have to be given back.
void closeQuickTime() {}
