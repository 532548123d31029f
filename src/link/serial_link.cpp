/*
 * Runs one connection to the sensor module over a serial port: opening it, reading it on a thread
 * of its own, and closing it. openPort leaves the handle in the SensorLink, startReader launches
 * readerMain on that handle, and each byte read goes through the frame decoder into the
 * conditioner, which works on the shared FlightData. The reader uses the handle without a lock,
 * which holds because stopLink joins the thread before it closes the port and openPort refuses to
 * run while a thread is still joinable.
 */
#include "link/serial_link.h"

#include <exception>

#include "common/gps_ring.h"
#include "link/frame_decoder.h"
#include "link/sensor_conditioner.h"
#include "platform/thread_priority.h"

namespace talvorn {

namespace {

// Binary, no parity check, no flow control of any kind, DTR and RTS raised
// without handshake, keep sending after XOFF; reserved bits as read.
constexpr std::uint32_t sensorLineFlags = serialFlagBinary | (serialLineEnable << serialFlagDtrControlShift) |
                                          serialFlagTxContinueOnXoff |
                                          (serialLineEnable << serialFlagRtsControlShift);

// Clearing the handle makes a second call do nothing, and a later stopLink then finds no port to
// close.
void closePort(SensorLink& link) {
    if (link.portHandle != noPortHandle) {
        link.port.close(link.portHandle);
        link.portHandle = noPortHandle;
    }
}

}  // namespace

bool openPort(SensorLink& link) {
    // A reader still running would race the ring reset and the new handle.
    if (link.readerThread.joinable()) {
        return false;
    }
    if (link.gpsFromModule) {
        resetGpsRing(link.data.link.gpsRing);
    }

    PortHandle handle = noPortHandle;
    if (!link.port.open(sensorPortName, handle)) {
        link.portHandle = noPortHandle;
        return false;
    }
    // Stored before the port is configured, so that after a failure below stopLink still finds the
    // handle and closes it.
    link.portHandle = handle;

    SerialLineSettings settings{};
    // Read first because the reserved flag bits, and any field not set below, go back to the port
    // as they were.
    link.port.getLineSettings(handle, settings);
    settings.baudRate = sensorBaudRate;
    settings.flags = (settings.flags & serialFlagsReserved) | sensorLineFlags;
    settings.dataBits = 8;
    settings.parity = serialParityNone;
    settings.stopBits = serialStopBitsOne;
    if (!link.port.setLineSettings(handle, settings)) {
        return false;
    }

    SerialTimeouts timeouts{};
    link.port.getTimeouts(handle, timeouts);
    // With the longest interval and zero totals a read returns at once, even with no byte waiting,
    // so the reader loop keeps turning to send keep-alives and notice a stop.
    timeouts = SerialTimeouts{serialIntervalMax, 0, 0, 0, 0};
    if (!link.port.setTimeouts(handle, timeouts)) {
        return false;
    }

    for (std::int32_t i = 0; i < wakeUpBurstBytes; ++i) {
        link.sleeper.sleepMs(wakeUpPauseMs);
        link.port.writeByte(handle, keepAliveByte);
    }
    return true;
}

bool startReader(SensorLink& link) {
    // Two readers would share the store's reader-side values.
    if (link.readerThread.joinable()) {
        return false;
    }
    store(link.linkRunning, 1);
    // std::jthread reports a failed creation only by throwing.
    try {
        link.readerThread = std::jthread([&link](std::stop_token stop) { readerMain(link, stop); });
    } catch (const std::exception&) {
        store(link.linkRunning, 0);
        closePort(link);
        return false;
    }
    nameThread(link.readerThread.native_handle(), "talvorn-reader");
    if (link.topPriority) {
        raiseToTopPriority(link.readerThread);
    }
    return true;
}

bool stopLink(SensorLink& link) {
    store(link.linkRunning, 0);
    // The reader ends at the end of its current iteration, never halfway
    // through a store; after the join it no longer runs.
    if (link.readerThread.joinable()) {
        link.readerThread.request_stop();
        link.readerThread.join();
    }
    link.readerThread = std::jthread();  // release the ended thread's state

    if (link.portHandle == noPortHandle) {
        return false;
    }
    const PortHandle handle = link.portHandle;
    // Forgotten before the close, so the link holds no handle afterwards even if every attempt
    // fails.
    link.portHandle = noPortHandle;
    if (link.port.close(handle)) {
        return true;
    }
    // The retries only try to free the port; the result stays false even if one succeeds.
    link.port.close(handle);
    link.port.close(handle);
    return false;
}

std::int32_t readerMain(SensorLink& link, std::stop_token stop) {
    SensorConditioner conditioner(link.data, link.estimator);
    conditioner.reset();
    SensorFrameDecoder decoder{conditioner, link.data};
    decoder.gpsFromModule = link.gpsFromModule;
    std::int32_t keepAliveCountdown = 0;
    SerialPort& port = link.port;
    const PortHandle handle = link.portHandle;

    while (load(link.linkRunning) != 0 && !stop.stop_requested()) {
        std::uint8_t byte = 0;
        std::int32_t bytesRead = 0;
        // A failed read does not end the loop: the error is cleared and the yield and keep-alive
        // steps still run.
        if (!port.readByte(handle, byte, bytesRead)) {
            port.clearError(handle);
        } else if (bytesRead == 1) {
            feedByte(decoder, byte);
        }

        ++link.yieldCounter;
        if (link.yieldCounter >= yieldEveryIterations) {
            link.yieldCounter = 0;
            link.sleeper.sleepMs(yieldSleepMs);
        }

        // Starting at 0, the countdown sends on the first pass. After a send it falls from 80 to 5
        // in 75 passes and the 76th sends again; a failed write leaves it at 5, so the next pass
        // retries.
        if (keepAliveCountdown <= keepAliveDue) {
            if (port.writeByte(handle, keepAliveByte)) {
                keepAliveCountdown = keepAliveReload;
                port.flush(handle);
            } else {
                port.clearError(handle);
                keepAliveCountdown = keepAliveDue;
            }
        } else {
            --keepAliveCountdown;
        }
    }
    return readerExitCode;
}

}  // namespace talvorn
