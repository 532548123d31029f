/*
 * Renders a recorded flight as video by running the shell and the emulated desktop against a
 * replay, on simulated time. The replay thread fills the FlightData, while the calling thread runs
 * the shell, draws and encodes. VideoHost moves time on in runTo: it first encodes the pictures
 * due with the screen last shown, then has ReplayPacer let the replay catch up. When the replay
 * ends or encoding fails, the host sends the shell a close event. After the shell returns, the
 * replay is cancelled and joined, and only then is the encoder flushed.
 */
#include "review/instrument_video.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "cairo/cairo_surface.h"
#include "desktop/emulated_desktop.h"
#include "desktop_cairo/cairo_client_images.h"
#include "desktop_cairo/cairo_desktop_painter.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/drawing_surface.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "recorder/flight_replay.h"
#include "review/stream_clock.h"
#include "shell/resources.h"
#include "shell/shell.h"
#include "shell/start_up.h"

namespace talvorn {

namespace {

constexpr int videoRate = 10;  // the instrument's 100 ms tick

bool endsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    // The length is compared first because the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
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
    // Also runs after an open that failed halfway: the free calls accept null pointers. Freeing
    // the format context does not close its file, so that is done first, and only if avio_open
    // succeeded.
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
        // The container is named for PNG because FFmpeg would take a .png name for a series of
        // still images. For other names it chooses by the extension.
        int result = avformat_alloc_output_context2(&format_, nullptr, png ? "apng" : nullptr, path.c_str());
        if (result < 0 || format_ == nullptr) {
            problem = "cannot make the video '" + path + "': no container for that name";
            return false;
        }
        const AVCodec* codec =
            png ? avcodec_find_encoder(AV_CODEC_ID_APNG) : avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr) {
            codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        }
        stream_ = avformat_new_stream(format_, nullptr);
        codec_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        // The allocations are checked together, and whatever was made before a failure is released
        // by the destructor.
        if (codec == nullptr || stream_ == nullptr || codec_ == nullptr || frame_ == nullptr ||
            packet_ == nullptr) {
            problem = "cannot make the video '" + path + "': no encoder";
            return false;
        }
        codec_->width = width;
        codec_->height = height;
        // One unit of codec time is one picture, so picture 25 stands at 2.5 s.
        codec_->time_base = AVRational{1, videoRate};
        codec_->framerate = AVRational{videoRate, 1};
        // RGB keeps the screen's colours exact in PNG, while 4:2:0 is the video layout that
        // players handle most widely.
        codec_->pix_fmt = png ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV420P;
        // A key frame at least every 20 pictures keeps seek points no more than two seconds apart.
        codec_->gop_size = videoRate * 2;
        codec_->max_b_frames = 0;  // every picture decodes in order, none hidden by an edit list
        // Containers such as MP4 keep the codec's headers once, outside the packets. The flag has
        // to be set before the codec is opened, as that is when the headers are made.
        if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (std::string(codec->name) == "libx264") {
            av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
        }
        // The parameters are copied after opening because only then do they include the codec's
        // headers.
        if ((result = avcodec_open2(codec_, codec, nullptr)) < 0 ||
            (result = avcodec_parameters_from_context(stream_->codecpar, codec_)) < 0) {
            problem = "cannot make the video '" + path + "': " + ffmpegError(result);
            return false;
        }
        // This is only a wish: avformat_write_header may choose another time base for the stream,
        // which is why send rescales each packet.
        stream_->time_base = codec_->time_base;
        if ((result = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
            problem = "cannot write the video '" + path + "': " + ffmpegError(result);
            return false;
        }
        // Set before the header is written, so that a failure there still closes the file.
        opened_ = true;
        if ((result = avformat_write_header(format_, nullptr)) < 0) {
            problem = "cannot write the video '" + path + "': " + ffmpegError(result);
            return false;
        }
        frame_->format = codec_->pix_fmt;
        frame_->width = width;
        frame_->height = height;
        // Both sizes are the same, so this only converts colours and needs no smoothing filter. A
        // 0x00RRGGBB word lies in little-endian memory as blue, green, red, zero, which is BGR0.
        scaler_ = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, codec_->pix_fmt, SWS_POINT,
                                 nullptr, nullptr, nullptr);
        // The buffer is sized from the frame's format, width and height, so these must be set
        // before this call.
        if (av_frame_get_buffer(frame_, 0) < 0 || scaler_ == nullptr) {
            problem = "cannot make the video '" + path + "': out of memory";
            return false;
        }
        path_ = path;
        return true;
    }

    // 0x00RRGGBB pixels, `stride` pixels a row.
    bool add(const std::uint32_t* pixels, int stride, std::string& problem) {
        // The encoder may still hold a reference to the buffer of the last picture. This gives the
        // frame a buffer of its own when needed; without it the conversion below could alter a
        // picture not yet encoded.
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

    // Call once, after the last add. The null frame tells the encoder that no more pictures
    // follow, so it gives up the packets it still holds, and these must be written before the
    // trailer.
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
    // Gives the encoder one frame, or null to drain it, then writes every packet that is ready.
    // EAGAIN means it wants more input and EOF that it is empty, and both are success. Any other
    // error from sending, receiving or writing ends the loop and is reported below it.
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
            // Converts the timestamps and the duration set just above, so that duration must still
            // be in codec units here. If the container chose 1/10240 s, picture 3 becomes 3072 and
            // its duration 1024.
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            // This call takes over the packet's data and leaves packet_ blank, ready for the next
            // receive.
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

// The replay on its own thread, held in step with the shell's clock: it
// never processes a byte the flight's clock puts after the time the shell has
// reached, so the shell sees the reader's values as the pilot's instrument
// did then. Only one side runs at a time; the mutex hands the store over.
class ReplayPacer final : public ReplayObserver {
  public:
    // The clock, the connect list and the callback are held by reference and must outlive the
    // pacer. The connect positions must ascend, since nextConnect_ only moves forward.
    ReplayPacer(const StreamClock& clock, const std::vector<std::uint64_t>& connects, std::uint64_t total,
                const std::function<void(double)>& progress)
        : clock_(clock), connects_(connects), total_(total), progress_(progress) {}

    // Replay thread.
    void onFrame(FlightData&, std::uint64_t endPos) override {
        if (progress_ && endPos >= nextProgress_) {
            nextProgress_ = endPos + total_ / 100 + 1;
            progress_(static_cast<double>(endPos) / static_cast<double>(total_ == 0 ? 1 : total_));
        }
        // A new connection's start (its store reset) waits for its own time
        // even when a cut frame's bytes lie before it.
        double need = clock_.secondsAt(endPos + 1);
        // Connections at or before this frame's end have been passed and no longer hold the replay
        // back.
        while (nextConnect_ < connects_.size() && connects_[nextConnect_] <= endPos) {
            ++nextConnect_;
        }
        // The window reaches two frame lengths past the next byte. After a frame ending at 1000, a
        // connection at 1040 is within the limit of 1053 and is waited for, while one at 1060 is
        // left to a later frame.
        if (nextConnect_ < connects_.size() && connects_[nextConnect_] <= endPos + 1 + 2 * 26) {
            need = std::max(need, clock_.secondsAt(connects_[nextConnect_]));
        }
        std::unique_lock lock(mutex_);
        // The need is published under the lock before waiting, so advanceTo can tell that the
        // replay has gone as far as it may. The loop tests again after each wake, because the new
        // target may still be too early. After a cancel nothing waits any more and the replay runs
        // through to its end.
        while (!cancelled_ && need > targetS_) {
            parkedNeedS_ = need;
            parked_ = true;
            wake_.notify_all();
            wake_.wait(lock);
        }
        parked_ = false;
    }
    // Called on the replay thread once replayFlight has returned. It frees a shell thread waiting
    // in advanceTo, which no further frame would wake.
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        wake_.notify_all();
    }

    // Shell thread: lets the replay run up to `seconds`; false once it has ended.
    bool advanceTo(double seconds) {
        std::unique_lock lock(mutex_);
        // The target never moves back, so an earlier time asked for later changes nothing.
        targetS_ = std::max(targetS_, seconds);
        wake_.notify_all();
        // parked_ can still be true from before the target rose, while the replay thread has yet
        // to wake. Comparing its need with the new target tells the two apart: parked for 2.35 s,
        // the replay counts as caught up at a target of 2.3 but not at 2.4.
        wake_.wait(lock, [this] { return finished_ || (parked_ && parkedNeedS_ > targetS_); });
        return !finished_;
    }
    // Lets the replay run on without the shell, so that joining its thread cannot hang on a parked
    // frame.
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        wake_.notify_all();
    }

  private:
    const StreamClock& clock_;
    const std::vector<std::uint64_t>& connects_;
    std::uint64_t total_;
    const std::function<void(double)>& progress_;
    std::uint64_t nextProgress_ = 0;
    std::size_t nextConnect_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    double targetS_ = 0.0;
    double parkedNeedS_ = 0.0;
    bool parked_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
};

