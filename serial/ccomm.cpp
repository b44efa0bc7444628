// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/ccomm.h"

#include <algorithm>
#include <cmath>

#include "serial/baudtable.h"

// Runs one serial port through a SerialLib: OpenComm sets up the line, SendData writes, and a 50
// ms timer drives Poll, which gathers incoming bytes in dataBuf_. After more than frameGap_ ms
// without new bytes Poll raises OnComm, and GetData then hands over the burst and empties the
// buffer. Reception needs a timer from InitObject. The constructor fills the rate table because
// OpenComm looks rates up without filling it.
cComm::cComm(SerialLib& lib, const TickCounter& ticks, QObject* parent)
    : QObject(parent), lib_(lib), ticks_(ticks) {
    InitBaudTables();
    frameGap_ = 100;
    readBuf_.assign(ReadBufSize, 0);
    dataBuf_.assign(DataBufSize, 0);
}

cComm::~cComm() {
    if (oTimer_) {
        oTimer_->setEnabled(false);
    }
    CloseComm();
}

void cComm::InitObject(MessageTimer* oFrmTimer) {
    if (oTimer_) {
        disconnect(oTimer_, nullptr, this, nullptr);
    }
    // A null timer only detaches the old one. A new timer stays disabled until OpenComm succeeds.
    if (oFrmTimer) {
        oFrmTimer->setEnabled(false);
        oFrmTimer->setInterval(50);
        connect(oFrmTimer, &MessageTimer::tick, this, &cComm::Poll);
    }
    oTimer_ = oFrmTimer;
}

int cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
    outComPortList.assign(kHighestPort, 0);
    int found = 0;
    for (int n = 1; n <= kHighestPort; ++n) {
        // Ports that open are packed at the front: if 3 and 7 open, the list is 3, 7, 0, 0 and so
        // on, and the result is 2.
        if (lib_.sio_open(n) == 0) {
            outComPortList[static_cast<std::size_t>(found++)] = n;
        }
        lib_.sio_close(n);
    }
    return found;
}

int cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                    std::int32_t Parity) {
    if (portOpen_) {
        return 2;
    }
    portNo_ = ComPort;
    baudCode_ = static_cast<std::int16_t>(GetBaudIndex(Baudrate));
    // StopBit is a choice, not a count: 0 means one stop bit, 1 means two. Other values keep the
    // code set before.
    if (StopBit == 0) {
        stopBitsCode_ = LineMode::Stop1;
    } else if (StopBit == 1) {
        stopBitsCode_ = LineMode::Stop2;
    }
    if (Parity == 0) {
        parityCode_ = LineMode::ParityNone;
    } else if (Parity == 1) {
        parityCode_ = LineMode::ParityOdd;
    } else if (Parity == 2) {
        parityCode_ = LineMode::ParityEven;
    }
    if (baudCode_ == -1) {
        return 3;
    }
    // No Poll may read the port while it is half configured. The timer restarts only on success.
    if (oTimer_) {
        oTimer_->setEnabled(false);
    }
    if (lib_.sio_open(portNo_) == 0 && ApplyPortSettings()) {
        portOpen_ = true;
        if (oTimer_) {
            oTimer_->setEnabled(true);
        }
        return 0;
    }
    // Also reached when the port opened but refused its settings, so it is not left held.
    lib_.sio_close(portNo_);
    return 1;
}

bool cComm::ApplyPortSettings() {
    if (lib_.sio_ioctl(portNo_, baudCode_, parityCode_ | dataBitsCode_ | stopBitsCode_) != 0) {
        return false;
    }
    int flow = FlowMode::None;
    if (hwFlow_ == 1) {
        flow |= FlowMode::Hardware;
    }
    if (swFlow_ == 1) {
        flow |= FlowMode::Software;
    }
    if (lib_.sio_flowctrl(portNo_, flow) != 0) {
        return false;
    }
    if (lib_.sio_DTR(portNo_, dtrState_) != 0) {
        return false;
    }
    // Under hardware flow control RTS belongs to the handshake, so it is set by hand only without
    // it.
    if (hwFlow_ == 0 && lib_.sio_RTS(portNo_, rtsState_) != 0) {
        return false;
    }
    const std::int32_t rate = lib_.sio_getbaud(portNo_);
    std::int32_t t = 1;
    if (rate > 0) {
        // nearbyint rounds half to even under the default rounding mode.
        t = static_cast<std::int32_t>(std::nearbyint(1000.0 / rate));
    }
    // The 100 ms floor decides at ordinary rates: even 50 baud gives 20 * 3 = 60.
    t = std::max(t, 1) * 3;
    lib_.sio_SetWriteTimeouts(portNo_, std::max(t, 100));
    return true;
}

bool cComm::SendData(const ByteArray& arrData) {
    std::int32_t saved = 0;
    lib_.sio_GetWriteTimeouts(portNo_, saved);
    const std::int32_t rate = lib_.sio_getbaud(portNo_);
    double b = rate > 0 ? 1000.0 / rate : 1.0;
    b = std::max(b, 1.0);
    // Allows 512 byte times of at least 1 ms each: 512 ms at 9600 baud, 1707 ms at 300.
    lib_.sio_SetWriteTimeouts(portNo_, static_cast<std::int32_t>(std::nearbyint(b * 256 * 2)));
    const int len = static_cast<int>(arrData.size());
    const int written = len > 0 ? lib_.sio_write(portNo_, arrData.data(), len) : 0;
    lib_.sio_SetWriteTimeouts(portNo_, saved);
    emit OnSend(arrData);
    return len > 0 && written == len;
}

void cComm::Poll() {
    const int n = lib_.sio_read(portNo_, readBuf_.data(), ReadBufSize);
    if (n > 0) {
        // A full buffer drops what does not fit; nothing is written past its end.
        const int room = DataBufSize - dataLen_;
        const int take = std::min(std::min(n, ReadBufSize), room);
        std::copy_n(readBuf_.begin(), take, dataBuf_.begin() + dataLen_);
        dataLen_ += take;
        recvIdle_ = false;
        lastRecvTick_ = ticks_.now();
    }
    if (!recvIdle_) {
        if (ticksSince(lastRecvTick_, ticks_.now()) > static_cast<std::uint32_t>(frameGap_)) {
            // Set before the signal, so a Poll that runs while a slot is still busy does not
            // announce the same burst again.
            recvIdle_ = true;
            emit OnComm();
        }
    }
}

ByteArray cComm::GetData() {
    ByteArray copy;
    // The result is never empty: with nothing stored it is the first byte of the buffer, so
    // DataLen tells the two cases apart.
    if (dataLen_ == 0) {
        copy.push_back(dataBuf_[0]);
    } else {
        copy.assign(dataBuf_.begin(), dataBuf_.begin() + dataLen_);
    }
    dataLen_ = 0;
    return copy;
}

void cComm::CloseComm() {
    lib_.sio_close(portNo_);
    portOpen_ = false;
}
