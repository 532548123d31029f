#pragma once

#include <cstdint>
#include <string>

#include "gps/gps_source.h"

namespace talvorn {

// A GPS receiver on its own serial or USB port: raw 8N1 at `baud`, no flow
// control, read without blocking. A device that goes away (unplugged) is
// opened again every second until it is back.
class SerialReceiverSource final : public GpsSource {
  public:
    SerialReceiverSource(GpsRing& ring, std::string device, std::uint32_t baud, std::FILE* messages);
    ~SerialReceiverSource() override;

  private:
    void run(std::stop_token stop) override;
    const char* threadName() const override { return "talvorn-gps-rx"; }
    int openDevice(std::string& problem) const;

    std::string device_;
    std::uint32_t baud_;
};

// The termios speed for a baud rate; false for one we do not offer.
bool receiverSpeed(std::uint32_t baud, unsigned& speed);

}  // namespace talvorn
