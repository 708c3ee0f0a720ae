/*
 * Writes a video as H.264 in MP4 from 4:2:0 pictures, optionally with the audio streams of another
 * file, each copied as it is or re-encoded to AAC. start() builds a State that opens the output as
 * a ".part" file, sets up the x264 encoder and then the audio tracks, and writes the header. Each
 * write() first reads the audio up to a little past the frame's time and then encodes the frame.
 * finish() flushes the video, writes the rest of the audio, writes the trailer and renames the
 * file to its final name. abort(), also run by the destructor, closes and deletes the unfinished
 * file, and after either of them write() and finish() are refused.
 */
#include "video/FrameEncoder.h"

#include "video/VideoProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

namespace pellora::video {

namespace {

// Turns an FFmpeg error code into its message; the buffer starts zero-filled, so the text is
// terminated even if nothing is written into it.
std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// One audio stream of the target: copied as it is, or decoded and encoded again as AAC.
struct AudioTrack {
    int input = 0; // the stream's index in the target
    AVStream* output = nullptr;
    AVCodecContext* decoder = nullptr; // re-encoding only, from here on
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* chunk = nullptr;
    std::int64_t firstSample = AV_NOPTS_VALUE; // the first sample's time, in 1/rate
    // Samples handed to the encoder so far; each chunk's pts is firstSample plus this count, so
    // the AAC timestamps stay gapless whatever the decoded frames carried.
    std::int64_t samplesEncoded = 0;

    // Copies are deleted because the destructor frees the raw FFmpeg pointers, and two copies
    // would free the same objects twice.
    AudioTrack() = default;
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;
    // On a copied track only input and output are set, so the re-encoding members freed here are
    // still null.
    ~AudioTrack() {
        av_frame_free(&chunk);
        av_frame_free(&decoded);
        av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
    }
};

} // namespace

// All FFmpeg objects of one encoding, owned by FrameEncoder through a unique_ptr, so moving the
// encoder moves only that pointer.
struct FrameEncoder::State {
    EncodeSettings settings;
    std::string partialPath;
    AVFormatContext* output = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AVFormatContext* input = nullptr; // where the audio comes from
    std::vector<std::unique_ptr<AudioTrack>> audio;
    AVPacket* packet = nullptr;
    AVPacket* audioPacket = nullptr;
    AVFrame* frame = nullptr;
    // Set by finish() or abort(); from then on write() and finish() return an error.
    bool done = false;
    bool started = false;
    // Starts true, so pumpAudio reads nothing when there is no audio source; openAudio clears it
    // once it has found a track.
    bool audioDone = true;
    double audioSeconds = 0; // how far the audio has been read
    std::int64_t firstPts = 0;
    std::int64_t lastPts = 0;
    std::int64_t offsetTicks = 0; // the first frame's place on the audio's timeline
    std::int64_t frameTicks = 1;  // how long the last frame is shown

    // The tracks hold stream pointers into the output context, so they are cleared before the
    // output is freed. The output's file is closed before its context is freed.
    ~State() {
        av_frame_free(&frame);
        av_packet_free(&audioPacket);
        av_packet_free(&packet);
        audio.clear();
        avformat_close_input(&input);
        avcodec_free_context(&video);
        // Null when creating the output context failed in open().
        if (output != nullptr) {
            avio_closep(&output->pb);
            avformat_free_context(output);
        }
    }

    // Builds the error text: the step, then FFmpeg's message for the code in brackets.
    std::unexpected<std::string> failure(const std::string& what, int code) const {
        return std::unexpected("Encoding failed: " + what + " (" + avError(code) + ")");
    }

