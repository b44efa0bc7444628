// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/nettransport.h"

#include <algorithm>
#include <climits>

#include "line/netlink.h"

namespace {

rfc2217::Line lineOf(const LineSettings& s) {
    rfc2217::Line l;
    l.baud = static_cast<std::uint32_t>(std::max<std::int32_t>(s.baud, 0));
    l.dataBits = static_cast<std::uint8_t>(s.dataBits);
    l.parity = s.parity == Parity::Odd    ? rfc2217::Parity::Odd
               : s.parity == Parity::Even ? rfc2217::Parity::Even
                                          : rfc2217::Parity::None;
    l.stop = s.stopBits == 2 ? rfc2217::StopSize::Two : rfc2217::StopSize::One;
    return l;
}

}  // namespace

NetTransport::NetTransport(std::string name, NetAddress address, const Clock& clock)
    : name_(std::move(name)), clock_(clock), link_(std::make_unique<NetLink>(std::move(address))) {}

NetTransport::NetTransport(std::string name, std::unique_ptr<NetLink> link, const Clock& clock)
    : name_(std::move(name)), clock_(clock), link_(std::move(link)) {}

NetTransport::~NetTransport() = default;

const NetAddress& NetTransport::address() const {
    return link_->address();
}

bool NetTransport::openAsIs(std::string& error) {
    return link_->open(error);
}

bool NetTransport::open(const LineSettings& settings, std::string& error) {
    if (!openAsIs(error)) {
        return false;
    }
    if (!setLineSettings(settings, error)) {
        link_->close();
        return false;
    }
    return true;
}

void NetTransport::close() {
    link_->close();
}

bool NetTransport::isOpen() const {
    return link_->isOpen();
}

bool NetTransport::setsLineSettings() const {
    return link_->setsLine();
}

bool NetTransport::setLineSettings(const LineSettings& settings, std::string& error) {
    if (!link_->isOpen()) {
        error = name_ + ": not connected";
        return false;
    }
    if (!link_->setsLine()) {
        return true;  // the server's own settings; setsLineSettings() tells the caller
    }
    if (!link_->setLine(lineOf(settings), error)) {
        return false;
    }
    // Bytes the server took in at the old settings are noise now.
    link_->purge(rfc2217::PURGE_RECEIVE);
    return true;
}

bool NetTransport::write(const ByteArray& data) {
    if (data.empty()) {
        return link_->isOpen();
    }
    return writeSome(data.data(), data.size()) == static_cast<int>(data.size());
}

int NetTransport::writeSome(const std::uint8_t* data, std::size_t size) {
    if (!link_->isOpen() || size > static_cast<std::size_t>(INT_MAX)) {
        return -1;
    }
    return link_->write(data, static_cast<int>(size), std::max(writeTimeoutMs_, 0));
}

bool NetTransport::setFlow(Flow flow) {
    const std::uint8_t value = flow == Flow::Hardware   ? rfc2217::CONTROL_HARDWARE
                               : flow == Flow::Software ? rfc2217::CONTROL_XON_XOFF
                                                        : rfc2217::CONTROL_NO_FLOW;
    return link_->isOpen() && link_->control(value);
}

bool NetTransport::setDtr(bool on) {
    return link_->isOpen() &&
           link_->control(on ? rfc2217::CONTROL_DTR_ON : rfc2217::CONTROL_DTR_OFF);
}

bool NetTransport::setRts(bool on) {
    return link_->isOpen() &&
           link_->control(on ? rfc2217::CONTROL_RTS_ON : rfc2217::CONTROL_RTS_OFF);
}

std::int32_t NetTransport::lineRate() {
    const auto& line = link_->confirmedLine();
    return link_->isOpen() && line ? static_cast<std::int32_t>(line->baud) : -1;
}

Transport::ReadStatus NetTransport::read(ByteArray& out, std::int64_t deadlineMs) {
    std::uint8_t buf[1024];
    for (;;) {
        const int n = link_->read(buf, sizeof buf);
        if (n > 0) {
            out.insert(out.end(), buf, buf + n);
            // Whatever else is already here comes along, up to what the link keeps: a peer
            // that sends without end cannot hold the read here or grow what it returns.
            std::size_t taken = static_cast<std::size_t>(n);
            for (int more = 1; more > 0 && taken < NetLink::kMaxBuffered; taken += more) {
                more = link_->read(buf, sizeof buf);
                if (more > 0) {
                    out.insert(out.end(), buf, buf + more);
                }
            }
            return ReadStatus::Data;
        }
        if (n < 0) {
            return ReadStatus::Lost;
        }
        const std::int64_t left = deadlineMs - clock_.nowMs();
        if (left <= 0) {
            return ReadStatus::Timeout;
        }
        link_->waitForData(static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
    }
}

// The server is asked to drop its buffer too only when bytes of no use were still here: it
// may hold more of them. Before a clean request there is nothing to drop, and asking costs a
// round trip, whose small answer can also hold the reply back on a server that waits for
// our ACK before it sends again.
void NetTransport::flushInput() {
    if (link_->dropInput() > 0) {
        link_->purge(rfc2217::PURGE_RECEIVE);
    }
}
