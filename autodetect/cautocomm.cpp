// SPDX-License-Identifier: GPL-3.0-or-later
#include "autodetect/cautocomm.h"

#include <charconv>
#include <cmath>

#include "protocol/codec.h"

namespace {

constexpr std::string_view kBaudListText =
    "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";
constexpr std::int32_t kLastPort = 16;
constexpr int kAnnounceDelayMs = 300;
constexpr int kBetweenAttemptsMs = 10;
constexpr int kMinReplyWindowMs = 100;

std::vector<std::int32_t> parseRates(std::string_view text) {
    std::vector<std::int32_t> rates;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = text.find(',', pos);
        const std::string_view piece = text.substr(
            pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        std::int32_t value = 0;
        std::from_chars(piece.data(), piece.data() + piece.size(), value);
        rates.push_back(value);
        if (comma == std::string_view::npos) {
            break;
        }
        pos = comma + 1;
    }
    return rates;
}

// 4.5 times the probe's time on the line at ten bit times per byte, never below 100 ms.
int replyWindowMs(std::size_t probeBytes, std::int32_t rate) {
    if (rate <= 0) {
        return kMinReplyWindowMs;
    }
    const double ms = static_cast<double>(probeBytes) * 10 / rate * 4.5 * 1000;
    // nearbyint rounds half to even under the default rounding mode.
    const double rounded = std::nearbyint(ms);
    if (rounded < kMinReplyWindowMs) {
        return kMinReplyWindowMs;
    }
    return rounded > 1e9 ? 1000000000 : static_cast<int>(rounded);
}

}  // namespace

cAutoComm::cAutoComm(EventYield& yield, QObject* parent)
    : QObject(parent), yield_(yield), baudList_(parseRates(kBaudListText)) {}

cAutoComm::~cAutoComm() {
    detach();
}

void cAutoComm::InitComm(cComm* oFrmComm, MessageTimer* oFrmTimer, const ByteArray& arrSendBuff) {
    if (oFrmComm) {
        oFrmComm->CloseComm();
    }
    if (oFrmTimer) {
        oFrmTimer->setEnabled(false);
        oFrmTimer->setInterval(kAnnounceDelayMs);
    }
    detach();
    oComm_ = oFrmComm;
    oTimer_ = oFrmTimer;
    if (oFrmComm) {
        links_.push_back(connect(oFrmComm, &cComm::OnComm, this, &cAutoComm::oComm_OnComm));
        links_.push_back(connect(oFrmComm, &cComm::OnSend, this, &cAutoComm::oComm_OnSend));
    }
    if (oFrmTimer) {
        // The owner connected to this timer when it built its window, so its handler runs
        // first on every tick; ours then sets the interval the next step needs. The other
        // way round the owner would switch off the timer we had just started.
        links_.push_back(connect(oFrmTimer, &MessageTimer::tick, this, &cAutoComm::onTick));
    }
    probeFrame_ = arrSendBuff;
    detectState_ = 0;
    comPort_ = 0;
    baudPos_ = -1;
}

void cAutoComm::StartAutoDetect() {
    detectState_ = 1;
    comPort_ = 0;
    baudPos_ = -1;
    if (oTimer_) {
        oTimer_->setEnabled(true);
    }
}

void cAutoComm::detach() {
    for (const QMetaObject::Connection& link : links_) {
        disconnect(link);
    }
    links_.clear();
    oComm_ = nullptr;
    oTimer_ = nullptr;
}

std::int32_t cAutoComm::Baudrate() const {
    return rateAt(baudPos_);
}

std::int32_t cAutoComm::rateAt(std::int32_t pos) const {
    if (pos < 0 || static_cast<std::size_t>(pos) >= baudList_.size()) {
        return 0;
    }
    return baudList_[static_cast<std::size_t>(pos)];
}

void cAutoComm::oComm_OnComm() {
    // Received bytes are taken 300 ms after the last announcement, whatever step is running.
    if (oTimer_) {
        oTimer_->setEnabled(false);
        oTimer_->setInterval(kAnnounceDelayMs);
        oTimer_->setEnabled(true);
    }
    detectState_ = 3;
}

void cAutoComm::oComm_OnSend(const ByteArray& /*SendBytes*/) {}

void cAutoComm::onTick() {
    // Listeners of our events, and anything run by a yield, may release this scanner, the port
    // object or the timer; every step after an emit or a yield first checks what it needs.
    const QPointer<cAutoComm> self(this);
    const auto survivedYield = [&] {
        yield_.yield();
        return self && oComm_ && oTimer_;
    };
    const std::int32_t lastPos = static_cast<std::int32_t>(baudList_.size()) - 1;

    if (oTimer_) {
        oTimer_->setEnabled(false);
    }

    switch (detectState_) {
        case 1: {
            if (baudPos_ == lastPos || comPort_ == 0) {
                baudPos_ = -1;
                ++comPort_;
                if (comPort_ > kLastPort) {
                    emit AllOK();
                    return;
                }
            }
            ++baudPos_;
            emit StartDetect(comPort_, Baudrate());
            if (!self) {
                return;
            }
            if (oComm_) {
                oComm_->CloseComm();
            }
            if (!survivedYield()) {
                return;
            }
            oComm_->OpenComm(comPort_, Baudrate(), 0, 0);
            if (oComm_->PortOpen()) {
                // A copy, so the write never reads from a scanner released while it runs.
                const ByteArray probe = probeFrame_;
                oComm_->SendData(probe);
                if (!self || !oComm_ || !oTimer_ || !survivedYield()) {
                    return;
                }
                detectState_ = 2;
                oTimer_->setInterval(replyWindowMs(probeFrame_.size(), Baudrate()));
                oTimer_->setEnabled(true);
                return;
            }
            emit EndDetect(comPort_, Baudrate(), false);
            if (!self) {
                return;
            }
            baudPos_ = lastPos;
            break;
        }
        case 2:
            if (oComm_) {
                oComm_->CloseComm();
            }
            if (oTimer_) {
                oTimer_->setInterval(kBetweenAttemptsMs);
                oTimer_->setEnabled(true);
            }
            detectState_ = 1;
            emit EndDetect(comPort_, Baudrate(), false);
            return;
        case 3:
            if (oComm_) {
                replyBytes_ = oComm_->GetData();
            }
            continueScan_ = false;
            if (oComm_) {
                oComm_->CloseComm();
            }
            emit RecvData(replyBytes_, continueScan_);
            if (!self) {
                return;
            }
            emit EndDetect(comPort_, Baudrate(), true);
            if (!self) {
                return;
            }
            if (!continueScan_) {
                // The owner may release us here: nothing of ours is touched after this.
                emit AllOK();
                return;
            }
            break;
        default:
            return;
    }

    // Common ending: the next attempt 10 ms from now.
    if (oTimer_) {
        oTimer_->setInterval(kBetweenAttemptsMs);
        oTimer_->setEnabled(true);
    }
    detectState_ = 1;
}

void cAutoComm::GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL,
                       std::uint8_t& crcH) const {
    ::GetCRC(Data, Nums, crcL, crcH);
}

bool cAutoComm::CheckCRC(const ByteArray& Data, int Nums) const {
    return ::CheckCRC(Data, Nums);
}

std::string cAutoComm::GetHEXString(const ByteArray& bData) const {
    return ::GetHEXString(bData);
}

ByteArray cAutoComm::GetByteArrForHexString(std::string_view inHexString,
                                            std::string_view Delimiter) const {
    return ::GetByteArrForHexString(inHexString, Delimiter);
}
