// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layout.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>

namespace layout {

// Turns two static tables, one for the main window and one for the splash, into live Qt widgets.
// buildControls() walks a table from top to bottom, has makeControl() create each widget,
// remembers it by name so that later rows can stand inside it, and then applies font, geometry,
// tooltip and colour. A panel's row must therefore come before the rows that name it as parent.
// The captions and fonts come from small helpers, and the widget classes at the end serve the
// shape, list and combo kinds.
QString mainCaption() {
    return QStringLiteral("TM60-E 调试软件 ") + QString::fromLatin1(kMakerWebAddress).toUpper() +
           QLatin1Char(' ') + QLatin1String(kVersion);
}

QString splashTitle() {
    return QStringLiteral("TM60-E温度变送模块调试软件 Korvath") + QLatin1Char(' ') +
           QLatin1String(kVersion);
}

// Qt tries the families in this order, so the first one installed supplies the text and the later
// ones stand in for it.
QStringList songFamilies() {
    return {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
            QStringLiteral("AR PL SungtiL GB"), QStringLiteral("Noto Serif CJK SC")};
}

QFont songFont(double pointSize, bool bold) {
    QFont f;
    f.setFamilies(songFamilies());
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    f.setItalic(false);
    return f;
}

namespace {

// Shared by the lists Combt and bt. frmMain::applyFoundModule() looks a rate up by its plain
// decimal text, so entries must stay bare digits; a rate that is not listed leaves the selection
// as it was.
const std::vector<const char*> kBaudRates = {"300",   "600",   "1200",  "2400",  "4800",  "9600",
                                             "19200", "38400", "43000", "56000", "57600", "115200"};

// The starting text of the monitor. Each CR LF pair becomes one line break there.
constexpr const char* kNotice =
    "本软件不支持43000波特率\r\n"
    "地址为0只能接一个设备\r\n";

constexpr std::int64_t kBlue = 0xFF0000;  // 0xBBGGRR

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. A row
// reads: name, kind, parent, left, top, width, height, font size (0 takes the window's), text,
// entries, tooltip, extras. Positions count from the parent's corner, and a later sibling is drawn
// in front. Names are lookup keys for ctl(), and applyFoundModule() picks Parity and StopBit
// entries by index, so renaming a row or reordering those entries breaks code elsewhere.
const std::vector<ControlDef>& mainControls() {
    using K = Kind;
    // clang-format off
    static const std::vector<ControlDef> table = {
        // On the window, top to bottom.
        {"Label5", K::Label, nullptr, 225, 120, 9960, 615, 27.75, "TM60-E调试软件", {}, nullptr, {.bold = true, .align = Align::Centre, .textBgr = kBlue}},
        {"Frame1", K::Panel, nullptr, 240, 840, 3930, 1095, 9, "通迅口", {}, nullptr},
        {"Frame15", K::Panel, nullptr, 5400, 960, 975, 810, 10.5, "地址", {}, nullptr},
        {"Command25", K::Button, nullptr, 6600, 1080, 1335, 495, 9, "复位通信参数", {}, "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1"},
        {"Command38", K::Button, nullptr, 8040, 1080, 1335, 495, 0, "重启模块", {}, nullptr},
        {"Frame3", K::Panel, nullptr, 240, 2040, 3135, 855, 10.5, "实时温度", {}, nullptr},
        {"Frame2", K::Panel, nullptr, 3600, 2040, 3135, 855, 10.5, "自动发送功能", {}, nullptr},
        {"autosenden", K::Shape, nullptr, 6720, 2400, 375, 375, 0, "", {}, nullptr},
        {"Frame4", K::Panel, nullptr, 7200, 2040, 3135, 810, 10.5, "传感器类型设置", {}, "(-12.8-12.7)"},
        {"Frame5", K::Panel, nullptr, 240, 3000, 3135, 855, 10.5, "站地址设置", {}, nullptr},
        {"Frame13", K::Panel, nullptr, 3600, 3000, 3135, 855, 10.5, "自动发送时间间隔（0.1S）", {}, nullptr},
        {"Frame24", K::Panel, nullptr, 7200, 3000, 3135, 855, 10.5, "停止位", {}, nullptr},
        {"Frame7", K::Panel, nullptr, 240, 3960, 3135, 855, 10.5, "波特率", {}, nullptr},
        {"Frame12", K::Panel, nullptr, 3600, 3960, 3135, 855, 10.5, "自动发送协议", {}, nullptr},
        {"Frame23", K::Panel, nullptr, 7200, 3960, 3135, 885, 10.5, "校验", {}, nullptr},
        {"Frame6", K::Panel, nullptr, 240, 4920, 3135, 855, 10.5, "偏移值设置(-12.8-12.7)", {}, nullptr},
        {"Frame11", K::Panel, nullptr, 3600, 4920, 3135, 810, 10.5, "ID", {}, nullptr},
        {"Frame8", K::Panel, nullptr, 7200, 4920, 3135, 855, 10.5, "环境温度", {}, nullptr},
        {"Frame20", K::Panel, nullptr, 240, 5880, 3135, 855, 10.5, "电阻值", {}, nullptr},
        {"Frame9", K::Panel, nullptr, 3600, 5880, 3135, 855, 10.5, "通信LED闪模式设置", {}, nullptr},
        // The monitor comes before CLR so that the button, which overlaps its top edge, is
        // drawn in front and stays clickable.
        {"txtMonitor", K::Monitor, nullptr, 240, 6840, 10050, 1605, 9, kNotice, {}, nullptr, {.align = Align::Left}},
        {"Command23", K::Button, nullptr, 8880, 6720, 825, 330, 0, "CLR", {}, nullptr},

        // Port panel.
        {"ComboPort", K::List, "Frame1", 120, 240, 975, 300, 9, "", {}, nullptr},
        {"Combt", K::List, "Frame1", 1200, 240, 1215, 330, 10.5, "", kBaudRates, "不支持43000"},
        {"StopBit", K::List, "Frame1", 2520, 240, 1215, 330, 10.5, "", {"1", "2"}, "不支持1.5位"},
        {"Parity", K::List, "Frame1", 2520, 600, 1215, 330, 10.5, "", {"None", "Odd", "Even"}, "不支持43000"},
        {"cmdClosePort", K::Button, "Frame1", 480, 600, 555, 345, 9, "关闭", {}, nullptr},
        {"cmdOpenPort", K::Button, "Frame1", 1440, 585, 585, 345, 9, "打开", {}, nullptr},
        // Beyond the panel's right edge and hidden: never seen.
        {"Command1", K::Button, "Frame1", 3960, 240, 1335, 735, 0, "自动查找", {}, "请先关闭串口", {.hidden = true}},

        {"Slaveaddr", K::TextBox, "Frame15", 105, 315, 735, 375, 0, "0", {}, "需要配置的设备的站地址"},

        {"TC", K::TextBox, "Frame3", 240, 360, 1695, 375, 0, "", {}, nullptr},
        {"Command8", K::Button, "Frame3", 2160, 360, 855, 375, 0, "读取", {}, nullptr},

        {"Command19", K::Button, "Frame2", 120, 360, 855, 375, 0, "打开", {}, nullptr},
        {"Command22", K::Button, "Frame2", 1080, 360, 855, 375, 0, "关闭", {}, nullptr},
        {"Command2", K::Button, "Frame2", 2040, 360, 855, 375, 0, "读取", {}, nullptr},

        {"Command34", K::Button, "Frame4", 120, 360, 855, 375, 0, "设置", {}, nullptr},
        {"sensor_type", K::List, "Frame4", 1080, 360, 975, 330, 10.5, "", {"PT100", "PT1000", "K", "J", "R", "S", "T", "E", "B", "N", "RES"}, "RTD型可选PT100/PT1000,TC型可选8种类型"},
        {"Command35", K::Button, "Frame4", 2160, 360, 855, 375, 0, "读取", {}, nullptr},

        {"Command21", K::Button, "Frame5", 120, 360, 855, 375, 0, "设置", {}, nullptr},
        {"fhGPRSaddr", K::TextBox, "Frame5", 1080, 360, 855, 375, 0, "1", {}, nullptr},
        {"Command20", K::Button, "Frame5", 2160, 360, 855, 375, 0, "读取", {}, nullptr},

        {"Command27", K::Button, "Frame13", 120, 360, 855, 375, 0, "设置", {}, nullptr},
        {"SNEDTIME", K::TextBox, "Frame13", 1080, 360, 975, 375, 0, "10", {}, nullptr},
        {"Command26", K::Button, "Frame13", 2160, 360, 855, 375, 0, "读取", {}, nullptr},

        {"Command64", K::Button, "Frame24", 120, 360, 735, 375, 0, "设置", {}, nullptr},
        {"usart_stop", K::List, "Frame24", 960, 360, 1215, 330, 10.5, "", {"1.0", "1.5", "2.0"}, "PC端不支持1.5，可使用2.0停止位测试"},
        {"Command65", K::Button, "Frame24", 2280, 360, 735, 375, 0, "读取", {}, nullptr},

        {"Command6", K::Button, "Frame7", 120, 360, 735, 375, 0, "设置", {}, nullptr},
        {"bt", K::List, "Frame7", 960, 360, 1215, 330, 10.5, "", kBaudRates, "不支持43000"},
        {"Command7", K::Button, "Frame7", 2280, 360, 735, 375, 0, "读取", {}, nullptr},

        {"Command3", K::Button, "Frame12", 120, 360, 735, 375, 0, "设置", {}, nullptr},
        {"protocol", K::Combo, "Frame12", 960, 360, 1215, 330, 10.5, "请选择", {"协议1", "协议2"}, "不支持43000"},
        {"Command24", K::Button, "Frame12", 2280, 360, 735, 375, 0, "读取", {}, nullptr},

        {"Command60", K::Button, "Frame23", 120, 360, 735, 375, 0, "设置", {}, nullptr},
        {"usart_PS", K::List, "Frame23", 960, 360, 1215, 330, 10.5, "", {"NONE", "ODD", "EVEN"}, "无/奇/偶"},
        {"Command55", K::Button, "Frame23", 2280, 360, 735, 375, 0, "读取", {}, nullptr},

        {"Command9", K::Button, "Frame6", 120, 360, 855, 375, 0, "设置", {}, nullptr},
        {"tadjust", K::TextBox, "Frame6", 1080, 360, 855, 375, 0, "", {}, nullptr},
        {"Command10", K::Button, "Frame6", 2160, 360, 855, 375, 0, "读取", {}, nullptr},

        {"random_ID", K::TextBox, "Frame11", 105, 315, 1695, 375, 0, "", {}, "硬件随机编号"},
        {"Command36", K::Button, "Frame11", 2025, 315, 855, 375, 0, "读取", {}, nullptr},

        {"Module_T", K::TextBox, "Frame8", 120, 360, 1935, 375, 0, "", {}, "转换器内部温度"},
        {"Command11", K::Button, "Frame8", 2160, 360, 855, 375, 0, "读取", {}, nullptr},

        {"TESDATA", K::TextBox, "Frame20", 120, 360, 1935, 375, 0, "", {}, "热电偶冷端温度"},
        {"Command41", K::Button, "Frame20", 2160, 360, 855, 375, 0, "读取", {}, nullptr},

        {"Command12", K::Button, "Frame9", 120, 360, 855, 375, 0, "设置", {}, nullptr},
        {"LEDMS", K::Combo, "Frame9", 1080, 360, 975, 300, 9, "请选择", {"关闭", "模式1", "模式2"}, "模式1为收到数据就闪，模式2为收到正确数据才闪"},
        {"Command13", K::Button, "Frame9", 2160, 360, 855, 375, 0, "读取", {}, nullptr},
    };
    // clang-format on
    return table;
}

// The frmSplash constructor fetches all three controls by name and uses them at once, so the names
// and kinds must stay. Label1 ends at 270 + 285 = 555 while labURL starts at 540, so the two
// overlap slightly; the later row keeps the link in front.
const std::vector<ControlDef>& splashControls() {
    using K = Kind;
    // clang-format off
    static const std::vector<ControlDef> table = {
        {"Frame1", K::Panel, nullptr, 0, 9630, 12030, 1005, 9, "版权信息", {}, nullptr},
        // The splash sets the title when it loads.
        {"Label1", K::Label, "Frame1", 135, 270, 7260, 285, 9, "Label1", {}, nullptr},
        {"labURL", K::Label, "Frame1", 5190, 540, 2160, 180, 9, kMakerWebAddress, {}, nullptr, {.align = Align::Right, .autoSize = true}},
    };
    // clang-format on
    return table;
}

namespace {

// Default hands back the caller's fallback, since kinds differ: labels fall back to top left, text
// boxes to the centre. An explicit side also centres the text vertically.
Qt::Alignment alignmentOf(Align a, Qt::Alignment fallback) {
    switch (a) {
        case Align::Left:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case Align::Centre:
            return Qt::AlignCenter;
        case Align::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case Align::Default:
            break;
    }
    return fallback;
}

// Red is in the lowest byte, the reverse of Qt's usual order. For 0xFF0000 the three shifts give
// red 0, green 0 and blue 255. Bits above the lowest 24 are ignored.
QColor colourOfBgr(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

// A control without a tooltip of its own shows none: Qt would otherwise show the tooltip of
// the panel it stands in.
class OwnToolTipOnly final : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returning true ends the event here; otherwise the control would ignore it and Qt would offer
    // it to the parent panel. hideText() also removes a tip still showing from a neighbour. The
    // tooltip is read at each event, so one set later at run time does show.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w != nullptr && w->toolTip().isEmpty()) {
                QToolTip::hideText();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Creates the bare widget for one row, owned by its parent; buildControls() sets name, font and
// geometry afterwards. Text and entries are decoded as UTF-8 for each kind, though a List ignores
// its text and a Shape ignores both.
QWidget* makeControl(const ControlDef& s, QWidget* parent) {
    const QString text = QString::fromUtf8(s.text);
    QStringList entries;
    for (const char* e : s.entries) {
        entries << QString::fromUtf8(e);
    }
    switch (s.kind) {
        case Kind::Label: {
            auto* l = new QLabel(text, parent);
            l->setAlignment(alignmentOf(s.extra.align, Qt::AlignLeft | Qt::AlignTop));
            return l;
        }
        case Kind::Panel: {
            // A frame as the platform's classic frames look: the caption sits on the top
            // border line, and the controls are placed from the frame's own top-left corner.
            auto* g = new QGroupBox(text, parent);
            // The top margin lowers the border by about half a caption line, so the caption lies
            // across it, and the em unit scales that with the font. The rules name QGroupBox
            // because a style sheet reaches child widgets too, and an unqualified border would be
            // drawn on the controls inside.
            g->setStyleSheet(QStringLiteral(
                "QGroupBox { border: 1px solid palette(mid); border-radius: 2px;"
                " margin-top: 0.55em; }"
                "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                " left: 6px; padding: 0px 2px; }"));
            return g;
        }
        case Kind::Button:
            return new QPushButton(text, parent);
        case Kind::TextBox: {
            auto* e = new QLineEdit(text, parent);
            e->setAlignment(alignmentOf(s.extra.align, Qt::AlignCenter));
            return e;
        }
        case Kind::List: {
            auto* c = new ListCombo(parent);
            c->setEditable(false);
            c->addItems(entries);
            // A list starts blank with index -1, so code reading it must expect empty text;
            // portPanelContextMenu(), for one, disables its search entry while ComboPort is empty.
            c->setCurrentIndex(-1);  // addItems chooses the first entry
            return c;
        }
        case Kind::Combo: {
            auto* c = new EditCombo(parent);
            c->addItems(entries);
            c->setCurrentIndex(-1);
            // Must follow setCurrentIndex(-1), which clears the edit line. The prompt shown here
            // need not be an entry, and the index stays -1 until one is chosen or typed.
            c->setEditText(text);
            return c;
        }
        case Kind::Shape:
            return new OvalShape(parent);
        case Kind::Monitor: {
            auto* m = new QPlainTextEdit(parent);
            m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            // With no horizontal scroll bar, a long run without spaces has to break anywhere or
            // its end would be out of sight.
            m->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            m->setReadOnly(false);
            // A log: appends need no undo history, which would grow with every entry.
            m->setUndoRedoEnabled(false);
            m->setPlainText(text);
            return m;
        }
    }
    // Reached only by a kind without a case above. buildControls() uses the result unchecked, so a
    // new Kind needs its case here.
    return nullptr;
}

}  // namespace

// One tooltip filter serves all the controls that need it; the window owns it, so it lives as long
// as they do. Call this before any ctl() lookup on the window.
void buildControls(QWidget* window, const std::vector<ControlDef>& table, double windowFontPt) {
    QHash<QString, QWidget*> made;
    auto* ownToolTipOnly = new OwnToolTipOnly(window);
    for (const ControlDef& s : table) {
        QWidget* parent = window;
        if (s.parent != nullptr) {
            // A parent not made yet falls back to the window, and the child then lands in the
            // wrong place: TC at 240, 360 belongs in Frame3 at 240, 2040, so at 480, 2400 on the
            // window.
            parent = made.value(QString::fromLatin1(s.parent), window);
        }
        QWidget* w = makeControl(s, parent);
        const QString name = QString::fromLatin1(s.name);
        w->setObjectName(name);
        // Every control gets its font explicitly: a panel's smaller caption font must not
        // pass on to the controls inside it.
        w->setFont(songFont(s.fontPt > 0 ? s.fontPt : windowFontPt, s.extra.bold));
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // The drop-down and the edit line are widgets of their own; a panel's style sheet
            // would give them the platform's font instead of the list's.
            combo->view()->setFont(w->font());
            // Only an editable combo has a line edit; for a ListCombo this is null.
            if (combo->lineEdit() != nullptr) {
                combo->lineEdit()->setFont(w->font());
            }
        }
        w->setGeometry(px(s.left), px(s.top), px(s.width), px(s.height));
        // Without the filter, Command34, which has no tooltip, would show the "(-12.8-12.7)" of
        // its panel Frame4.
        if (s.tooltip != nullptr) {
            w->setToolTip(QString::fromUtf8(s.tooltip));
        } else if (parent != window) {
            w->installEventFilter(ownToolTipOnly);
        }
        // A negative value means the default colour; 0 is a real colour, black.
        if (s.extra.textBgr >= 0) {
            QPalette p = w->palette();
            p.setColor(QPalette::WindowText,
                       colourOfBgr(static_cast<std::uint32_t>(s.extra.textBgr)));
            w->setPalette(p);
        }
        // Comes after the font, on which the size hint depends, and after setGeometry(), which
        // would undo it. The top-left corner stays put, so the right edge moves with the text.
        if (s.extra.autoSize) {
            w->resize(w->sizeHint());
        }
        // An explicit hide outlasts the show() of the window, which would otherwise show its
        // children as well.
        if (s.extra.hidden) {
            w->setVisible(false);
        }
        made.insert(name, w);
    }
}

// Centres on the area left free by task bars. With a free area of 1920 by 1040 at the origin, the
// centre is 959, 519, and an 800 by 600 window moves to 559, 219. Without any screen the size is
// still fixed and only the move is skipped.
void fixSizeAndCentre(QWidget* window, int widthTwips, int heightTwips) {
    const QSize size(px(widthTwips), px(heightTwips));
    window->setFixedSize(size);
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

}  // namespace layout

OvalShape::OvalShape(QWidget* parent) : QWidget(parent) {}

// The mask comes before the comparison, so values differing only above the lowest 24 bits count as
// equal and cause no repaint.
void OvalShape::setFillColor(std::uint32_t bgr) {
    bgr &= 0xFFFFFF;
    if (bgr != fillBgr_) {
        fillBgr_ = bgr;
        update();
    }
}

// Draws the largest circle that fits, centred, with an outline in the window colour that blends
// into the background.
void OvalShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Window), 1));
    p.setBrush(layout::colourOfBgr(fillBgr_));
    const int d = std::min(width(), height());
    const QRectF box((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    // Half a pixel inward on each side keeps the one-pixel outline inside the widget. At 30 by 20
    // the box starts at x = 5 with d = 20, and the ellipse spans 5.5 to 24.5 across and 0.5 to
    // 19.5 down.
    p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
}

ListCombo::ListCombo(QWidget* parent) : QComboBox(parent) {}

void ListCombo::showPopup() {
    // Emitted before the base class opens the list, so a directly connected slot can still change
    // the entries that will be shown.
    emit popupAboutToShow();
    QComboBox::showPopup();
}

EditCombo::EditCombo(QWidget* parent) : QComboBox(parent) {
    // Must come first: the line edit exists only once the combo is editable, and the completer and
    // the connection below need it. textEdited fires for the user's typing only, so the setText()
    // in onTextEdited() does not call it again.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);  // no inline completion: what is typed stays as typed
    connect(lineEdit(), &QLineEdit::textEdited, this, &EditCombo::onTextEdited);
}

// Keeps the current index in step with the typed text: an exact match selects that entry, anything
// else gives -1. In LEDMS, typing "模式1" selects index 1, and one more character takes it back to
// -1 with the text kept.
void EditCombo::onTextEdited(const QString& text) {
    const int match = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (match == currentIndex()) {
        return;
    }
    QLineEdit* edit = lineEdit();
    // Saved before the index changes, because rewriting the text moves the caret to the end;
    // someone typing in the middle would otherwise lose their place.
    const int caret = edit->cursorPosition();
    setCurrentIndex(match);  // also rewrites the edit text; put the typed text back
    if (edit->text() != text) {
        edit->setText(text);
    }
    edit->setCursorPosition(caret);
}
