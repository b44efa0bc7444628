// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmMain.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <optional>
#include <set>

#include "serial/ccomm.h"
#include "ui/appidentity.h"
#include "ui/layout.h"
#include "ui/qtplatform.h"
#include "ui/savefile.h"
#include "ui/scandialog.h"

namespace {

// The chosen port's entry text ("COM5"), saved beside its list position "ComPort".
constexpr const char* kPortNameKey = "ComPortName";

// A saved list position: a whole number, or nothing when the text is not one.
std::optional<long long> savedIndex(const SettingsStore* store, const char* key) {
    if (store == nullptr) {
        return 0;
    }
    const QString text =
        store->value(QStringLiteral("Config"), QString::fromLatin1(key), QStringLiteral("0"));
    bool ok = false;
    const long long n = text.trimmed().toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return n;
}

// A bad saved value counts as absent (the first entry); a number naming no entry chooses none.
void chooseSaved(QComboBox* list, const SettingsStore* store, const char* key) {
    const long long n = savedIndex(store, key).value_or(0);
    list->setCurrentIndex(n >= 0 && n < list->count() ? static_cast<int>(n) : -1);
}

}  // namespace

struct frmMain::OwnDeps {
    ClosedSerialLib serial;  // no library handed over: no port opens
    QtTickCounter ticks;
    QtEventYield yield;
    QtMessageBoxes boxes;
};

