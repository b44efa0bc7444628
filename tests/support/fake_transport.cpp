// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fake_transport.h"

#include <algorithm>

// Plays a scripted link against clock_: deliver() turns delays into absolute times in pending_,
// arrive() moves what is due into input_, and read() empties input_ or moves the clock on until
// something happens. write() passes the responder's answer to deliver(), so a reply is planned
// before the next read. pending_ must stay sorted by time, because arrive() and read() work from
// its front.
std::vector<FakeTransport::Delivery> FakeTransport::chunked(const ByteArray& bytes,
                                                            std::int64_t firstMs,
                                                            std::size_t chunkSize,
                                                            std::int64_t gapMs) {
    std::vector<Delivery> out;
    if (chunkSize == 0) {
        // 0 means one piece; a step of 0 would never end the loop below.
        chunkSize = std::max<std::size_t>(bytes.size(), 1);
    }
    std::int64_t at = firstMs;
    // Five bytes with firstMs 10, chunkSize 2 and gapMs 3 give 2 bytes at 10, 2 at 13 and 1 at 16.
    for (std::size_t i = 0; i < bytes.size(); i += chunkSize) {
        const std::size_t end = std::min(bytes.size(), i + chunkSize);
        out.push_back({at, ByteArray(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end))});
        at += gapMs;
    }
    return out;
}

void FakeTransport::deliver(const std::vector<Delivery>& deliveries) {
    const std::int64_t now = clock_.nowMs();
    for (const Delivery& d : deliveries) {
        pending_.push_back({now + d.afterMs, d.bytes});
    }
    // Stable, so deliveries due at the same ms keep the order they were planned in.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.atMs < b.atMs; });
}

bool FakeTransport::open(const LineSettings& s, std::string& error) {
    calls.push_back("open");
    if (!openError.empty()) {
        error = openError;
        return false;
    }
    open_ = true;
    settings = s;
    settingsLog.push_back(s);
    return true;
}

bool FakeTransport::setLineSettings(const LineSettings& s, std::string& error) {
    if (!open_) {
        error = "not open";
        return false;
    }
    settings = s;
    settingsLog.push_back(s);
    return true;
}

bool FakeTransport::write(const ByteArray& data) {
    calls.push_back("write");
    // A failed write shows in calls but not in writes, and the responder is not asked.
    if (!open_ || failWrites || (lostAtMs >= 0 && clock_.nowMs() >= lostAtMs)) {
        return false;
    }
    writes.push_back(data);
    if (responder) {
        deliver(responder(data));
    }
    return true;
}

void FakeTransport::arrive() {
    const std::int64_t now = clock_.nowMs();
    auto it = pending_.begin();
    while (it != pending_.end() && it->atMs <= now) {
        input_.insert(input_.end(), it->bytes.begin(), it->bytes.end());
        ++it;
    }
    pending_.erase(pending_.begin(), it);
}

Transport::ReadStatus FakeTransport::read(ByteArray& out, std::int64_t deadlineMs) {
    calls.push_back("read");
    ++reads;
    if (!open_) {
        return ReadStatus::Lost;
    }
    arrive();
    const bool lostBy = lostAtMs >= 0;
    if (input_.empty()) {
        // Wait: to the next delivery, the loss of the link, or the deadline, whichever is first.
        std::int64_t wake = std::max(deadlineMs, clock_.nowMs());
        if (!pending_.empty()) {
            wake = std::min(wake, std::max(pending_.front().atMs, clock_.nowMs()));
        }
        // A loss already past wakes at once; max keeps the clock from going back.
        if (lostBy) {
            wake = std::min(wake, std::max(lostAtMs, clock_.nowMs()));
        }
        clock_.set(wake);
        arrive();
    }
    // Data wins over loss: bytes due at the very ms of the loss are returned first, and the next
    // read reports Lost.
    if (!input_.empty()) {
        out.insert(out.end(), input_.begin(), input_.end());
        input_.clear();
        return ReadStatus::Data;
    }
    if (lostBy && clock_.nowMs() >= lostAtMs) {
        return ReadStatus::Lost;
    }
    return ReadStatus::Timeout;
}

void FakeTransport::flushInput() {
    calls.push_back("flush");
    // Moves due bytes first so they are dropped too; later ones stay planned.
    arrive();
    input_.clear();
}
