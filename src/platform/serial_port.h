#pragma once

#include <cstdint>

namespace talvorn {

// An open port as the serial service hands it out; noPortHandle is "not open".
using PortHandle = std::int32_t;
inline constexpr PortHandle noPortHandle = -1;

// Line settings in the layout of the instrument's original serial service:
// one flag word with the bit fields below, the rest as plain numbers.
struct SerialLineSettings {
    std::uint32_t baudRate = 0;
    std::uint32_t flags = 0;
    std::uint8_t dataBits = 0;  // 5 to 8
    std::uint8_t parity = 0;    // serialParity*
    std::uint8_t stopBits = 0;  // serialStopBits*
};

// Flag word fields.
inline constexpr std::uint32_t serialFlagBinary = 1u << 0;
inline constexpr std::uint32_t serialFlagParityCheck = 1u << 1;
inline constexpr std::uint32_t serialFlagCtsOutFlow = 1u << 2;
inline constexpr std::uint32_t serialFlagDsrOutFlow = 1u << 3;
inline constexpr std::uint32_t serialFlagDtrControlShift = 4;  // 2 bits
inline constexpr std::uint32_t serialFlagDsrSensitivity = 1u << 6;
inline constexpr std::uint32_t serialFlagTxContinueOnXoff = 1u << 7;
inline constexpr std::uint32_t serialFlagXonXoffOut = 1u << 8;
inline constexpr std::uint32_t serialFlagXonXoffIn = 1u << 9;
inline constexpr std::uint32_t serialFlagErrorChar = 1u << 10;
inline constexpr std::uint32_t serialFlagNullStrip = 1u << 11;
inline constexpr std::uint32_t serialFlagRtsControlShift = 12;  // 2 bits
inline constexpr std::uint32_t serialFlagAbortOnError = 1u << 14;
inline constexpr std::uint32_t serialFlagsReserved = 0xFFFF8000u;  // bits 15-31

// Values of the two-bit DTR and RTS control fields.
inline constexpr std::uint32_t serialLineDisable = 0;
inline constexpr std::uint32_t serialLineEnable = 1;
inline constexpr std::uint32_t serialLineHandshake = 2;
inline constexpr std::uint32_t serialLineToggle = 3;  // RTS only

inline constexpr std::uint32_t dtrControl(std::uint32_t flags) {
    return (flags >> serialFlagDtrControlShift) & 3u;
}
inline constexpr std::uint32_t rtsControl(std::uint32_t flags) {
    return (flags >> serialFlagRtsControlShift) & 3u;
}

inline constexpr std::uint8_t serialParityNone = 0;
inline constexpr std::uint8_t serialParityOdd = 1;
inline constexpr std::uint8_t serialParityEven = 2;

inline constexpr std::uint8_t serialStopBitsOne = 0;
inline constexpr std::uint8_t serialStopBitsTwo = 2;

// Read and write time-outs in milliseconds. An interval of all bits set with
// both read totals 0 asks for reads that return at once with what has arrived.
struct SerialTimeouts {
    std::uint32_t readIntervalMs = 0;
    std::uint32_t readTotalMultiplierMs = 0;
    std::uint32_t readTotalConstantMs = 0;
    std::uint32_t writeTotalMultiplierMs = 0;
    std::uint32_t writeTotalConstantMs = 0;
};

inline constexpr std::uint32_t serialIntervalMax = 0xFFFFFFFFu;

// The serial service the link is written against. Every operation that can
// fail returns false; none blocks longer than one byte's transmission.
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Open a port by its name ("COM1:") for reading and writing.
    virtual bool open(const char* portName, PortHandle& handle) = 0;
    virtual bool getLineSettings(PortHandle handle, SerialLineSettings& settings) = 0;
    virtual bool setLineSettings(PortHandle handle, const SerialLineSettings& settings) = 0;
    virtual bool getTimeouts(PortHandle handle, SerialTimeouts& timeouts) = 0;
    virtual bool setTimeouts(PortHandle handle, const SerialTimeouts& timeouts) = 0;
    // Returns at once; bytesRead is 0 or 1. A line that has gone away fails.
    virtual bool readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) = 0;
    virtual bool writeByte(PortHandle handle, std::uint8_t byte) = 0;
    // Wait until written bytes have left the transmit buffer.
    virtual bool flush(PortHandle handle) = 0;
    virtual bool clearError(PortHandle handle) = 0;
    // The handle is released whatever the result; closing it again fails.
    virtual bool close(PortHandle handle) = 0;
};

}  // namespace talvorn