frmMain::frmMain(FrmMainDeps deps, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      deps_(std::move(deps)),
      own_(std::make_unique<OwnDeps>()) {
    if (deps_.serial == nullptr) {
        deps_.serial = &own_->serial;
    }
    if (deps_.ticks == nullptr) {
        deps_.ticks = &own_->ticks;
    }
    if (deps_.yield == nullptr) {
        deps_.yield = &own_->yield;
    }
    if (deps_.boxes == nullptr) {
        deps_.boxes = &own_->boxes;
    }
    if (!deps_.timers) {
        deps_.timers = qtTimerFactory();
    }
    if (!deps_.portAccess) {
        deps_.portAccess = checkPortAccess;
    }

    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(layout::mainCaption());
    setWindowIcon(applicationIcon());
    setFont(layout::songFont(layout::kMainFontPt));
    buildLayout();
    layout::fixSizeAndCentre(this, layout::kMainWidth, layout::kMainHeight);
    txtMonitor_ = ctl<QPlainTextEdit>("txtMonitor");
    if (!deps_.saveFileName) {
        deps_.saveFileName = [](QWidget* owner, const QString& suggested) {
            return QFileDialog::getSaveFileName(owner, QStringLiteral("保存日志"), suggested,
                                                QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
        };
    }
    txtMonitor_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(txtMonitor_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const std::unique_ptr<QMenu> menu(monitorContextMenu());
        menu->exec(txtMonitor_->viewport()->mapToGlobal(pos));
    });
    auto* portPanel = ctl<QWidget>("Frame1");
    portPanel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(portPanel, &QWidget::customContextMenuRequested, this,
            [this, portPanel](const QPoint& pos) {
                const std::unique_ptr<QMenu> menu(portPanelContextMenu());
                menu->exec(portPanel->mapToGlobal(pos));
            });
    // The document drops its oldest lines past the bound (+1: the empty line after the last
    // break); the undo history goes with it, so memory stays bounded too.
    txtMonitor_->setMaximumBlockCount(kMonitorMaxLines + 1);

    // Timer1 first: listeners of a shared timer run in connection order, and the window's
    // own handler must come before a scanner's.
    timer1_ = deps_.timers(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setEnabled(false);
    timer1_->setInterval(300);
    connect(timer1_, &MessageTimer::tick, this, &frmMain::Timer1_Timer);
    // Stays at 0 (no ticks) until the port object takes it over.
    timerPCComm_ = deps_.timers(this);
    timerPCComm_->setObjectName(QStringLiteral("timerPCComm"));
    timerPCComm_->setEnabled(false);
    timerPCComm_->setInterval(0);

    connect(ctl<QPushButton>("cmdOpenPort"), &QPushButton::clicked, this,
            &frmMain::cmdOpenPort_Click);
    connect(ctl<QPushButton>("cmdClosePort"), &QPushButton::clicked, this,
            &frmMain::cmdClosePort_Click);
    connect(ctl<QPushButton>("Command23"), &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(ctl<QPushButton>("Command1"), &QPushButton::clicked, this, &frmMain::Command1_Click);
    // Adapters plugged in after the start show up when the list is opened.
    connect(ctl<ListCombo>("ComboPort"), &ListCombo::popupAboutToShow, this,
            &frmMain::refreshPortList);
    // bt's rule also runs when the list loses the focus.
    if (auto* bt = ctl<QComboBox>("bt")) {
        bt->installEventFilter(this);
    }
    connectCommands();
    setUpTemperaturePanel();
}

frmMain::~frmMain() {
    if (loaded_ && !unloaded_) {
        Form_Unload();
    }
}

void frmMain::buildLayout() {
    layout::buildControls(this, layout::mainControls(), layout::kMainFontPt);
}

void frmMain::Form_Load() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    AllowMonitor = true;

    oAC_ = new cAutoComm(*deps_.yield, this);
    connect(oAC_, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect);
    connect(oAC_, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData);
    connect(oAC_, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect);
    connect(oAC_, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK);
    oComm_ = std::make_unique<cComm>(*deps_.serial, *deps_.ticks);
    connect(oComm_.get(), &cComm::OnComm, this, &frmMain::oComm_OnComm);

    oComm_->InitObject(timerPCComm_);
    // After the port object's poll: a reply window is judged on what that poll found.
    connect(timerPCComm_, &MessageTimer::tick, this, &frmMain::checkReplyWindow);
    SetButtonState();
    ctl<QComboBox>("StopBit")->setCurrentIndex(0);
    ctl<QComboBox>("Parity")->setCurrentIndex(0);

    std::vector<std::int32_t> ports;
    const int count = oComm_->GetComPortList(ports);
    auto* comboPort = ctl<QComboBox>("ComboPort");
    if (count == 0) {
        // A modal box runs a nested event loop; nothing above depends on state it could change.
        deps_.boxes->show(noPortText(), MsgIcon::Information, QStringLiteral("警告"));
    } else {
        fillPortList(ports, count);
        // The saved entry's text first: with an adapter more or less since the last run the
        // saved position names another port. The position stays the fallback, as stores
        // written before the text was kept have only that.
        const QString name =
            deps_.settings == nullptr
                ? QString()
                : deps_.settings->value(QStringLiteral("Config"), QString::fromLatin1(kPortNameKey),
                                        QString());
        const int byName = name.isEmpty() ? -1 : comboPort->findText(name, Qt::MatchFixedString);
        if (byName >= 0) {
            comboPort->setCurrentIndex(byName);
        } else {
            chooseSaved(comboPort, deps_.settings, "ComPort");
        }
    }
    chooseSaved(ctl<QComboBox>("Combt"), deps_.settings, "Baudrate");
}

void frmMain::fillPortList(const std::vector<std::int32_t>& ports, int count) {
    auto* comboPort = ctl<QComboBox>("ComboPort");
    comboPort->clear();
    for (int i = 0; i < count && i < static_cast<int>(ports.size()); ++i) {
        const int n = ports[static_cast<std::size_t>(i)];
        comboPort->addItem(QStringLiteral("COM") + QString::number(n));
        comboPort->setItemData(comboPort->count() - 1,
                               QString::fromStdString(deps_.serial->deviceOf(n)), Qt::ToolTipRole);
    }
}

void frmMain::refreshPortList() {
    // An open port stays out of the search: its number would not open a second time.
    if (!oComm_ || oComm_->PortOpen() || unloaded_) {
        return;
    }
    auto* comboPort = ctl<QComboBox>("ComboPort");
    const QString chosen = comboPort->currentText();
    std::vector<std::int32_t> ports;
    const int count = oComm_->GetComPortList(ports);
    // Filling the list fires its choice events; one for the kept choice is enough.
    {
        const QSignalBlocker quiet(comboPort);
        fillPortList(ports, count);
        comboPort->setCurrentIndex(-1);
    }
    comboPort->setCurrentIndex(chosen.isEmpty() ? -1 : comboPort->findText(chosen));
}

void frmMain::Form_Unload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    // Explicitly and in this order, not by the order in which Qt deletes children: the port
    // object's clean-up stops the poll timer, which must still exist then.
    abandonRequests();
    if (oComm_) {
        oComm_->CloseComm();
    }
    releaseScanner();
    if (scan_) {
        // A search winds down at its next step and closes its own port.
        scan_->stop();
        scan_->close();
    }
    oComm_.reset();
    closeTrendWindow();
    closeCalibrationDialog();
    hide();
    emit unloaded();
}

void frmMain::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched->objectName() == QLatin1String("bt")) {
        applyBtRule();
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::SetButtonState() {
    const bool open = oComm_ && oComm_->PortOpen();
    ctl<QWidget>("ComboPort")->setEnabled(!open);
    ctl<QWidget>("cmdOpenPort")->setEnabled(!open);
    ctl<QWidget>("cmdClosePort")->setEnabled(open);
    trendPortState(open);
    calibrationPortState(open);
}

void frmMain::cmdOpenPort_Click() {
    auto* comboPort = ctl<QComboBox>("ComboPort");
    if (!oComm_ || comboPort->currentText().isEmpty()) {
        return;
    }
    auto* combt = ctl<QComboBox>("Combt");
    const std::int32_t port = comboPort->currentText().mid(3).toInt();
    const std::int32_t baud = combt->currentText().toInt();
    const std::int32_t stopBit = ctl<QComboBox>("StopBit")->currentIndex();
    const std::int32_t parity = ctl<QComboBox>("Parity")->currentIndex();
    const int result = oComm_->OpenComm(port, baud, stopBit, parity);
    if (oComm_->PortOpen()) {
        // Another module, or the same at other settings: learnt afresh.
        abandonRequests();
        autoSendSeen_ = false;
        temperatureWord_.reset();
        lineBaud_ = baud;
        lineBitsPerChar_ = 1 + 8 + (parity != 0 ? 1 : 0) + (stopBit != 0 ? 2 : 1);
    }
    SetButtonState();
    if (!oComm_->PortOpen()) {
        // The panel stays closed; the monitor says why, as far as the library tells.
        QString why = result == 3 ? QStringLiteral("不支持波特率 %1").arg(combt->currentText())
                                  : QString::fromStdString(deps_.serial->openError(port));
        AddMonitorLine(QStringLiteral("打开 %1 失败").arg(comboPort->currentText()) +
                       (why.isEmpty() ? QString() : QStringLiteral("：") + why));
    }
    if (deps_.settings != nullptr) {
        deps_.settings->setValue(QStringLiteral("Config"), QStringLiteral("ComPort"),
                                 QString::number(comboPort->currentIndex()));
        deps_.settings->setValue(QStringLiteral("Config"), QString::fromLatin1(kPortNameKey),
                                 comboPort->currentText());
        deps_.settings->setValue(QStringLiteral("Config"), QStringLiteral("Baudrate"),
                                 QString::number(combt->currentIndex()));
        deps_.settings->sync();
    }
    ctl<QWidget>("Command1")->setEnabled(false);
}

void frmMain::cmdClosePort_Click() {
    abandonRequests();
    if (oComm_) {
        oComm_->CloseComm();
    }
    SetButtonState();
    ctl<QWidget>("Command1")->setEnabled(true);
}

namespace {
// Block states in the monitor: the lines after the first of a multi-line entry.
constexpr int kEntryContinues = 1;
}  // namespace

void frmMain::AddMonitorLine(const QString& text) {
    // Appended at the end through a cursor: the cost does not grow with the text already
    // there. CR LF becomes one paragraph break, as the box stores lines.
    QTextDocument* doc = txtMonitor_->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + QStringLiteral("\r\n"));
    // Marks the entry's later lines, so the bound never leaves one without its first.
    QTextBlock line = cursor.block().previous();
    for (qsizetype n = text.count(QStringLiteral("\r\n")); n > 0 && line.isValid(); --n) {
        line.setUserState(kEntryContinues);
        line = line.previous();
    }
    const auto dropFirstLine = [doc] {
        QTextCursor head(doc->firstBlock());
        head.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        head.removeSelectedText();
    };
    const auto dropContinuations = [doc, &dropFirstLine] {
        while (doc->firstBlock().userState() == kEntryContinues && doc->blockCount() > 1) {
            dropFirstLine();
        }
    };
    if (doc->blockCount() > kMonitorMaxLines) {
        dropContinuations();
    }
    // Long frames make few lines but much text: whole entries go by size too. The newest
    // entry and the empty line after it always stay.
    while (doc->characterCount() > kMonitorMaxChars &&
           doc->blockCount() > 2 + text.count(QStringLiteral("\r\n"))) {
        dropFirstLine();
        dropContinuations();
    }
    txtMonitor_->setTextCursor(cursor);
    txtMonitor_->ensureCursorVisible();
}

