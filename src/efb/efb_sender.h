#pragma once

#include <sys/uio.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/tick_snapshot.h"
#include "efb/discovery.h"
#include "efb/efb_options.h"
#include "efb/efb_snapshot.h"
#include "efb/gdl90_frame.h"
#include "efb/udp_socket.h"
#include "efb/xplane_text.h"

namespace talvorn {

// Sends the instrument's attitude and GPS to tablet apps. Everything runs on
// the user-interface thread inside tick(): it reads the tick's readings,
// sends on non-blocking sockets, reads waiting announcements without
// waiting, and allocates nothing.
class EfbSender {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr auto slowPeriod = std::chrono::milliseconds(1000);
    static constexpr auto ahrsPeriod = std::chrono::milliseconds(200);
    static constexpr auto silenceLimit = std::chrono::seconds(30);
    static constexpr std::size_t maxDiscovered = 16;
    static constexpr std::size_t maxAnnouncementsPerTick = 16;

    struct Counts {
        std::uint64_t datagramsSent = 0;
        std::uint64_t datagramsLost = 0;  // full buffer, unreachable peer
        std::uint64_t announcementsTaken = 0;
        std::uint64_t announcementsIgnored = 0;
        std::uint64_t targetsDropped = 0;
    };

    explicit EfbSender(const EfbConfig& config);
    EfbSender(const EfbSender&) = delete;
    EfbSender& operator=(const EfbSender&) = delete;

    // Opens the sockets (and the discovery listener); false with a one-line
    // problem when one cannot be had.
    bool start(std::string& problem);
    void stop();

    // Once per 100 ms tick, drawn or not.
    void tick(const InstrumentReadings& readings, Clock::time_point now);

    std::size_t discoveredTargets() const;
    // Where announcements are heard (0 when not listening); for tests that bind port 0.
    std::uint16_t discoveryListenPort() const;
    const Counts& counts() const { return counts_; }

  private:
    // One system call per address family sends a tick's datagrams to every
    // target: at most two (the text lines) per target.
    static constexpr std::size_t maxDatagrams = 2 * (maxEfbTargets + maxDiscovered);
    using Batch = std::array<mmsghdr, maxDatagrams>;

    struct Discovered {
        EfbEndpoint endpoint;
        Clock::time_point lastHeard{};
        bool live = false;
    };

    void takeAnnouncements(Clock::time_point now);
    void dropSilent(Clock::time_point now);
    void queue(const EfbEndpoint& target, const void* data, std::size_t size);
    void queueFor(const EfbEndpoint& target);
    void flush(UdpSocket& socket, Batch& batch, unsigned& count);
    bool isStatic(const sockaddr_storage& address, socklen_t length) const;

    EfbConfig config_;
    UdpSocket socket4_;
    UdpSocket socket6_;
    UdpSocket listener_;
    std::array<Discovered, maxDiscovered> discovered_{};
    bool textTargets_ = false;
    bool running_ = false;
    bool scheduled_ = false;
    Clock::time_point nextSlow_{};
    Clock::time_point nextAhrs_{};
    HeadingWatch heading_;
    Counts counts_;

    // This tick's datagrams, built once and sent to every target: at most
    // five GDL 90 frames in one datagram.
    std::array<std::uint8_t, 5 * gdl90MaxFrameBytes> gdl90_{};
    std::size_t gdl90Length_ = 0;
    std::array<char, xplaneLineBytes> xgps_{};
    std::size_t xgpsLength_ = 0;
    std::array<char, xplaneLineBytes> xatt_{};
    std::size_t xattLength_ = 0;
    std::array<char, discoveryMaxBytes + 1> announcement_{};

    Batch batch4_{};
    Batch batch6_{};
    std::array<iovec, maxDatagrams> pieces4_{};
    std::array<iovec, maxDatagrams> pieces6_{};
    unsigned count4_ = 0;
    unsigned count6_ = 0;
};

}  // namespace talvorn