// The desktop's host on the flight's clock: each wait lets the replay run to
// its end, each 100 ms of it becomes a picture of the screen last shown, a
// realign is the Align button pressed where the flight's data stopped for
// it, and a report's box stays up until the next connection's bytes came.
class VideoHost final : public DesktopHost {
  public:
    // Both lists must be in time order: realigns are taken one after another, and messageBox takes
    // the first connection later than now.
    VideoHost(VideoEncoder& encoder, ReplayPacer& pacer, DesktopPainter& painter,
              std::vector<double> realignsS, std::vector<double> connectsS)
        : encoder_(encoder),
          pacer_(pacer),
          painter_(painter),
          realignsS_(std::move(realignsS)),
          connectsS_(std::move(connectsS)),
          screen_(deviceScreenWidth * deviceScreenHeight, 0xFFFFFFu),
          boxed_(screen_.size()) {}

    // The desktop needs the host to be built, so the host learns of the desktop only afterwards.
    // Call this before the shell runs.
    void attach(EmulatedDesktop& desktop) { desktop_ = &desktop; }

    std::int64_t nowMs() override { return nowMs_; }

    // Returns true with an event, or false when the time asked for was reached without one. The
    // replay's end gives a single Close. A negative untilMs waits one tick, and a time already
    // past is raised to now, so the clock never runs back.
    bool waitForEvent(std::int64_t untilMs, HostEvent& event) override {
        if (ended_) {
            event.kind = HostEventKind::Close;
            return closeOnce(event);
        }
        const std::int64_t target = untilMs >= 0 ? std::max(untilMs, nowMs_) : nowMs_ + tickMs;
        runTo(target, screen_);
        if (ended_) {
            event.kind = HostEventKind::Close;
            return closeOnce(event);
        }
        const double targetS = static_cast<double>(target) / 1000.0;
        // At most one realign is given per call, and a second one already due comes with the next
        // wait. The click lands in the middle of menu button 0: edges at 10 and 50 give x = 30.
        if (nextRealign_ < realignsS_.size() && realignsS_[nextRealign_] <= targetS) {
            ++nextRealign_;
            const ScreenRect align = desktop_ != nullptr ? desktop_->menuButtonRect(0) : ScreenRect{};
            event.kind = HostEventKind::Click;
            event.x = (align.left + align.right) / 2;
            event.y = (align.top + align.bottom) / 2;
            return true;
        }
        return false;
    }