void frmMain::Command23_Click() {
    txtMonitor_->setPlainText(QStringLiteral(" "));
    txtMonitor_->moveCursor(QTextCursor::End);
}

QMenu* frmMain::monitorContextMenu() {
    QMenu* menu = txtMonitor_->createStandardContextMenu();
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("保存日志..."));
    save->setObjectName(QStringLiteral("saveMonitorLog"));
    connect(save, &QAction::triggered, this, &frmMain::saveMonitorLog);
    return menu;
}

void frmMain::saveMonitorLog() {
    // Taken now: the dialog's event loop lets frames be logged meanwhile.
    const QString text = txtMonitor_->toPlainText();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::homePath();
    }
    const QString suggested = QDir(folder).filePath(
        QStringLiteral("tm60e-log-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
        QStringLiteral(".txt"));
    const QPointer<frmMain> self(this);
    const QString path = deps_.saveFileName(this, suggested);
    if (!self || path.isEmpty()) {
        return;
    }
    // Written beside the target and renamed over it only when every byte is on the disk: a
    // full disk or a failed write leaves the old file as it was. Text mode: CR LF on Windows.
    QString why;
    QByteArray bytes = text.toUtf8();
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    if (!writeWhole(path, bytes, &why)) {
        deps_.boxes->show(QStringLiteral("无法保存日志：") + QDir::toNativeSeparators(path) +
                              QStringLiteral("\n") + why,
                          MsgIcon::Warning, QStringLiteral("警告"));
    }
}

