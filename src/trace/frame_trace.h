#pragma once

#include <cstdint>
#include <cstdio>

#include "link/frame_decoder.h"
#include "link/sensor_conditioner.h"

namespace talvorn {

// Hands every sensor word to the conditioner, as the reader does, and calls
// frameDone once a frame's last word (the lateral one) has been processed:
// the point at which a frame's effect on the store is complete.
class ConditioningSink : public SensorWordSink {
  public:
    explicit ConditioningSink(SensorConditioner& conditioner) : conditioner_(conditioner) {}

    void onRollWord(std::uint16_t word) override { conditioner_.onRollWord(word); }
    void onPitchWord(std::uint16_t word) override { conditioner_.onPitchWord(word); }
    void onYawWord(std::uint16_t word) override { conditioner_.onYawWord(word); }
    void onPeriodWord(std::uint16_t word) override { conditioner_.onPeriodWord(word); }
    void onLongitudinalWord(std::uint16_t word) override { conditioner_.onLongitudinalWord(word); }
    void onLateralWord(std::uint16_t word) override {
        conditioner_.onLateralWord(word);
        frameDone();
    }

  protected:
    ~ConditioningSink() = default;
    virtual void frameDone() = 0;

  private:
    SensorConditioner& conditioner_;
};

// Feeds every byte of `input`, to its end, to the decoder.
void feedStream(std::FILE* input, SensorFrameDecoder& decoder);

// Feed a recorded module-to-handheld byte stream through a fresh reader-side
// pipeline and print the per-frame trace CSV. Returns the exit status: 2,
// with nothing printed, when not one frame decoded (not a module stream).
int runFrameTrace(std::FILE* input, std::FILE* output);

}  // namespace talvorn
