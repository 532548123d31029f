#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <thread>

#include "common/flight_data.h"
#include "link/attitude_estimator.h"
#include "platform/serial_port.h"
#include "platform/sleeper.h"

namespace talvorn {

inline constexpr const char* sensorPortName = "COM1:";
inline constexpr std::uint32_t sensorBaudRate = 115200;
inline constexpr std::uint8_t keepAliveByte = 0xAA;
inline constexpr std::int32_t wakeUpBurstBytes = 100;
inline constexpr std::int32_t wakeUpPauseMs = 50;
inline constexpr std::int32_t yieldEveryIterations = 60;
inline constexpr std::int32_t yieldSleepMs = 1;
inline constexpr std::int32_t keepAliveReload = 80;
inline constexpr std::int32_t keepAliveDue = 5;  // send when the countdown is at or below this
inline constexpr std::int32_t readerExitCode = 32;

// The connection to the sensor module. One lives for the process; the shell
// drives it with stopLink, openPort, startReader, in that order.
struct SensorLink {
    SensorLink(FlightData& store, SerialPort& serialPort, Sleeper& sleep)
        : data(store), port(serialPort), sleeper(sleep) {}

    FlightData& data;
    SerialPort& port;
    Sleeper& sleeper;

    // Written by the user-interface thread only while no reader runs.
    PortHandle portHandle = noPortHandle;
    // Set by startReader before the thread exists, cleared by stopLink: the
    // reader itself never sets it, so a stop cannot be undone by a late start.
    std::atomic<std::uint8_t> linkRunning{0};
    // Reader thread only; carries over from one connection to the next.
    std::int32_t yieldCounter = 0;
    // Tests that drive the reader with a sleeper that never sleeps turn this
    // off, so the busy reader cannot starve them.
    bool topPriority = true;
    // False when another producer (a GPS receiver of the instrument's own)
    // writes the GPS ring: the module's pass-through bytes are then dropped
    // and openPort leaves the ring alone, so the ring keeps one producer.
    // Set before the first openPort; read by each new reader.
    bool gpsFromModule = true;
    // Null: the specified estimator. Set before the first startReader; each
    // new reader hands it to its conditioner.
    AttitudeEstimator* estimator = nullptr;

    // Last, so that it is joined first if the record ever goes away with a
    // reader still running.
    std::jthread readerThread;
};

// Reset the GPS ring (when the module feeds it), open and configure the port, send the wake-up burst
// (100 x 50 ms pause and one 0xAA; about 5 s). True when all of it was done.
bool openPort(SensorLink& link);

// Start the reader thread at top priority. False if one is already running,
// or if the thread could not be created (the port is then closed).
bool startReader(SensorLink& link);

// Stop and join the reader, then close the port. True when the port was open
// and closed on the first attempt.
bool stopLink(SensorLink& link);

// The reader thread's body: poll the port one byte at a time into a fresh
// decoder and conditioner until linkRunning is cleared or a stop is requested.
// Expects linkRunning already set. Returns the thread's exit code.
std::int32_t readerMain(SensorLink& link, std::stop_token stop);

}  // namespace talvorn
