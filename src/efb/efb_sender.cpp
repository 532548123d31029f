/*
 * Turns each tick's instrument readings into GDL 90 frames and text lines and sends them to the
 * configured targets and to apps heard announcing themselves. start() opens the sockets and resets
 * the schedule; until it succeeds, and again after stop(), tick() returns at once. A tick first
 * refreshes the discovered targets, then decides which of two rates is due, encodes each message
 * once into member buffers, queues pointers to those buffers for every target and flushes one
 * batch per address family. The buffers and the target tables must therefore stay unchanged
 * between queue() and flush().
 */
#include "efb/efb_sender.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "efb/efb_snapshot.h"
#include "efb/gdl90_frame.h"
#include "efb/gdl90_messages.h"
#include "efb/xplane_text.h"

namespace talvorn {

namespace {

// Ticks come about every 100 ms, a little late or early: a message is sent
// on the tick nearest its due time rather than one tick after it.
constexpr auto dueTolerance = std::chrono::milliseconds(50);

// Advances next from its old due time, not from now, so early or late ticks do not add up to a
// drift. With next at 1000 ms and a period of 200, a tick at 960 is due and moves next to 1200; a
// tick at 1500 would leave next in the past, so it becomes 1700.
bool due(EfbSender::Clock::time_point& next, EfbSender::Clock::duration period,
         EfbSender::Clock::time_point now) {
    if (now + dueTolerance < next) {
        return false;
    }
    next += period;
    if (next + dueTolerance <= now) {
        next = now + period;  // after a stall the rate restarts rather than catching up
    }
    return true;
}

bool sameEndpoint(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b,
                  socklen_t bLength) {
    return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

}  // namespace

EfbSender::EfbSender(const EfbConfig& config) : config_(config) {
    for (const EfbEndpoint& target : config_.targets) {
        textTargets_ = textTargets_ || target.format == EfbFormat::XPlane;
    }
}

bool EfbSender::start(std::string& problem) {
    stop();
    // Announced targets are IPv4 only, so discovery needs the IPv4 socket even when no configured
    // target does.
    bool needs4 = config_.discovery;
    bool needs6 = false;
    for (const EfbEndpoint& target : config_.targets) {
        needs4 = needs4 || target.address.ss_family == AF_INET;
        needs6 = needs6 || target.address.ss_family == AF_INET6;
    }
    if ((needs4 && !socket4_.open(AF_INET)) || (needs6 && !socket6_.open(AF_INET6))) {
        problem = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        stop();
        return false;
    }
    if (config_.discovery) {
        if (!listener_.open(AF_INET) ||
            !listener_.bindTo(config_.discoveryBind.address, config_.discoveryBind.length)) {
            problem = std::string("cannot listen for EFB announcements: ") + std::strerror(errno);
            stop();
            return false;
        }
    }
    running_ = true;
    // Makes the first tick after a start set both due times to its own now, so it sends a full
    // round at once.
    scheduled_ = false;
    heading_ = {};
    return true;
}

void EfbSender::stop() {
    running_ = false;
    socket4_.close();
    socket6_.close();
    listener_.close();
    // Discovered apps are forgotten, without counting as dropped, and must announce again after a
    // restart; the counters carry on.
    for (Discovered& d : discovered_) {
        d.live = false;
    }
}

std::size_t EfbSender::discoveredTargets() const {
    std::size_t live = 0;
    for (const Discovered& d : discovered_) {
        live += d.live ? 1u : 0u;
    }
    return live;
}

std::uint16_t EfbSender::discoveryListenPort() const {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (!listener_.isOpen() ||
        getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return 0;
    }
    return ntohs(bound.sin_port);
}

// Only GDL 90 targets match: an app at a configured X-Plane address still gets a slot, since the
// configuration sends it no GDL 90.
bool EfbSender::isStatic(const sockaddr_storage& address, socklen_t length) const {
    for (const EfbEndpoint& target : config_.targets) {
        if (target.format == EfbFormat::Gdl90 &&
            sameEndpoint(target.address, target.length, address, length)) {
            return true;
        }
    }
    return false;
}

void EfbSender::takeAnnouncements(Clock::time_point now) {
    for (std::size_t n = 0; n < maxAnnouncementsPerTick; ++n) {
        sockaddr_storage from{};
        socklen_t fromLength = 0;
        const long size = listener_.receiveFrom(announcement_.data(), announcement_.size(), from, fromLength);
        if (size < 0) {
            return;
        }
        DiscoveryAnnouncement announced;
        // The reported size can exceed the buffer, so an oversized datagram must be rejected
        // before the parser is given that length.
        if (from.ss_family != AF_INET || static_cast<unsigned long>(size) > discoveryMaxBytes ||
            !parseDiscoveryAnnouncement(announcement_.data(), static_cast<std::size_t>(size), announced)) {
            ++counts_.announcementsIgnored;
            continue;
        }
        sockaddr_in target{};
        std::memcpy(&target, &from, sizeof target);
        // Data goes to the sender's IP address but to the port named in the announcement, not the
        // port it was sent from.
        target.sin_port = htons(announced.port);
        EfbEndpoint endpoint;
        std::memcpy(&endpoint.address, &target, sizeof target);
        endpoint.length = sizeof target;
        endpoint.format = EfbFormat::Gdl90;
        // Already served from the configuration: a slot as well would send it every GDL 90
        // datagram twice.
        if (isStatic(endpoint.address, endpoint.length)) {
            ++counts_.announcementsTaken;
            continue;
        }
        Discovered* slot = nullptr;
        for (Discovered& d : discovered_) {
            if (d.live &&
                sameEndpoint(d.endpoint.address, d.endpoint.length, endpoint.address, endpoint.length)) {
                slot = &d;
                break;
            }
        }
        // A free slot is sought only after no live one matched, so a repeated announcement renews
        // its slot rather than filling a second.
        for (std::size_t i = 0; slot == nullptr && i < discovered_.size(); ++i) {
            if (!discovered_[i].live) {
                slot = &discovered_[i];
                slot->endpoint = endpoint;
                slot->live = true;
            }
        }
        if (slot == nullptr) {
            ++counts_.announcementsIgnored;  // every slot taken by an app still announcing
            continue;
        }
        slot->lastHeard = now;
        ++counts_.announcementsTaken;
    }
}

// Runs after takeAnnouncements(), so an announcement read this tick renews its target before the
// silence is judged; exactly 30 s is still kept.
void EfbSender::dropSilent(Clock::time_point now) {
    for (Discovered& d : discovered_) {
        if (d.live && now - d.lastHeard > silenceLimit) {
            d.live = false;
            ++counts_.targetsDropped;
        }
    }
}

void EfbSender::queue(const EfbEndpoint& target, const void* data, std::size_t size) {
    const bool v6 = target.address.ss_family == AF_INET6;
    unsigned& count = v6 ? count6_ : count4_;
    if (count >= maxDatagrams) {
        ++counts_.datagramsLost;
        return;
    }
    iovec& piece = (v6 ? pieces6_ : pieces4_)[count];
    mmsghdr& entry = (v6 ? batch6_ : batch4_)[count];
    piece.iov_base = const_cast<void*>(data);
    piece.iov_len = size;
    // Clears the header fields not set below and the length sendmmsg() wrote back last time.
    entry = {};
    entry.msg_hdr.msg_name = const_cast<sockaddr_storage*>(&target.address);
    entry.msg_hdr.msg_namelen = target.length;
    entry.msg_hdr.msg_iov = &piece;
    entry.msg_hdr.msg_iovlen = 1;
    ++count;
}

void EfbSender::queueFor(const EfbEndpoint& target) {
    if (target.format == EfbFormat::Gdl90) {
        if (gdl90Length_ > 0) {
            queue(target, gdl90_.data(), gdl90Length_);
        }
        return;
    }
    if (xgpsLength_ > 0) {
        queue(target, xgps_.data(), xgpsLength_);
    }
    if (xattLength_ > 0) {
        queue(target, xatt_.data(), xattLength_);
    }
}

// The count returns to 0 even when nothing went: unsent datagrams are lost, not retried, because
// the next round rewrites the buffers they point to.
void EfbSender::flush(UdpSocket& socket, Batch& batch, unsigned& count) {
    const unsigned sent = socket.sendBatch(batch.data(), count);
    counts_.datagramsSent += sent;
    counts_.datagramsLost += count - sent;
    count = 0;
}

void EfbSender::tick(const InstrumentReadings& readings, Clock::time_point now) {
    if (!running_) {
        return;
    }
    if (config_.discovery) {
        takeAnnouncements(now);
        dropSilent(now);
    }
    // Every tick, so that the moment the heading is first set is not missed
    // between two messages.
    const bool headingValid = watchHeading(heading_, readings);
    if (!scheduled_) {
        nextSlow_ = now;
        nextAhrs_ = now;
        scheduled_ = true;
    }
    // Both are called unconditionally: joining them with || would skip the second whenever the
    // first is due and leave its schedule behind.
    const bool slow = due(nextSlow_, slowPeriod, now);
    const bool ahrs = due(nextAhrs_, ahrsPeriod, now);
    if (!slow && !ahrs) {
        return;
    }

    EfbSnapshot s = readEfbSnapshot(readings);
    s.headingValid = headingValid && s.attitudeValid;
    gdl90Length_ = 0;
    std::uint8_t message[gdl90MaxMessageBytes];
    // A frame that fails adds 0, so the next one takes its place and the datagram still holds only
    // whole frames.
    const auto add = [&](std::size_t length) {
        gdl90Length_ +=
            frameGdl90(message, length, gdl90_.data() + gdl90Length_, gdl90_.size() - gdl90Length_);
    };
    if (slow) {
        add(encodeHeartbeat(s, message));
        add(encodeOwnship(s, config_.identity, message));
        if (s.positionValid) {
            add(encodeGeoAltitude(s, message));
        }
        add(encodeDeviceId(message));
    }
    if (ahrs) {
        add(encodeAhrs(s, message));
    }
    // Printing doubles is the dearest step of a round: only for text targets.
    xgpsLength_ = slow && textTargets_ ? formatXgps(s, xgps_.data(), xgps_.size()) : 0;
    xattLength_ = ahrs && textTargets_ ? formatXatt(s, xatt_.data(), xatt_.size()) : 0;

    for (const EfbEndpoint& target : config_.targets) {
        queueFor(target);
    }
    for (const Discovered& d : discovered_) {
        if (d.live) {
            queueFor(d.endpoint);
        }
    }
    flush(socket4_, batch4_, count4_);
    flush(socket6_, batch6_, count6_);
}

}  // namespace talvorn