    void messageBox(const char* text, const char* caption) override {
        paintBox(text, caption);
        // Up until the next connection: the pilot's OK restarted the link.
        const double nowS = static_cast<double>(nowMs_) / 1000.0;
        // A negative closeS means that no later connection exists, and the box then stays until
        // the replay ends.
        double closeS = -1.0;
        for (const double t : connectsS_) {
            if (t > nowS) {
                closeS = t;
                break;
            }
        }
        // Time moves in whole ticks, so the box closes at the first tick not before the
        // connection. Shown at 12.0 s with connections at 5 and 14.25 s, it stays until 14.3 s.
        while (!ended_ && (closeS < 0.0 || static_cast<double>(nowMs_) < closeS * 1000.0)) {
            runTo(nowMs_ + tickMs, boxed_);
        }
    }

    void present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                 std::int32_t stride) override {
        // Only stores the screen; runTo turns it into pictures later, so several presents within
        // one tick leave just the last to be seen. The stride counts pixels, and anything beyond
        // the device's size is cut off.
        for (std::int32_t y = 0; y < height && y < deviceScreenHeight; ++y) {
            std::copy(pixels + y * stride, pixels + y * stride + std::min(width, deviceScreenWidth),
                      screen_.begin() + y * deviceScreenWidth);
        }
    }
    void raise() override {}

    // Read by writeInstrumentVideo after the shell has returned. An encoding failure in runTo
    // clears ok and leaves its reason in problem.
    bool ok = true;
    std::string problem;
    std::int64_t frames = 0;

  private:
    static constexpr std::int64_t tickMs = 1000 / videoRate;

    // The pictures due before `target` show `shown`; then the replay runs to it.
    void runTo(std::int64_t target, const std::vector<std::uint32_t>& shown) {
        // Picture n stands at n * 100 ms and is due only when that lies before the target. From
        // zero, a target of 250 writes the pictures for 0, 100 and 200, and a following target of
        // 300 writes none. They are encoded before the replay moves on, as they show the time
        // before the new data.
        while (ok && frames * tickMs < target) {
            ok = encoder_.add(shown.data(), deviceScreenWidth, problem);
            ++frames;
        }
        nowMs_ = target;
        // A failed encoder ends the run just as the replay's end does, without waiting for the
        // replay again.
        if (!ok || !pacer_.advanceTo(static_cast<double>(target) / 1000.0)) {
            ended_ = true;
        }
    }

    bool closeOnce(HostEvent& event) {
        if (closeSent_) {
            return false;
        }
        closeSent_ = true;
        event.kind = HostEventKind::Close;
        return true;
    }

    // The report as the handheld shows one: a captioned box with its OK over the screen.
    void paintBox(const char* text, const char* caption) {
        // The box is painted on a copy, so screen_ stays as the shell left it and is shown again
        // once the box has closed.
        boxed_ = screen_;
        // The scene holds pointers to the item and its strings, so these are kept as members
        // rather than as temporaries.
        boxText_ = text;
        boxItem_ = DialogItem{};
        boxItem_.kind = DialogItemKind::Text;
        boxItem_.text = boxText_.c_str();
        boxItem_.centred = true;
        boxCaption_ = caption;
        DesktopScene scene;
        ChromeDialog dialog;
        dialog.title = boxCaption_.c_str();
        dialog.fontPoints = 9;
        dialog.frame = {12, 110, deviceScreenWidth - 12, 200};
        dialog.caption = {dialog.frame.left + 1, dialog.frame.top + 1, dialog.frame.right - 1,
                          dialog.frame.top + 1 + boxCaptionHeight};
        dialog.okButton = true;
        dialog.okButtonRect = {dialog.frame.right - 28, dialog.frame.top + 2, dialog.frame.right - 3,
                               dialog.frame.top + boxCaptionHeight - 1};
        // With the frame from 110 to 200, the caption covers 111 to 129 and the text area 139 to
        // 192.
        const ScreenRect body{dialog.frame.left + 8, dialog.caption.bottom + 10, dialog.frame.right - 8,
                              dialog.frame.bottom - 8};
        scene.items.push_back({&boxItem_, body, body});
        dialog.firstItem = 0;
        dialog.itemCount = 1;
        scene.dialogs.push_back(dialog);
        painter_.paint(scene, boxed_.data());
    }

    static constexpr std::int32_t boxCaptionHeight = 18;

    VideoEncoder& encoder_;
    ReplayPacer& pacer_;
    DesktopPainter& painter_;
    EmulatedDesktop* desktop_ = nullptr;
    std::vector<double> realignsS_;
    std::vector<double> connectsS_;
    std::size_t nextRealign_ = 0;
    std::int64_t nowMs_ = 0;
    bool ended_ = false;
    bool closeSent_ = false;
    std::vector<std::uint32_t> screen_;
    std::vector<std::uint32_t> boxed_;
    std::string boxText_;
    std::string boxCaption_;
    DialogItem boxItem_;
};

