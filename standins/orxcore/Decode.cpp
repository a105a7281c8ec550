/*
 * Turns the best audio stream of a file into mono float samples at kAnalysisRate. Packets read
 * from the container go to the decoder, each frame it yields goes through the resampler, and
 * convert() appends the result to the output. At the end the decoder is emptied first and the
 * resampler second, since the decoder's last frames still have to pass through the resampler.
 */
#include "standins/orxcore/Decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace orxcore {

namespace {

// FFmpeg's freeing functions take the address of a pointer so they can null it. These deleters
// hand over their own parameter, which lets unique_ptr release everything on each early return.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ResamplerFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Converts one decoded frame (null: flushes the resampler) and appends it.
bool convert(SwrContext* resampler, const AVFrame* frame, std::vector<float>& out) {
    const int inCount = frame != nullptr ? frame->nb_samples : 0;
    // This is an upper bound that includes samples the resampler still holds. The vector grows by
    // it and is then cut to what was made: with room 1200 and 1115 made, it ends 1115 longer.
    const int room = swr_get_out_samples(resampler, inCount);
    if (room < 0) return false;
    if (room == 0) return true;
    const size_t start = out.size();
    out.resize(start + room);
    uint8_t* target = reinterpret_cast<uint8_t*>(out.data() + start);
    const int made =
        swr_convert(resampler, &target, room,
                    frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inCount);
    if (made < 0) {
        out.resize(start);
        return false;
    }
    out.resize(start + made);
    return true;
}

}  // namespace

bool decodeAudio(const std::string& path, DecodedAudio& out) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
    // A failed open has already freed the context, so ownership starts only here.
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || codec == nullptr) return false;
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder) return false;
    if (avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0) return false;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return false;
    // The resampler needs a usable input layout; without a channel count, one channel is assumed.
    if (decoder->ch_layout.nb_channels <= 0) av_channel_layout_default(&decoder->ch_layout, 1);

    SwrContext* rawResampler = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&rawResampler, &mono, AV_SAMPLE_FMT_FLT, kAnalysisRate, &decoder->ch_layout,
                            decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0)
        return false;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler(rawResampler);
    if (swr_init(resampler.get()) < 0) return false;
    out.sourceRate = decoder->sample_rate;
    // Results are appended, so samples from an earlier call must go first.
    out.samples.clear();

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) return false;
    auto drain = [&]() {
        // One packet can yield several frames or none. The loop ends when the decoder wants more
        // input, and only a failed conversion makes drain() false.
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            if (!convert(resampler.get(), frame.get(), out.samples)) return false;
            av_frame_unref(frame.get());
        }
        return true;
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            // A damaged packet is skipped, as players do.
            if (avcodec_send_packet(decoder.get(), packet.get()) == 0 && !drain()) return false;
        }
        // Packets of other streams are released too, before the next read reuses the packet.
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that no more input follows, so it gives up the frames it
    // held back.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain()) return false;
    if (!convert(resampler.get(), nullptr, out.samples)) return false;
    return out.sourceRate > 0;
}

}  // namespace orxcore
