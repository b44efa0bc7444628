// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/eventyield.h"
#include "platform/messageboxes.h"
#include "platform/settingsstore.h"
#include "platform/tickcounter.h"
#include "platform/timer.h"
#include "platform/types.h"
#include "serial/seriallib.h"
#include "ui/portaccess.h"

class cComm;
#include "autodetect/cautocomm.h"
struct CommandRow;
struct ReplyChange;
class QAction;
class QMenu;
class QPlainTextEdit;
class TrendWindow;
class CalibrationDialog;
class ScanDialog;
struct FoundModule;

// What the main window borrows from the platform; tests hand it fakes.
struct FrmMainDeps {
    SerialLib* serial = nullptr;
    const TickCounter* ticks = nullptr;
    EventYield* yield = nullptr;
    MessageBoxes* boxes = nullptr;
    SettingsStore* settings = nullptr;  // the store of the executable's name
    TimerFactory timers;                // makes Timer1 and timerPCComm
    // Asks for the file to save the monitor's log in, starting from `suggested`; empty when
    // the user cancels. A standard file dialog when unset.
    std::function<QString(QWidget* parent, const QString& suggested)> saveFileName;
    // Why a device of the port map did not open (checkPortAccess when unset); asked only when
    // no port opened, to say why in the "未发现串口!" box.
    std::function<PortAccess(const std::string& device)> portAccess;
    // The module search's time and its waits (ScanDialog's own when unset).
    const Clock* clock = nullptr;
    std::function<void(int ms)> pause;
};

// The main window. Members are named as the controls and routines they stand for.
class frmMain : public QWidget {
    Q_OBJECT
  public:
    explicit frmMain(FrmMainDeps deps, QWidget* parent = nullptr);
    ~frmMain() override;

    // Load runs before the window is first shown; Unload closes the port and releases the
    // scanner and the port object, in that order. Unload runs once; closing the window runs it.
    void Form_Load();
    void Form_Unload();
    bool isUnloaded() const { return unloaded_; }
    bool isLoaded() const { return loaded_; }

    // A control by its object name.
    template <class T>
    T* ctl(const char* name) const {
        return findChild<T*>(QString::fromLatin1(name));
    }

    // ---- port panel and monitor ----
    // The monitor keeps the newest entries, whole, up to this many lines (a frame's entry is
    // two: label and hex); older ones go. The bound keeps a full monitor, and with it the
    // whole program, well under 100 MB (tests/bench/monitor_flood.sh measures it).
    static constexpr int kMonitorMaxEntries = 20000;
    static constexpr int kMonitorMaxLines = 2 * kMonitorMaxEntries;
    // And up to this many characters, so that long frames (a 255-byte frame is 765
    // characters of hex) keep it bounded as well: about 2,600 entries of such frames.
    static constexpr int kMonitorMaxChars = 2'000'000;
    bool AllowMonitor = false;
    void SetButtonState();
    // Lists the ports that open now, keeping the chosen one when it is still there; runs when
    // the port list drops down, not while the port is open.
    void refreshPortList();
    void AddMonitorLine(const QString& text);
    // The monitor's context menu: the standard entries and "保存日志..."; the caller owns it.
    QMenu* monitorContextMenu();
    // Saves the monitor's text, UTF-8, to a file the user chooses.
    void saveMonitorLog();

    // The port panel's context menu ("查找模块..."); the caller owns it.
    QMenu* portPanelContextMenu();
    // Opens the module search on the chosen port; it starts once the dialog shows.
    void showScanDialog();
    ScanDialog* scanDialog() const;  // null until first shown
    // The port panel and the station box take the found module's settings.
    void applyFoundModule(const FoundModule& module);

    // ---- the real-time temperature panel ----
    // The panel's context menu ("温度曲线..."); the caller owns it.
    QMenu* temperatureContextMenu();
    // TC's own menu: the standard editing entries, then those of the panel's menu.
    QMenu* temperatureFieldMenu();
    // Opens the trend window, made at the first call; the window's start does without it.
    void showTrendWindow();
    TrendWindow* trendWindow() const;  // null until first shown
    // Opens the calibration dialog ("校准..."), made at the first call.
    void showCalibrationDialog();
    CalibrationDialog* calibrationDialog() const;  // null until first shown

    // ---- register commands and replies ----
    std::int32_t PendingCmd = 0;
    ByteArray RecvBuf;
    // True when the frame went out.
    bool SendHexCommand(const QString& hexCommand);
    void HandleReply();
    // A press of the row's button.
    void runCommand(const CommandRow& row);