    // Must run after openVideo and before the header is written, because streams can only be added
    // before the header. The audio streams therefore follow the video stream, in their order in
    // the source.
    std::expected<void, std::string> openAudio() {
        const auto& s = settings;
        // The same limits as every other open of a target: the local file, by the demuxer found.
        input = openLocalInput(s.audioFrom, s.audioDemuxer);
        if (input == nullptr) {
            return std::unexpected(std::string("Unsupported video"));
        }
        // Fills in the stream parameters (rate, channel layout) that copying or decoding needs.
        if (const int found = avformat_find_stream_info(input, nullptr); found < 0) {
            return failure("reading the sound", found);
        }
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            AVStream* in = input->streams[i];
            if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
                // Other streams are dropped at the demuxer, so av_read_frame returns audio packets
                // only.
                in->discard = AVDISCARD_ALL;
                continue;
            }
            auto track = std::make_unique<AudioTrack>();
            track->input = static_cast<int>(i);
            track->output = avformat_new_stream(output, nullptr);
            if (track->output == nullptr) {
                return failure("adding the sound", AVERROR(ENOMEM));
            }
            if (s.copyAudio) {
                if (const int copied =
                        avcodec_parameters_copy(track->output->codecpar, in->codecpar);
                    copied < 0) {
                    return failure("copying the sound", copied);
                }
                // A zero tag lets the MP4 muxer choose its own instead of keeping the source
                // container's.
                track->output->codecpar->codec_tag = 0;
                // Packets of copied tracks are rescaled from the input's base to this one; the
                // muxer may replace it when the header is written, and writeAudio reads it only
                // after that.
                track->output->time_base = in->time_base;
            } else if (auto reencoding = openReencoding(*track, in); !reencoding) {
                return reencoding;
            }
            audio.push_back(std::move(track));
        }
        audioDone = audio.empty();
        return {};
    }

    // Sets up decoder, resampler, sample fifo and AAC encoder for one track, then copies the
    // encoder's parameters to the output stream.
    std::expected<void, std::string> openReencoding(AudioTrack& track, const AVStream* in) {
        const AVCodec* decoding = avcodec_find_decoder(in->codecpar->codec_id);
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (decoding == nullptr || aac == nullptr) {
            return std::unexpected(std::string("Encoding failed: no decoder for the sound"));
        }
        track.decoder = avcodec_alloc_context3(decoding);
        if (track.decoder == nullptr ||
            avcodec_parameters_to_context(track.decoder, in->codecpar) < 0) {
            return failure("reading the sound", AVERROR(ENOMEM));
        }
        // Frames then carry timestamps in the input stream's base, which decodeAudio rescales
        // from.
        track.decoder->pkt_timebase = in->time_base;
        if (const int opened = avcodec_open2(track.decoder, decoding, nullptr); opened < 0) {
            return failure("decoding the sound", opened);
        }
        // An unordered layout becomes the default layout for its channel count (at least one), so
        // the encoder and the resampler get a layout they can map.
        if (track.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int channels = std::max(1, track.decoder->ch_layout.nb_channels);
            av_channel_layout_uninit(&track.decoder->ch_layout);
            av_channel_layout_default(&track.decoder->ch_layout, channels);
        }
        // The source's channels where AAC has a layout for them, else stereo.
        for (const bool keepLayout : {true, false}) {
            // Each pass starts from a fresh context, since a context that failed to open is not
            // reused; on the first pass this frees nothing.
            avcodec_free_context(&track.encoder);
            track.encoder = avcodec_alloc_context3(aac);
            if (track.encoder == nullptr) {
                return failure("encoding the sound", AVERROR(ENOMEM));
            }
            track.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
            track.encoder->sample_rate = track.decoder->sample_rate;
            // A fixed 160 kb/s per track, whatever the number of channels.
            track.encoder->bit_rate = 160'000;
            // One tick per sample, so pts counts samples: at 48000 Hz each 1024-sample frame moves
            // pts on by 1024.
            track.encoder->time_base = {1, track.decoder->sample_rate};
            if (keepLayout) {
                av_channel_layout_copy(&track.encoder->ch_layout, &track.decoder->ch_layout);
            } else {
                track.encoder->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
            }
            if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
                track.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            }
            const int opened = avcodec_open2(track.encoder, aac, nullptr);
            if (opened >= 0) {
                break;
            }
            // Only the stereo attempt's failure is reported; a failed source layout falls through
            // to stereo.
            if (!keepLayout) {
                return failure("encoding the sound", opened);
            }
        }
        // Same rate on both sides, so the resampler only changes the sample format and, on the
        // stereo fallback, downmixes the channels.
        if (const int set = swr_alloc_set_opts2(
                &track.resampler, &track.encoder->ch_layout, track.encoder->sample_fmt,
                track.encoder->sample_rate, &track.decoder->ch_layout,
                track.decoder->sample_fmt, track.decoder->sample_rate, 0, nullptr);
            set < 0 || swr_init(track.resampler) < 0) {
            // When the options were set but swr_init failed, EINVAL stands in for its code.
            return failure("converting the sound", set < 0 ? set : AVERROR(EINVAL));
        }
        // Allocated for one AAC frame; writing more into the fifo enlarges it.
        track.fifo = av_audio_fifo_alloc(track.encoder->sample_fmt,
                                         track.encoder->ch_layout.nb_channels,
                                         track.encoder->frame_size);
        track.decoded = av_frame_alloc();
        track.chunk = av_frame_alloc();
        if (track.fifo == nullptr || track.decoded == nullptr || track.chunk == nullptr) {
            return failure("encoding the sound", AVERROR(ENOMEM));
        }
        // Done after the encoder is opened, so its global header (extradata) reaches the stream.
        if (const int copied = avcodec_parameters_from_context(track.output->codecpar,
                                                               track.encoder);
            copied < 0) {
            return failure("encoding the sound", copied);
        }
        track.output->time_base = track.encoder->time_base;
        return {};
    }

    // Configures libx264 for the settings' size and clock, then adds the video stream and works
    // out the tick offset and frame length used by write().
    std::expected<void, std::string> openVideo() {
        const auto& s = settings;
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        if (x264 == nullptr) {
            return std::unexpected(std::string("Encoding failed: no H.264 encoder"));
        }
        video = avcodec_alloc_context3(x264);
        if (video == nullptr) {
            return failure("starting", AVERROR(ENOMEM));
        }
        video->width = s.width;
        video->height = s.height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        // Each frame at its own time, in the target's own clock.
        video->time_base = {s.timeBaseNum, s.timeBaseDen};
        // The rate as a fraction with terms up to 65536: 29.97 becomes 30000/1001.
        video->framerate = av_d2q(s.fps, 1 << 16);
        // Without B-frames the last frame keeps its length when the times are irregular.
        video->max_b_frames = 0;
        // x264's own threads, one per core; the frames wait in its lookahead, not in ours. Its own
        // choice (one and a half per core) holds a frame thread more, with its pictures (720p:
        // about 8 MiB), for no more speed while the swap's workers keep every core busy.
        video->thread_count = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
        // Already 4:2:0: the pictures go in untouched and keep the colours they came with.
        video->color_range = s.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        if (!s.matrix.empty()) {
            video->colorspace = static_cast<AVColorSpace>(av_color_space_from_name(s.matrix.c_str()));
        }
        if (!s.primaries.empty()) {
            video->color_primaries =
                static_cast<AVColorPrimaries>(av_color_primaries_from_name(s.primaries.c_str()));
        }
        if (!s.transfer.empty()) {
            video->color_trc = static_cast<AVColorTransferCharacteristic>(
                av_color_transfer_from_name(s.transfer.c_str()));
        }
        // The three colour fields have different enum types, so they are checked through int
        // pointers in one loop.
        for (int* tag : {reinterpret_cast<int*>(&video->colorspace),
                         reinterpret_cast<int*>(&video->color_primaries),
                         reinterpret_cast<int*>(&video->color_trc)}) {
            if (*tag < 0) {
                *tag = 2; // a name FFmpeg does not know: unspecified
            }
        }
        if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "veryfast", 0);
        // x264's lookahead runs in the call that hands it a frame instead of on a thread of its
        // own ahead of the encoder, with that thread's buffered frames (720p: 3 MiB, 1080p: 8).
        // The stream is the same byte for byte; the calling thread, otherwise waiting for the
        // next frame, does the lookahead's work.
        av_dict_set(&options, "x264-params", "sync-lookahead=0", 0);
        const int opened = avcodec_open2(video, x264, &options);
        av_dict_free(&options);
        if (opened < 0) {
            return failure("starting H.264", opened);
        }
        videoStream = avformat_new_stream(output, nullptr);
        if (videoStream == nullptr) {
            return failure("starting", AVERROR(ENOMEM));
        }
        if (const int copied = avcodec_parameters_from_context(videoStream->codecpar, video);
            copied < 0) {
            return failure("starting", copied);
        }
        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = video->framerate;
        // Where the video starts on the audio's timeline, in ticks: 2.5 s with a 1/90000 base is
        // 225000.
        offsetTicks = std::llround(s.videoStartSeconds * s.timeBaseDen / s.timeBaseNum);
        // One frame in ticks, at least one: a 1/90000 base at 30 fps gives 3000, and a 1/30 base
        // gives 1.
        frameTicks = std::max<std::int64_t>(
            1, std::llround(s.timeBaseDen / (s.fps * s.timeBaseNum)));
        return {};
    }

    // Sizes must be even because the 4:2:0 chroma planes are half the size in each direction. The
    // video is opened before the audio, so it becomes stream 0.
    std::expected<void, std::string> open() {
        const auto& s = settings;
        if (s.width <= 0 || s.height <= 0 || s.width % 2 != 0 || s.height % 2 != 0 ||
            s.timeBaseNum <= 0 || s.timeBaseDen <= 0 || !(s.fps > 0)) {
            return std::unexpected(std::string("Encoding failed: unusable settings"));
        }
        // "file:" keeps a name like "http:..." a plain local file; nothing else is opened.
        const std::string url = "file:" + partialPath;
        if (const int made = avformat_alloc_output_context2(&output, nullptr, "mp4", url.c_str());
            made < 0) {
            return failure("starting", made);
        }
        output->protocol_whitelist = av_strdup("file"); // the index is moved by reading back
        if (auto opened = openVideo(); !opened) {
            return opened;
        }
        if (!s.audioFrom.empty()) {
            if (auto opened = openAudio(); !opened) {
                return opened;
            }
        }
        packet = av_packet_alloc();
        audioPacket = av_packet_alloc();
        frame = av_frame_alloc();
        if (packet == nullptr || audioPacket == nullptr || frame == nullptr) {
            return failure("starting", AVERROR(ENOMEM));
        }
        // The file itself is opened with only the file protocol allowed.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int file = avio_open2(&output->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        av_dict_free(&options);
        if (file < 0) {
            // The FFmpeg code is dropped here; the message names the final path, not the ".part"
            // one.
            return std::unexpected("Cannot write " + s.outputPath);
        }
        // Phones and browsers want the index at the front.
        av_dict_set(&options, "movflags", "+faststart", 0);
        // Keeps the caller's clock as the track's timescale: a 1/90000 base gives timescale 90000.
        // Other bases are left to the muxer.
        if (s.timeBaseNum == 1 && s.timeBaseDen <= 1'000'000) {
            av_dict_set(&options, "video_track_timescale", std::to_string(s.timeBaseDen).c_str(),
                        0);
        }
        const int header = avformat_write_header(output, &options);
        av_dict_free(&options);
        if (header < 0) {
            return failure("writing the header", header);
        }
        return {};
    }

    // Moves every packet the encoder has ready into the file; EAGAIN (it wants more frames) and
    // EOF (it is flushed) both end normally.
    std::expected<void, std::string> drainVideo() {
        for (;;) {
            const int got = avcodec_receive_packet(video, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return {};
            }
            if (got < 0) {
                return failure("H.264", got);
            }
            // Every frame shows until the next one; the last for the average frame time.
            packet->duration = frameTicks;
            // The muxer may have changed the stream's base when it wrote the header, so each
            // packet is rescaled to it.
            av_packet_rescale_ts(packet, video->time_base, videoStream->time_base);
            packet->stream_index = videoStream->index;
            // The muxer takes over the packet's data and leaves it blank, so the same packet
            // serves the next round.
            if (const int written = av_interleaved_write_frame(output, packet); written < 0) {
                return failure("writing", written);
            }
        }
    }

    // Re-encoded packets are timed in the encoder's 1/rate base, copied ones in the source
    // stream's base.
    std::expected<void, std::string> writeAudio(AudioTrack& track, AVPacket* p) {
        av_packet_rescale_ts(p, track.encoder != nullptr ? track.encoder->time_base
                                                         : input->streams[track.input]->time_base,
                             track.output->time_base);
        p->stream_index = track.output->index;
        if (const int written = av_interleaved_write_frame(output, p); written < 0) {
            return failure("writing the sound", written);
        }
        return {};
    }

    // Encodes what the fifo holds in whole AAC frames, and the rest too at the end.
    std::expected<void, std::string> encodeAudio(AudioTrack& track, bool last) {
        const int size = track.encoder->frame_size;
        // With 2500 samples queued and 1024-sample frames, two frames go out; the remaining 452 go
        // out only when last is set.
        while (av_audio_fifo_size(track.fifo) >= size ||
               (last && av_audio_fifo_size(track.fifo) > 0)) {
            const int samples = std::min(size, av_audio_fifo_size(track.fifo));
            // A fresh buffer for each chunk, because the encoder may still hold a reference to the
            // previous one.
            av_frame_unref(track.chunk);
            track.chunk->nb_samples = samples;
            track.chunk->format = track.encoder->sample_fmt;
            track.chunk->sample_rate = track.encoder->sample_rate;
            av_channel_layout_copy(&track.chunk->ch_layout, &track.encoder->ch_layout);
            if (const int got = av_frame_get_buffer(track.chunk, 0); got < 0) {
                return failure("encoding the sound", got);
            }
            av_audio_fifo_read(track.fifo, reinterpret_cast<void**>(track.chunk->data), samples);
            track.chunk->pts = track.firstSample + track.samplesEncoded;
            track.samplesEncoded += samples;
            if (const int sent = avcodec_send_frame(track.encoder, track.chunk); sent < 0) {
                return failure("encoding the sound", sent);
            }
            if (auto drained = drainAudio(track); !drained) {
                return drained;
            }
        }
        if (last) {
            // An empty frame flushes the encoder, and the drain that follows runs to EOF.
            avcodec_send_frame(track.encoder, nullptr);
            return drainAudio(track);
        }
        return {};
    }

    std::expected<void, std::string> drainAudio(AudioTrack& track) {
        for (;;) {
            const int got = avcodec_receive_packet(track.encoder, audioPacket);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return {};
            }
            if (got < 0) {
                return failure("encoding the sound", got);
            }
            if (auto written = writeAudio(track, audioPacket); !written) {
                return written;
            }
        }
    }

    // Decoded samples into the fifo, as AAC's planar floats.
    std::expected<void, std::string> resample(AudioTrack& track, bool flush) {
        const AVFrame* in = flush ? nullptr : track.decoded;
        // An upper bound for this input plus what the resampler still buffers; when flushing, it
        // is only the buffered tail, and zero means there is nothing to do.
        const int room = swr_get_out_samples(track.resampler, in != nullptr ? in->nb_samples : 0);
        if (room <= 0) {
            return {};
        }
        // One pointer per channel plane; av_samples_alloc puts all planes in one block, so freeing
        // planes[0] frees them all.
        std::vector<std::uint8_t*> planes(static_cast<size_t>(track.encoder->ch_layout.nb_channels));
        if (av_samples_alloc(planes.data(), nullptr, track.encoder->ch_layout.nb_channels, room,
                             track.encoder->sample_fmt, 0) < 0) {
            return failure("converting the sound", AVERROR(ENOMEM));
        }
        const int converted =
            swr_convert(track.resampler, planes.data(), room,
                        in != nullptr ? const_cast<const std::uint8_t**>(in->extended_data)
                                      : nullptr,
                        in != nullptr ? in->nb_samples : 0);
        if (converted > 0) {
            av_audio_fifo_write(track.fifo, reinterpret_cast<void**>(planes.data()), converted);
        }
        av_freep(reinterpret_cast<void*>(&planes[0]));
        return converted < 0 ? failure("converting the sound", converted)
                             : std::expected<void, std::string>{};
    }

    // Feeds one packet (or null, to flush) to the decoder, moves every frame through the resampler
    // into the fifo, then encodes whatever whole frames are ready.
    std::expected<void, std::string> decodeAudio(AudioTrack& track, const AVPacket* p) {
        if (const int sent = avcodec_send_packet(track.decoder, p);
            sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF) {
            return failure("decoding the sound", sent);
        }
        for (;;) {
            const int got = avcodec_receive_frame(track.decoder, track.decoded);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                break;
            }
            if (got < 0) {
                return failure("decoding the sound", got);
            }
            // Only the first decoded frame's time is used, rescaled into 1/rate (0 when it has
            // none); after it, the samples are counted.
            if (track.firstSample == AV_NOPTS_VALUE) {
                const std::int64_t pts = track.decoded->best_effort_timestamp;
                track.firstSample =
                    pts == AV_NOPTS_VALUE
                        ? 0
                        : av_rescale_q(pts, input->streams[track.input]->time_base,
                                       track.encoder->time_base);
            }
            auto converted = resample(track, false);
            // Released only after resampling has read it, then refilled by the next receive.
            av_frame_unref(track.decoded);
            if (!converted) {
                return converted;
            }
        }
        // Once the decoder is flushed, the resampler's buffered tail also has to reach the fifo
        // before the final encode.
        if (p == nullptr) {
            if (auto flushed = resample(track, true); !flushed) {
                return flushed;
            }
        }
        return encodeAudio(track, p == nullptr);
    }

    // Reads the audio up to a little past `seconds` (the whole of it at the end), so that it goes
    // into the file beside the frames of its time rather than piling up.
    std::expected<void, std::string> pumpAudio(double seconds) {
        // The source's start time, in microseconds, is taken off every packet: a source starting
        // at 1.4 s then starts at 0.
        const std::int64_t start = input != nullptr && input->start_time != AV_NOPTS_VALUE
                                       ? input->start_time
                                       : 0;
        // Stops once a packet more than half a second past the frame has been read: for a frame at
        // 10 s, reading goes on until audioSeconds exceeds 10.5.
        while (!audioDone && audioSeconds <= seconds + 0.5) {
            const int read = av_read_frame(input, audioPacket);
            if (read == AVERROR_EOF) {
                audioDone = true;
                // Only re-encoded tracks hold decoded or buffered samples to flush; copied tracks
                // have nothing left.
                for (auto& track : audio) {
                    if (track->encoder != nullptr) {
                        if (auto flushed = decodeAudio(*track, nullptr); !flushed) {
                            return flushed;
                        }
                    }
                }
                break;
            }
            if (read < 0) {
                return failure("reading the sound", read);
            }
            // Packets of a stream with no track are released and skipped.
            AudioTrack* track = nullptr;
            for (auto& candidate : audio) {
                if (candidate->input == audioPacket->stream_index) {
                    track = candidate.get();
                }
            }
            if (track == nullptr) {
                av_packet_unref(audioPacket);
                continue;
            }
            // The target's timeline starts at zero in the result, as its frames do.
            const AVRational base = input->streams[track->input]->time_base;
            const std::int64_t shift = av_rescale_q(start, AV_TIME_BASE_Q, base);
            if (audioPacket->pts != AV_NOPTS_VALUE) {
                audioPacket->pts -= shift;
            }
            if (audioPacket->dts != AV_NOPTS_VALUE) {
                audioPacket->dts -= shift;
            }
            // Progress follows the decode time when there is one, otherwise the presentation time.
            const std::int64_t at =
                audioPacket->dts != AV_NOPTS_VALUE ? audioPacket->dts : audioPacket->pts;
            if (at != AV_NOPTS_VALUE) {
                audioSeconds = std::max(audioSeconds, at * av_q2d(base));
            }
            std::expected<void, std::string> done;
            // Decoded packets are released here; a copied packet is taken over by the muxer in
            // writeAudio.
            if (track->decoder != nullptr) {
                done = decodeAudio(*track, audioPacket);
                av_packet_unref(audioPacket);
            } else {
                done = writeAudio(*track, audioPacket);
            }
            if (!done) {
                return done;
            }
        }
        return {};
    }

    // The error-code overload, so a missing file does not throw.
    void removeFile() const {
        std::error_code ec;
        std::filesystem::remove(partialPath, ec);
    }
};

