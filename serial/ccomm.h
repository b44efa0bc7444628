// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <vector>

#include "platform/tickcounter.h"
#include "platform/timer.h"
#include "platform/types.h"
#include "serial/baudtable.h"
#include "serial/seriallib.h"

// The serial port object: lists, opens and configures one port, writes frames, and polls
// for received bytes, announcing each burst once the line has been quiet for FrameGap ms.
class cComm : public QObject {
    Q_OBJECT
  public:
    static constexpr int ReadBufSize = 1024;
    static constexpr int DataBufSize = 20480;

    cComm(SerialLib& lib, const TickCounter& ticks, QObject* parent = nullptr);
    ~cComm() override;

    void InitObject(MessageTimer* oFrmTimer);
    int GetComPortList(std::vector<std::int32_t>& outComPortList);
    // 0 opened, 1 library refused, 2 already open, 3 rate not in the table.
    int OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                 std::int32_t Parity);
    // True when the whole frame was written. OnSend is raised either way.
    bool SendData(const ByteArray& arrData);
    ByteArray GetData();
    void CloseComm();

    bool PortOpen() const { return portOpen_; }
    std::int32_t DataLen() const { return dataLen_; }

    // Read-only views of the private fields, for tests and diagnostics.
    std::int32_t portNo() const { return portNo_; }
    std::int16_t baudCode() const { return baudCode_; }
    std::int16_t parityCode() const { return parityCode_; }
    std::int16_t stopBitsCode() const { return stopBitsCode_; }
    bool recvIdle() const { return recvIdle_; }
    MessageTimer* timer() const { return oTimer_.data(); }
    SerialLib& lib() const { return lib_; }

  signals:
    void OnComm();
    void OnSend(const ByteArray& SendBytes);

  private:
    bool ApplyPortSettings();
    void Poll();

    SerialLib& lib_;
    const TickCounter& ticks_;
    std::vector<std::uint8_t> readBuf_;
    std::vector<std::uint8_t> dataBuf_;
    bool portOpen_ = false;
    std::int32_t dataLen_ = 0;
    bool recvIdle_ = true;
    std::uint32_t lastRecvTick_ = 0;
    std::int32_t frameGap_ = 100;
    std::int32_t portNo_ = 1;
    std::int16_t baudCode_ = 12;  // 9600
    std::int16_t parityCode_ = LineMode::ParityNone;
    std::int16_t dataBitsCode_ = LineMode::Data8;
    std::int16_t stopBitsCode_ = LineMode::Stop1;
    std::int16_t hwFlow_ = 0;
    std::int16_t swFlow_ = 0;
    std::int16_t dtrState_ = 1;
    std::int16_t rtsState_ = 1;
    QPointer<MessageTimer> oTimer_;
};
