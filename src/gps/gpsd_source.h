#pragma once

#include <cstddef>
#include <string>

#include "gps/gps_source.h"

namespace talvorn {

// NMEA from a running gpsd over its JSON socket protocol: after connecting it
// asks `?WATCH={"enable":true,"nmea":true}` and passes every NMEA line on to
// the ring as gpsd sends it. gpsd's first reply, its VERSION object, is what
// says it was reached; its other JSON replies are only checked for errors.
// A gpsd that goes away (restarted, stopped) is reconnected to.
class GpsdSource final : public GpsSource {
  public:
    GpsdSource(GpsRing& ring, std::string host, std::string port, std::FILE* messages);
    ~GpsdSource() override;

  private:
    void run(std::stop_token stop) override;
    const char* threadName() const override { return "talvorn-gpsd"; }
    int connectOnce(std::stop_token& stop, std::string& problem);
    void onJsonLine(const char* text, std::size_t length) override;

    std::string host_;
    std::string port_;
    std::string where_;
    // Source thread only.
    bool errorSaid_ = false;
    bool answered_ = false;  // this connection has had gpsd's VERSION
};

}  // namespace talvorn