    // One request in flight for the whole window: the buttons, the trend's timed reads and
    // the calibration share one queue, and a request goes out only when the one before has
    // been answered or its reply window has passed.
    enum class Origin { User, Trend, Calibration };
    struct Outcome {
        bool answered = false;  // the module's answer was handed over
        QString text;           // what it put into its text field, if any
    };
    using Done = std::function<void(const Outcome&)>;
    // Checks the press now (a box says why it is refused: false) and sends it when the line is
    // free. A timed read is dropped while one of its origin is waiting, and waits behind the
    // user's presses.
    bool submitCommand(const CommandRow& row, Origin origin, Done done = {});
    bool requestInFlight() const { return inFlight_.has_value(); }
    std::size_t requestsWaiting() const { return queue_.size(); }
    // The time a request waits for the first bytes of its reply, at the open line's rate.
    int replyWindowMs() const;
    // The module's temperature register as last seen, and whether it was seen sending unasked.
    std::optional<std::int32_t> knownTemperature() const { return temperatureWord_; }
    bool autoSendSeen() const { return autoSendSeen_; }

    // ---- objects and timers ----
    cComm* oComm() const { return oComm_.get(); }
    cAutoComm* oAC() const { return oAC_.data(); }
    MessageTimer* Timer1() const { return timer1_; }
    MessageTimer* timerPCComm() const { return timerPCComm_; }
    const FrmMainDeps& deps() const { return deps_; }

  signals:
    // After Form_Unload has run.
    void unloaded();
    // A reply has put `text` into TC.
    void temperatureShown(const QString& text);
    // A reply has put `text` into tadjust.
    void offsetShown(const QString& text);

  public slots:
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();
    void Command1_Click();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildLayout();
    void fillPortList(const std::vector<std::int32_t>& ports, int count);
    void setUpTemperaturePanel();
    void trendPortState(bool open);
    void closeTrendWindow();
    void setUpCalibration();
    void calibrationPortState(bool open);
    void closeCalibrationDialog();
    // Sends the button's command for the dialog; `shown` is told the text its reply filled.
    void calibrationRequest(const char* button, void (CalibrationDialog::*shown)(const QString&));
    void connectCommands();
    // What the question before a write says when this PC could not follow the module to the
    // new setting (1.5 stop bits, a rate the rate table lacks); empty when it can.
    QString unfollowableText(const CommandRow& row, int chosenIndex) const;
    void applyBtRule();
    // TESDATA's tooltip: the specified text, then what the raw number reads as for the chosen
    // sensor type (ohms for the platinum ones).
    void updateResistanceTip();
    void oComm_OnComm();
    void Timer1_Timer();
    void oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void oAC_RecvData(ByteArray& outData, bool& isContinue);
    void oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void oAC_AllOK();
    void releaseScanner();
    void logReceived(const ByteArray& frame);
    QString noPortText() const;

    struct Request {
        const CommandRow* row = nullptr;
        QString text;  // the hex command text, built at the press
        int station = 0;
        Origin origin = Origin::User;
        Done done;
        int tries = 0;  // sends beyond the first
    };
    struct Candidate {
        std::int32_t value = 0;
        ByteArray frame;
    };
    void startRequest(Request r);
    void sendNext();
    // The bytes of one fetch: decoded under the code in force, for the request in flight if
    // there is one. True when they answered it.
    void processFetch(const ByteArray& fetched);
    void applyChange(const ReplyChange& change, QString* shown);
    void checkReplyWindow();
    bool replyWindowOver() const;
    void replyWindowEnded();
    // Ends the request in flight; the next one goes once `release` runs (after boxes and logs).
    Request endRequest();
    void finishRequest(Request r, const Outcome& outcome);
    void abandonRequests();
    void noteAutoSend(const ByteArray& frame);
    void say(const QString& chinese, const QString& english);

    FrmMainDeps deps_;
    MessageTimer* timer1_ = nullptr;
    MessageTimer* timerPCComm_ = nullptr;
    std::unique_ptr<cComm> oComm_;
    QPointer<cAutoComm> oAC_;
    bool unloaded_ = false;
    // Stand-ins for dependencies left unset; the monitor; whether Form_Load has run.
    struct OwnDeps;
    std::unique_ptr<OwnDeps> own_;
    QPlainTextEdit* txtMonitor_ = nullptr;
    bool loaded_ = false;
    // Set while applyBtRule changes bt, whose choice events lead back to it.
    bool btRuleBusy_ = false;
    // Station of the last command sent (0: any station may answer).
    int replyStation_ = 0;
    std::optional<Request> inFlight_;
    std::deque<Request> queue_;
    std::uint32_t sentAt_ = 0;
    std::vector<Candidate> candidates_;    // of the read in flight, over its fetches
    std::optional<std::int32_t> suspect_;  // the value an undecided first try brought
    bool spoilt_ = false;     // bytes failing their check came for the request in flight
    bool lateReply_ = false;  // the last request ended without a reply
    int holding_ = 0;         // a reply's boxes and logs are still to come
    bool autoSendSeen_ = false;
    std::optional<std::int32_t> temperatureWord_;
    int lineBaud_ = 9600;
    int lineBitsPerChar_ = 10;
    QAction* showTrend_ = nullptr;
    QPointer<TrendWindow> trend_;
    QAction* showCalibration_ = nullptr;
    QPointer<CalibrationDialog> calibration_;
    QPointer<ScanDialog> scan_;
};