// Returns a ready encoder or the first error; on failure nothing is left on disk.
std::expected<FrameEncoder, std::string> FrameEncoder::start(const EncodeSettings& settings) {
    // x264 and the MP4 muxer report every file they make on stderr: the log keeps errors only.
    av_log_set_level(AV_LOG_ERROR);
    auto state = std::make_unique<State>();
    state->settings = settings;
    // The final name appears only through the rename in finish(), so an unfinished file never has
    // it.
    state->partialPath = settings.outputPath + ".part";
    if (auto opened = state->open(); !opened) {
        // The State is destroyed first, closing the file, before the partial file is removed.
        state.reset();
        std::error_code ec;
        std::filesystem::remove(settings.outputPath + ".part", ec);
        return std::unexpected(opened.error());
    }
    return FrameEncoder(std::move(state));
}

FrameEncoder::FrameEncoder(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

// A moved-from encoder has no state, and abort() returns at once for it, so its destructor does
// nothing.
FrameEncoder::FrameEncoder(FrameEncoder&&) noexcept = default;

// An encoder dropped before finish() deletes its partial file; after finish() done is set, so
// nothing happens.
FrameEncoder::~FrameEncoder() {
    abort();
}

// The frame holds the I420 planes stacked in one single-channel Mat, Y then U then V, so 1280x720
// arrives as 1280 columns by 1080 rows. pts must rise strictly from frame to frame.
std::expected<void, std::string> FrameEncoder::write(const cv::Mat& frame, std::int64_t pts) {
    State& s = *state_;
    const int width = s.settings.width;
    const int height = s.settings.height;
    if (s.done) {
        return std::unexpected(std::string("Encoding failed: the file is closed"));
    }
    if (frame.type() != CV_8UC1 || frame.cols != width || frame.rows != height * 3 / 2) {
        return std::unexpected(std::string("A frame changed its size in the middle of the video"));
    }
    if (s.started && pts <= s.lastPts) {
        return std::unexpected(std::string("Frame times out of order"));
    }
    if (!s.started) {
        s.started = true;
        s.firstPts = pts;
    }
    s.lastPts = pts;
    // The first frame lands at offsetTicks: with firstPts 9000, pts 12000 and offset 0, the frame
    // is at 3000.
    const std::int64_t at = pts - s.firstPts + s.offsetTicks;
    if (auto pumped = s.pumpAudio(static_cast<double>(at) * s.settings.timeBaseNum /
                                  s.settings.timeBaseDen);
        !pumped) {
        return pumped;
    }

    // The encoder takes a reference to the frame's pixels instead of copying them.
    const cv::Mat packed = frame.isContinuous() ? frame : frame.clone();
    AVFrame* f = s.frame;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    // A heap Mat shares the pixels and keeps them alive; the buffer's free callback deletes it
    // once the encoder drops its last reference.
    auto* kept = new cv::Mat(packed);
    f->buf[0] = av_buffer_create(
        packed.data, packed.total(),
        [](void* opaque, std::uint8_t*) { delete static_cast<cv::Mat*>(opaque); }, kept,
        AV_BUFFER_FLAG_READONLY);
    if (f->buf[0] == nullptr) {
        delete kept;
        return s.failure("H.264", AVERROR(ENOMEM));
    }
    // The chroma planes follow the luma at w·h and w·h·5/4: for 1280x720, U starts at 921600 and V
    // at 1152000, each with rows of 640.
    const size_t lumaSize = static_cast<size_t>(width) * height;
    f->data[0] = packed.data;
    f->data[1] = packed.data + lumaSize;
    f->data[2] = packed.data + lumaSize + lumaSize / 4;
    f->linesize[0] = width;
    f->linesize[1] = width / 2;
    f->linesize[2] = width / 2;
    f->pts = at;
    // The frame carries the same colour tags as the encoder, so the two agree.
    f->color_range = s.video->color_range;
    f->colorspace = s.video->colorspace;
    f->color_primaries = s.video->color_primaries;
    f->color_trc = s.video->color_trc;
    const int sent = avcodec_send_frame(s.video, f);
    // Drops only this reference; if the encoder still needs the pixels, it holds its own.
    av_frame_unref(f);
    if (sent < 0) {
        return s.failure("H.264", sent);
    }
    return s.drainVideo();
}

// Flushes the video, writes the rest of the audio, writes the trailer (where faststart reads the
// file back to move the index), closes the file and renames it. Any failure before the rename goes
// through abort(), which deletes the partial file.
std::expected<void, std::string> FrameEncoder::finish() {
    State& s = *state_;
    if (s.done) {
        return std::unexpected(std::string("Encoding failed: the file is closed"));
    }
    const auto fail = [&](const std::string& error) {
        abort();
        return std::unexpected(error);
    };
    if (const int flushed = avcodec_send_frame(s.video, nullptr); flushed < 0) {
        return fail(s.failure("H.264", flushed).error());
    }
    if (auto drained = s.drainVideo(); !drained) {
        return fail(drained.error());
    }
    if (auto pumped = s.pumpAudio(INFINITY); !pumped) {
        return fail(pumped.error());
    }
    if (const int trailer = av_write_trailer(s.output); trailer < 0) {
        return fail(s.failure("finishing the file", trailer).error());
    }
    if (const int closed = avio_closep(&s.output->pb); closed < 0) {
        return fail("Cannot write " + s.settings.outputPath);
    }
    // Set before the rename, so neither the destructor nor a later abort() touches the finished
    // file; a failed rename removes the partial file here instead.
    s.done = true;
    std::error_code ec;
    std::filesystem::rename(s.partialPath, s.settings.outputPath, ec);
    if (ec) {
        s.removeFile();
        return std::unexpected("Cannot write " + s.settings.outputPath);
    }
    return {};
}

// Runs once: it closes the file but leaves the FFmpeg contexts to State's destructor, then deletes
// the ".part" file.
void FrameEncoder::abort() {
    if (!state_ || state_->done) {
        return;
    }
    state_->done = true;
    if (state_->output != nullptr) {
        avio_closep(&state_->output->pb);
    }
    state_->removeFile();
}

} // namespace pellora::video
