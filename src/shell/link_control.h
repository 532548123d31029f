#pragma once

namespace talvorn {

// The three operations the shell drives the sensor link with, always in the
// order stopLink, openPort, startReader. The shell ignores every result: a
// link that delivers nothing shows only through LinkWatchdog.
class LinkControl {
  public:
    virtual ~LinkControl() = default;
    virtual bool stopLink() = 0;
    virtual bool openPort() = 0;
    virtual bool startReader() = 0;
};

}  // namespace talvorn
