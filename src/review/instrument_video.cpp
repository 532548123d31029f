#include "review/instrument_video.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "cairo/cairo_surface.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/drawing_surface.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "recorder/flight_replay.h"
#include "review/stream_clock.h"

namespace talvorn {

namespace {

constexpr Handle videoWindow = 1;
constexpr int videoRate = 10;  // the instrument's 100 ms tick

bool endsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// One encoder writing one file; everything is released with it.
class VideoEncoder {
public:
    ~VideoEncoder() {
        sws_freeContext(scaler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        if (format_ != nullptr) {
            if (opened_) {
                avio_closep(&format_->pb);
            }
            avformat_free_context(format_);
        }
    }

    bool open(const std::string& path, int width, int height, std::string& problem) {
        const bool png = endsWith(path, ".png") || endsWith(path, ".apng");
        int result = avformat_alloc_output_context2(&format_, nullptr, png ? "apng" : nullptr, path.c_str());
        if (result < 0 || format_ == nullptr) {
            problem = "cannot make the video '" + path + "': no container for that name";
            return false;
        }
        const AVCodec* codec = png ? avcodec_find_encoder(AV_CODEC_ID_APNG) : avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr) {
            codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        }
        stream_ = avformat_new_stream(format_, nullptr);
        codec_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (codec == nullptr || stream_ == nullptr || codec_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
            problem = "cannot make the video '" + path + "': no encoder";
            return false;
        }
        codec_->width = width;
        codec_->height = height;
        codec_->time_base = AVRational{1, videoRate};
        codec_->framerate = AVRational{videoRate, 1};
        codec_->pix_fmt = png ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV420P;
        codec_->gop_size = videoRate * 2;
        codec_->max_b_frames = 0;  // every picture decodes in order, none hidden by an edit list
        if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (std::string(codec->name) == "libx264") {
            av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
        }
        if ((result = avcodec_open2(codec_, codec, nullptr)) < 0 ||
            (result = avcodec_parameters_from_context(stream_->codecpar, codec_)) < 0) {
            problem = "cannot make the video '" + path + "': " + ffmpegError(result);
            return false;
        }
        stream_->time_base = codec_->time_base;
        if ((result = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
            problem = "cannot write the video '" + path + "': " + ffmpegError(result);
            return false;
        }
        opened_ = true;
        if ((result = avformat_write_header(format_, nullptr)) < 0) {
            problem = "cannot write the video '" + path + "': " + ffmpegError(result);
            return false;
        }
        frame_->format = codec_->pix_fmt;
        frame_->width = width;
        frame_->height = height;
        scaler_ = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, codec_->pix_fmt, SWS_POINT, nullptr,
                                 nullptr, nullptr);
        if (av_frame_get_buffer(frame_, 0) < 0 || scaler_ == nullptr) {
            problem = "cannot make the video '" + path + "': out of memory";
            return false;
        }
        path_ = path;
        return true;
    }

    // 0x00RRGGBB pixels, `stride` pixels a row.
    bool add(const std::uint32_t* pixels, int stride, std::string& problem) {
        if (av_frame_make_writable(frame_) < 0) {
            problem = "cannot encode the video '" + path_ + "'";
            return false;
        }
        const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(pixels)};
        const int sourceStride[1] = {stride * 4};
        sws_scale(scaler_, source, sourceStride, 0, codec_->height, frame_->data, frame_->linesize);
        frame_->pts = next_++;
        return send(frame_, problem);
    }

    bool finish(std::string& problem) {
        if (!send(nullptr, problem)) {
            return false;
        }
        const int result = av_write_trailer(format_);
        if (result < 0) {
            problem = "cannot write the video '" + path_ + "': " + ffmpegError(result);
            return false;
        }
        return true;
    }

private:
    bool send(AVFrame* frame, std::string& problem) {
        int result = avcodec_send_frame(codec_, frame);
        while (result >= 0) {
            result = avcodec_receive_packet(codec_, packet_);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return true;
            }
            if (result < 0) {
                break;
            }
            // Each picture lasts one tick; without it the container's last picture lasts nothing.
            packet_->duration = 1;
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            result = av_interleaved_write_frame(format_, packet_);
        }
        problem = "cannot write the video '" + path_ + "': " + ffmpegError(result);
        return false;
    }

    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    bool opened_ = false;
    std::int64_t next_ = 0;
    std::string path_;
};

// Draws a picture at every tick the replay passes. The frame procedure writes
// the heading reference and may write the watchdog for the reader; in flight
// the reader met those writes where the sidecar says, and the replay applies
// them there, so both are put back after each picture.
class VideoTicker final : public ReplayObserver {
public:
    VideoTicker(VideoEncoder& encoder, CairoSurface& surface, DisplayPlatform& platform, const StreamClock& clock,
                std::uint64_t total, const std::function<void(double)>& progress)
        : encoder_(encoder), surface_(surface), platform_(platform), clock_(clock), total_(total),
          progress_(progress) {}

    void onFrame(FlightData& data, std::uint64_t endPos) override {
        if (!ok) {
            return;
        }
        const double t = clock_.secondsAt(endPos);
        while (static_cast<double>(frames) / videoRate <= t && ok) {
            if (load(data.shell.LinkWatchdog) != 0) {
                const double track = load(data.display.gpsTrackRad);
                const std::int32_t watchdog = load(data.shell.LinkWatchdog);
                talvorn::drawFrame(data, platform_, videoWindow);
                store(data.display.gpsTrackRad, track);
                store(data.shell.LinkWatchdog, watchdog);
            }
            const PixelView view = surface_.windowPixels(videoWindow);
            ok = encoder_.add(view.pixels, view.stride, problem);
            ++frames;
        }
        if (progress_ && endPos >= nextProgress_) {
            nextProgress_ = endPos + total_ / 100 + 1;
            progress_(static_cast<double>(endPos) / static_cast<double>(total_ == 0 ? 1 : total_));
        }
    }

    bool ok = true;
    std::string problem;
    std::int64_t frames = 0;

private:
    VideoEncoder& encoder_;
    CairoSurface& surface_;
    DisplayPlatform& platform_;
    const StreamClock& clock_;
    std::uint64_t total_;
    const std::function<void(double)>& progress_;
    std::uint64_t nextProgress_ = 0;
};

}  // namespace

bool writeInstrumentVideo(const FlightReview& review, const std::string& path, std::int64_t& frames,
                          std::string& problem, const std::function<void(double)>& progress) {
    frames = 0;
    av_log_set_level(AV_LOG_ERROR);
    VideoEncoder encoder;
    if (!encoder.open(path, backBufferWidth, backBufferHeight, problem)) {
        return false;
    }
    CairoSurface surface;
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};
    auto data = std::make_unique<FlightData>();
    surface.attachWindow(videoWindow, backBufferWidth, backBufferHeight);
    createDrawingObjects(*data, surface, videoWindow);

    const FlightLog* log = review.sidecarFound ? &review.log : nullptr;
    const StreamClock clock(log);
    VideoTicker ticker(encoder, surface, platform, clock, review.bytes.size(), progress);
    std::unique_ptr<AidedEstimator> aided;
    if (log != nullptr && flightEstimator(*log) == EstimatorKind::Aided) {
        aided = std::make_unique<AidedEstimator>();
    }
    replayFlight(*data, review.bytes, log, ticker, aided.get());
    frames = ticker.frames;
    if (!ticker.ok) {
        problem = ticker.problem;
        return false;
    }
    return encoder.finish(problem);
}

}  // namespace talvorn
