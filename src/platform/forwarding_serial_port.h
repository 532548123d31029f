#pragma once

#include <cstdint>

#include "platform/serial_port.h"

namespace talvorn {

// A serial port that hands every call on to another one, for ports that wrap
// a real one and change only some of its calls. Until it has a port to hand
// on to, every call fails and reads nothing.
class ForwardingSerialPort : public SerialPort {
  public:
    bool open(const char* portName, PortHandle& handle) override {
        return inner_ != nullptr && inner_->open(portName, handle);
    }
    bool getLineSettings(PortHandle handle, SerialLineSettings& settings) override {
        return inner_ != nullptr && inner_->getLineSettings(handle, settings);
    }
    bool setLineSettings(PortHandle handle, const SerialLineSettings& settings) override {
        return inner_ != nullptr && inner_->setLineSettings(handle, settings);
    }
    bool getTimeouts(PortHandle handle, SerialTimeouts& timeouts) override {
        return inner_ != nullptr && inner_->getTimeouts(handle, timeouts);
    }
    bool setTimeouts(PortHandle handle, const SerialTimeouts& timeouts) override {
        return inner_ != nullptr && inner_->setTimeouts(handle, timeouts);
    }
    bool readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) override {
        bytesRead = 0;
        return inner_ != nullptr && inner_->readByte(handle, byte, bytesRead);
    }
    bool writeByte(PortHandle handle, std::uint8_t byte) override {
        return inner_ != nullptr && inner_->writeByte(handle, byte);
    }
    bool flush(PortHandle handle) override { return inner_ != nullptr && inner_->flush(handle); }
    bool clearError(PortHandle handle) override { return inner_ != nullptr && inner_->clearError(handle); }
    bool close(PortHandle handle) override { return inner_ != nullptr && inner_->close(handle); }

  protected:
    explicit ForwardingSerialPort(SerialPort* inner = nullptr) : inner_(inner) {}
    void forwardTo(SerialPort* inner) { inner_ = inner; }

  private:
    SerialPort* inner_;
};

}  // namespace talvorn