QString frmMain::noPortText() const {
    // The devices the system (or [Ports]) named but that did not open, with the reason: on
    // Linux the usual first-day case is a user outside the group dialout.
    QStringList denied;
    QStringList busy;
    QStringList other;  // what the library said of the rest (a server that did not answer)
    std::set<std::string> seen;
    for (int n = 1; n <= 100; ++n) {
        const std::string device = deps_.serial->deviceOf(n);
        if (device.empty() || !seen.insert(device).second) {
            continue;
        }
        const PortAccess access = deps_.portAccess(device);
        const QString name = QString::fromStdString(device);
        if (access.state == PortAccess::State::PermissionDenied) {
            denied << name;
        } else if (access.state == PortAccess::State::Busy) {
            busy << (access.holder.empty()
                         ? name
                         : name + QStringLiteral("（") + QString::fromStdString(access.holder) +
                               QStringLiteral("）"));
        } else if (const std::string why = deps_.serial->openError(n); !why.empty()) {
            other << QStringLiteral("COM%1：").arg(n) + QString::fromStdString(why);
        }
    }
    QString text = QStringLiteral("未发现串口!");
    if (!denied.isEmpty()) {
        text += QStringLiteral(
                    "\n无权打开 %1：请把用户加入 dialout 组"
                    "（sudo usermod -aG dialout $USER），然后重新登录。")
                    .arg(denied.join(QStringLiteral("、")));
    }
    if (!busy.isEmpty()) {
        text += QStringLiteral("\n%1 正被其他程序使用：请关闭该程序，然后重新启动本软件。")
                    .arg(busy.join(QStringLiteral("、")));
    }
    for (const QString& line : other) {
        text += QStringLiteral("\n无法打开 ") + line;
    }
    return text;
}