// The link as the shell drives it: the replay is the reader, so nothing to do.
class ReplayedLink final : public LinkControl {
  public:
    bool stopLink() override { return true; }
    bool openPort() override { return true; }
    bool startReader() override { return true; }
};

// The instrument's frames, drawn as the program draws them. The heading
// reference the frame procedure writes is put back: in flight the reader met
// that write where the sidecar says, and the replay applies it there.
class VideoFrames final : public FrameDrawer {
  public:
    VideoFrames(FlightData& data, CairoSurface& surface, DisplayPlatform& platform)
        : data_(data), surface_(surface), platform_(platform) {}
    void createDrawingObjects(Handle window) override {
        // The namespace must be spelled out, or the name would find this member function instead.
        // The same holds for drawFrame below.
        talvorn::createDrawingObjects(data_, surface_, window);
    }
    void drawFrame(Handle window) override {
        // Load, draw and store must not overlap with the replay, or a value it wrote in between
        // would be lost. The pacer's hand-over keeps the replay parked while the shell draws.
        const double track = load(data_.display.gpsTrackRad);
        talvorn::drawFrame(data_, platform_, window);
        store(data_.display.gpsTrackRad, track);
    }

  private:
    FlightData& data_;
    CairoSurface& surface_;
    DisplayPlatform& platform_;
};

}  // namespace

