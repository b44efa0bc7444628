// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "line/telnetcodec.h"
#include "sim/virtualmodule.h"

class QSocketNotifier;

// Serves a serial line on TCP as a serial device server does: it opens the line's device node
// like any tool would, and carries bytes between it and one client at a time (a new client
// takes the line from the one before).
//
// With the com-port option (rfc2217) the settings the client asks for are set on the device,
// and the answer tells what was set; in front of a pseudo-terminal the virtual module reads
// them there, so its check of the tool's line settings works across the network. Raw TCP keeps
// the device at the server's own settings, whatever the client wants. Between clients the
// device is closed again, resting at 50 Bd like a pseudo-terminal no tool holds.
class NetServe : public QObject {
    Q_OBJECT
  public:
    // Bytes for the client waiting to leave: past it, what the client does not take (answers,
    // the line's bytes) is dropped and counted, so a client that never reads costs no memory.
    static constexpr qint64 kMaxUnsent = 64 * 1024;
    // Bytes from the client taken in at a time; TCP holds the rest.
    static constexpr qint64 kMaxUnread = 64 * 1024;
    // Bytes from the client waiting for the line, which carries them at its rate: past it, what
    // the client sends is dropped and counted, so a client that floods the line neither grows
    // the server nor leaves the module answering it long after.
    static constexpr std::size_t kMaxToLine = 64 * 1024;
    // Bytes handed to the line at once when it is free; a frame is at most this long.
    static constexpr std::size_t kLineBurst = 256;

    NetServe(NetAddress::Kind kind, QString device, const SimLineSettings& ownLine,
             QObject* parent = nullptr);
    ~NetServe() override;

    // Starts listening; false with errorString() when the address cannot be taken.
    bool listen(const QHostAddress& address, std::uint16_t port);
    // The address as a client names it, with the port actually taken.
    std::string url() const;
    QString errorString() const { return error_; }
    bool hasClient() const { return client_ != nullptr; }

  signals:
    // Connections, line settings asked and set, refusals: one line each, for the log.
    void note(const QString& text);

  private:
    void onNewConnection();
    void onClientReadable();
    void onDeviceReadable();
    void dropClient(const QString& why);
    void handleComPort(const TelnetCodec::ComPortMessage& m);
    void answer(std::uint8_t command, const ByteArray& payload);
    bool applyLine(const SimLineSettings& line);
    void sendToClient(const ByteArray& bytes);
    void toLine(const ByteArray& bytes);
    // Hands what waits to the line as fast as it carries it at its settings.
    void pumpLine();
    std::int64_t nowUs() const;
    std::int64_t wireUs(std::size_t bytes) const;

    NetAddress::Kind kind_;
    QString device_;
    SimLineSettings ownLine_;
    SimLineSettings line_;  // what the device is set to while a client is there
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    std::unique_ptr<TelnetCodec> codec_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> deviceNotifier_;
    QString error_;
    std::uint64_t dropped_ = 0;  // for the client now there
    ByteArray waiting_;          // from the client, for the line
    std::uint64_t droppedToLine_ = 0;
    QElapsedTimer clock_;
    std::int64_t lineFreeAtUs_ = 0;  // when what was handed to the line has crossed it
    // A client that left while the module still had its requests to answer: the next one gets
    // the line (its settings, its bytes) once those answers have gone out to nobody.
    std::int64_t answeredAtUs_ = 0;
    bool holding_ = false;
    QTimer lineTimer_;
};
