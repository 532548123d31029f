#pragma once

#include <optional>
#include <string>
#include <vector>

#include "aided/aided_estimator.h"
#include "feature/feature_setup.h"
#include "feature/instrument_feature.h"
#include "recorder/flight_recorder.h"
#include "recorder/recorder_options.h"

namespace talvorn {

// Flight recording as a feature of the instrument: the link reads through
// its port from the start; the files and the writer thread come with the
// instrument's start (a second start that only raises the first records
// nothing) and go after the reader has been joined.
class RecorderFeature final : public InstrumentFeature, private AidedInputObserver {
  public:
    RecorderFeature(RecorderOptions options, std::vector<std::string> programArgs)
        : options_(std::move(options)), programArgs_(std::move(programArgs)) {}

    SerialPort& wrapPort(SerialPort& port) override;
    // A folder or disk that fails is reported by the recorder; the
    // instrument flies on, so this never refuses the start.
    bool start(InstrumentParts& parts, std::string& problem) override;
    void stop() override;

    const FlightRecorder* recorder() const { return recorder_ ? &*recorder_ : nullptr; }

  private:
    // What the aided estimator takes in goes into the sidecar, so that its
    // flight replays exactly too.
    void onAidedInputs(const AidedInputs& inputs) override;

    // Reads through the recording port once recording has started, the
    // module's port until then. The target is set by start(), on the
    // user-interface thread before any reader thread exists.
    class ForwardingPort final : public SerialPort {
      public:
        SerialPort* target = nullptr;

        bool open(const char* portName, PortHandle& handle) override {
            return target->open(portName, handle);
        }
        bool getLineSettings(PortHandle handle, SerialLineSettings& settings) override {
            return target->getLineSettings(handle, settings);
        }
        bool setLineSettings(PortHandle handle, const SerialLineSettings& settings) override {
            return target->setLineSettings(handle, settings);
        }
        bool getTimeouts(PortHandle handle, SerialTimeouts& timeouts) override {
            return target->getTimeouts(handle, timeouts);
        }
        bool setTimeouts(PortHandle handle, const SerialTimeouts& timeouts) override {
            return target->setTimeouts(handle, timeouts);
        }
        bool readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) override {
            return target->readByte(handle, byte, bytesRead);
        }
        bool writeByte(PortHandle handle, std::uint8_t byte) override {
            return target->writeByte(handle, byte);
        }
        bool flush(PortHandle handle) override { return target->flush(handle); }
        bool clearError(PortHandle handle) override { return target->clearError(handle); }
        bool close(PortHandle handle) override { return target->close(handle); }
    };

    RecorderOptions options_;
    std::vector<std::string> programArgs_;
    SerialPort* modulePort_ = nullptr;
    ForwardingPort port_;
    std::optional<FlightRecorder> recorder_;
};

// --record, --no-record and --record-limit, checked while parsing. On unless
// --no-record; the program's command line goes into the flight's sidecar.
class RecorderSetup final : public FeatureSetup {
  public:
    void addOptions(CLI::App& app) override { addRecorderOptions(app, options_); }
    bool enabled() const override { return options_.enabled; }
    InstrumentFeature* feature(const std::vector<std::string>& commandLine) override;

  private:
    RecorderOptions options_;
    std::optional<RecorderFeature> feature_;
};

}  // namespace talvorn