bool writeInstrumentVideo(const FlightReview& review, const std::string& path, std::int64_t& frames,
                          std::string& problem, const std::function<void(double)>& progress) {
    frames = 0;
    // This level applies to the whole process, not just to this encoder.
    av_log_set_level(AV_LOG_ERROR);
    VideoEncoder encoder;
    if (!encoder.open(path, deviceScreenWidth, deviceScreenHeight, problem)) {
        return false;
    }
    const FlightLog* log = review.sidecarFound ? &review.log : nullptr;
    // Built from the same log and rate as in reviewFlight, so the restart times taken from the
    // review agree with this clock.
    const StreamClock clock(log, review.rateHz);
    std::vector<std::uint64_t> connects;
    std::vector<double> connectsS;
    if (log != nullptr) {
        for (const RecorderEvent& event : log->events) {
            // A connection at position 0 is the start of the recording and not a restart. The two
            // lists are filled together: the pacer compares byte positions, the host seconds.
            if (event.kind == RecorderEventKind::Connect && event.pos > 0) {
                connects.push_back(event.pos);
                connectsS.push_back(clock.secondsAt(event.pos));
            }
        }
    }
    std::vector<double> realignsS;
    for (const ReviewRestart& restart : review.restarts) {
        // Only realigns become button presses; other causes are not replayed as clicks.
        if (restart.cause == RestartCause::Realign) {
            realignsS.push_back(restart.timeS);
        }
    }

    // Much of what follows holds references to what is declared before it, so the order of these
    // declarations matters for both construction and destruction.
    auto data = std::make_unique<FlightData>();
    CairoSurface surface;
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};
    CairoClientImages clientImages(surface);
    CairoDesktopPainter painter;
    ReplayPacer pacer(clock, connects, review.bytes.size(), progress);
    VideoHost host(encoder, pacer, painter, std::move(realignsS), std::move(connectsS));
    EmulatedDesktop desktop(host, clientImages, painter, "/nonexistent", nullptr, commandExit);
    host.attach(desktop);
    ReplayedLink link;
    VideoFrames drawer(*data, surface, platform);
    Shell shell{*data, desktop, link, drawer};

    std::unique_ptr<AidedEstimator> aided;
    // The same choice as in reviewFlight, so the video shows the values the review was made from.
    if (log != nullptr && flightEstimator(*log) == EstimatorKind::Aided) {
        aided = std::make_unique<AidedEstimator>();
    }
    // The lambda captures by reference, so everything it uses must stay alive until the join
    // below. Calling finish after the replay is what lets the host see the end and close the
    // shell.
    std::thread replay([&] {
        replayFlight(*data, review.bytes, log, pacer, aided.get());
        pacer.finish();
    });
    // The replay starts with the shell's start, as the link does.
    shellMain(shell, 1, showNormal);
    // The shell can return while the replay is still parked, for instance after an encoding
    // failure, and the join would then never end without this cancel.
    pacer.cancel();
    replay.join();
    // Set before the check, so the caller learns the number of pictures tried even when the
    // encoding failed.
    frames = host.frames;
    if (!host.ok) {
        problem = host.problem;
        return false;
    }
    return encoder.finish(problem);
}

}  // namespace talvorn
