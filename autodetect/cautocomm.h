// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/eventyield.h"
#include "platform/timer.h"
#include "platform/types.h"
#include "serial/ccomm.h"

// The port and baud-rate scanner: ports 1 to 16, each at the rates of BaudList, one attempt
// per timer step; it borrows the owner's port object and timer and owns neither.
class cAutoComm : public QObject {
    Q_OBJECT
  public:
    explicit cAutoComm(EventYield& yield, QObject* parent = nullptr);
    ~cAutoComm() override;

    void InitComm(cComm* oFrmComm, MessageTimer* oFrmTimer, const ByteArray& arrSendBuff);
    void StartAutoDetect();

    // Read-only: the current attempt's port, and its rate (0 while BaudPos is outside the list).
    std::int32_t ComPort() const { return comPort_; }
    std::int32_t Baudrate() const;

    // The frame codec as the scanner's own members.
    void GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) const;
    bool CheckCRC(const ByteArray& Data, int Nums) const;
    std::string GetHEXString(const ByteArray& bData) const;
    ByteArray GetByteArrForHexString(std::string_view inHexString,
                                     std::string_view Delimiter) const;

    // For tests.
    std::int32_t detectState() const { return detectState_; }
    std::int32_t baudPos() const { return baudPos_; }
    const std::vector<std::int32_t>& baudList() const { return baudList_; }

    // Cuts every connection to the borrowed objects at once (the owner releases the scanner
    // inside its own AllOK; destruction then follows later).
    void detach();

  signals:
    void RecvData(ByteArray& outData, bool& isContinue);
    void StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void AllOK();

  private:
    void oComm_OnComm();
    void oComm_OnSend(const ByteArray& SendBytes);
    void onTick();
    std::int32_t rateAt(std::int32_t pos) const;

    EventYield& yield_;
    QPointer<cComm> oComm_;
    QPointer<MessageTimer> oTimer_;
    std::int32_t detectState_ = 0;
    std::vector<std::int32_t> baudList_;
    std::int32_t comPort_ = 0;
    std::int32_t baudPos_ = 0;
    ByteArray probeFrame_;
    ByteArray replyBytes_;
    bool continueScan_ = false;
    std::vector<QMetaObject::Connection> links_;
};
