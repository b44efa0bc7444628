// SPDX-License-Identifier: GPL-3.0-or-later
// The built main window against the layout, transcribed here on its own (in pixels, 15 twips
// each) so that a slip in either table shows.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolTip>
#include <memory>

#include "protocol/commands.h"
#include "protocol/module.h"
#include "protocol/parammap.h"
#include "tests/support/window_fakes.h"
#include "ui/frmMain.h"
#include "ui/layout.h"

namespace {

// Builds a fresh frmMain on fake dependencies for each test and compares its live widgets with a
// hand-written table of rows. The table gives name, kind, parent, place, font size, text, list
// entries and tooltip; tests find a widget by object name and put its row beside it, with textOf
// and isKind hiding the differences between widget classes. Tests that go beyond the table send
// real Qt events for tooltips, popups and typing, or hold the lists against the protocol code.
// Visibility, popups and tooltips depend on a shown window, so those tests call show() first.
enum class K { Label, Panel, Button, Text, List, Combo, Shape, Monitor };

// One control as it must stand just after the window is built. A new control needs a row here,
// since the tests look only for names they find in the table.
struct Row {
    const char* name;
    K kind;
    const char* parent;  // "frmMain" for the window itself
    // x and y count from the parent's corner, as QWidget::geometry() does. Command34 at (8, 24)
    // inside Frame4 at (480, 136) therefore sits at (488, 160) in the window.
    int x, y, w, h;      // pixels
    double pt;
    const char* text;
    // Compared for combo boxes alone, in order; other kinds leave it empty.
    QStringList entries;
    const char* tip;  // "" when none
};

// Shared by the rows of Combt and bt. It is kept apart from mod::kRates on purpose of comparison:
// bt is checked against both, so a change to one list alone fails a test.
const QStringList kRates = {"300",   "600",   "1200",  "2400",  "4800",  "9600",
                            "19200", "38400", "43000", "56000", "57600", "115200"};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. By then kRates is set up, because the calls come from running tests. Row order
// carries no meaning, as widgets are looked up by name.
const std::vector<Row>& expected() {
    // clang-format off
    static const std::vector<Row> rows = {
        {"Label5", K::Label, "frmMain", 15, 8, 664, 41, 27.75, "TM60-E调试软件", {}, ""},
        {"Frame1", K::Panel, "frmMain", 16, 56, 262, 73, 9, "通迅口", {}, ""},
        {"Frame15", K::Panel, "frmMain", 360, 64, 65, 54, 10.5, "地址", {}, ""},
        {"Command25", K::Button, "frmMain", 440, 72, 89, 33, 9, "复位通信参数", {}, "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1"},
        {"Command38", K::Button, "frmMain", 536, 72, 89, 33, 14.25, "重启模块", {}, ""},
        {"Frame3", K::Panel, "frmMain", 16, 136, 209, 57, 10.5, "实时温度", {}, ""},
        {"Frame2", K::Panel, "frmMain", 240, 136, 209, 57, 10.5, "自动发送功能", {}, ""},
        {"autosenden", K::Shape, "frmMain", 448, 160, 25, 25, 14.25, "", {}, ""},
        {"Frame4", K::Panel, "frmMain", 480, 136, 209, 54, 10.5, "传感器类型设置", {}, "(-12.8-12.7)"},
        {"Frame5", K::Panel, "frmMain", 16, 200, 209, 57, 10.5, "站地址设置", {}, ""},
        {"Frame13", K::Panel, "frmMain", 240, 200, 209, 57, 10.5, "自动发送时间间隔（0.1S）", {}, ""},
        {"Frame24", K::Panel, "frmMain", 480, 200, 209, 57, 10.5, "停止位", {}, ""},
        {"Frame7", K::Panel, "frmMain", 16, 264, 209, 57, 10.5, "波特率", {}, ""},
        {"Frame12", K::Panel, "frmMain", 240, 264, 209, 57, 10.5, "自动发送协议", {}, ""},
        {"Frame23", K::Panel, "frmMain", 480, 264, 209, 59, 10.5, "校验", {}, ""},
        {"Frame6", K::Panel, "frmMain", 16, 328, 209, 57, 10.5, "偏移值设置(-12.8-12.7)", {}, ""},
        {"Frame11", K::Panel, "frmMain", 240, 328, 209, 54, 10.5, "ID", {}, ""},
        {"Frame8", K::Panel, "frmMain", 480, 328, 209, 57, 10.5, "环境温度", {}, ""},
        {"Frame20", K::Panel, "frmMain", 16, 392, 209, 57, 10.5, "电阻值", {}, ""},
        {"Frame9", K::Panel, "frmMain", 240, 392, 209, 57, 10.5, "通信LED闪模式设置", {}, ""},
        {"Command23", K::Button, "frmMain", 592, 448, 55, 22, 14.25, "CLR", {}, ""},
        {"txtMonitor", K::Monitor, "frmMain", 16, 456, 670, 107, 9, "本软件不支持43000波特率\n地址为0只能接一个设备\n", {}, ""},

        {"ComboPort", K::List, "Frame1", 8, 16, 65, 20, 9, "", {}, ""},
        {"Combt", K::List, "Frame1", 80, 16, 81, 22, 10.5, "", kRates, "不支持43000"},
        {"StopBit", K::List, "Frame1", 168, 16, 81, 22, 10.5, "", {"1", "2"}, "不支持1.5位"},
        {"Parity", K::List, "Frame1", 168, 40, 81, 22, 10.5, "", {"None", "Odd", "Even"}, "不支持43000"},
        {"cmdClosePort", K::Button, "Frame1", 32, 40, 37, 23, 9, "关闭", {}, ""},
        {"cmdOpenPort", K::Button, "Frame1", 96, 39, 39, 23, 9, "打开", {}, ""},
        {"Command1", K::Button, "Frame1", 264, 16, 89, 49, 14.25, "自动查找", {}, "请先关闭串口"},
        {"Slaveaddr", K::Text, "Frame15", 7, 21, 49, 25, 14.25, "0", {}, "需要配置的设备的站地址"},
        {"TC", K::Text, "Frame3", 16, 24, 113, 25, 14.25, "", {}, ""},
        {"Command8", K::Button, "Frame3", 144, 24, 57, 25, 14.25, "读取", {}, ""},
        {"Command19", K::Button, "Frame2", 8, 24, 57, 25, 14.25, "打开", {}, ""},
        {"Command22", K::Button, "Frame2", 72, 24, 57, 25, 14.25, "关闭", {}, ""},
        {"Command2", K::Button, "Frame2", 136, 24, 57, 25, 14.25, "读取", {}, ""},
        {"Command34", K::Button, "Frame4", 8, 24, 57, 25, 14.25, "设置", {}, ""},
        {"sensor_type", K::List, "Frame4", 72, 24, 65, 22, 10.5, "", {"PT100", "PT1000", "K", "J", "R", "S", "T", "E", "B", "N", "RES"}, "RTD型可选PT100/PT1000,TC型可选8种类型"},
        {"Command35", K::Button, "Frame4", 144, 24, 57, 25, 14.25, "读取", {}, ""},
        {"Command21", K::Button, "Frame5", 8, 24, 57, 25, 14.25, "设置", {}, ""},
        {"fhGPRSaddr", K::Text, "Frame5", 72, 24, 57, 25, 14.25, "1", {}, ""},
        {"Command20", K::Button, "Frame5", 144, 24, 57, 25, 14.25, "读取", {}, ""},
        {"Command27", K::Button, "Frame13", 8, 24, 57, 25, 14.25, "设置", {}, ""},
        {"SNEDTIME", K::Text, "Frame13", 72, 24, 65, 25, 14.25, "10", {}, ""},
        {"Command26", K::Button, "Frame13", 144, 24, 57, 25, 14.25, "读取", {}, ""},
        {"Command64", K::Button, "Frame24", 8, 24, 49, 25, 14.25, "设置", {}, ""},
        {"usart_stop", K::List, "Frame24", 64, 24, 81, 22, 10.5, "", {"1.0", "1.5", "2.0"}, "PC端不支持1.5，可使用2.0停止位测试"},
        {"Command65", K::Button, "Frame24", 152, 24, 49, 25, 14.25, "读取", {}, ""},
        {"Command6", K::Button, "Frame7", 8, 24, 49, 25, 14.25, "设置", {}, ""},
        {"bt", K::List, "Frame7", 64, 24, 81, 22, 10.5, "", kRates, "不支持43000"},
        {"Command7", K::Button, "Frame7", 152, 24, 49, 25, 14.25, "读取", {}, ""},
        {"Command3", K::Button, "Frame12", 8, 24, 49, 25, 14.25, "设置", {}, ""},
        {"protocol", K::Combo, "Frame12", 64, 24, 81, 22, 10.5, "请选择", {"协议1", "协议2"}, "不支持43000"},
        {"Command24", K::Button, "Frame12", 152, 24, 49, 25, 14.25, "读取", {}, ""},
        {"Command60", K::Button, "Frame23", 8, 24, 49, 25, 14.25, "设置", {}, ""},
        {"usart_PS", K::List, "Frame23", 64, 24, 81, 22, 10.5, "", {"NONE", "ODD", "EVEN"}, "无/奇/偶"},
        {"Command55", K::Button, "Frame23", 152, 24, 49, 25, 14.25, "读取", {}, ""},
        {"Command9", K::Button, "Frame6", 8, 24, 57, 25, 14.25, "设置", {}, ""},
        {"tadjust", K::Text, "Frame6", 72, 24, 57, 25, 14.25, "", {}, ""},
        {"Command10", K::Button, "Frame6", 144, 24, 57, 25, 14.25, "读取", {}, ""},
        {"random_ID", K::Text, "Frame11", 7, 21, 113, 25, 14.25, "", {}, "硬件随机编号"},
        {"Command36", K::Button, "Frame11", 135, 21, 57, 25, 14.25, "读取", {}, ""},
        {"Module_T", K::Text, "Frame8", 8, 24, 129, 25, 14.25, "", {}, "转换器内部温度"},
        {"Command11", K::Button, "Frame8", 144, 24, 57, 25, 14.25, "读取", {}, ""},
        {"TESDATA", K::Text, "Frame20", 8, 24, 129, 25, 14.25, "", {}, "热电偶冷端温度"},
        {"Command41", K::Button, "Frame20", 144, 24, 57, 25, 14.25, "读取", {}, ""},
        {"Command12", K::Button, "Frame9", 8, 24, 57, 25, 14.25, "设置", {}, ""},
        {"LEDMS", K::Combo, "Frame9", 72, 24, 65, 20, 9, "请选择", {"关闭", "模式1", "模式2"}, "模式1为收到数据就闪，模式2为收到正确数据才闪"},
        {"Command13", K::Button, "Frame9", 144, 24, 57, 25, 14.25, "读取", {}, ""},
    };
    // clang-format on
    return rows;
}

// Tries one widget class after another; none of the classes named here derives from another, so
// the order of the casts does not change the result.
QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    // For an editable combo this is the text in its edit line, so "请选择" can show while no entry is
    // chosen. For a plain list with index -1 it is empty.
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    // A widget of none of these classes gives a null QString, which compares equal to the empty
    // text of a row.
    return {};
}

// qobject_cast also accepts subclasses, so a control may be a specialised button or label and
// still match its kind.
bool isKind(QWidget* w, K k) {
    switch (k) {
        case K::Label:
            return qobject_cast<QLabel*>(w) != nullptr;
        case K::Panel:
            return qobject_cast<QGroupBox*>(w) != nullptr;
        case K::Button:
            return qobject_cast<QPushButton*>(w) != nullptr;
        case K::Text:
            return qobject_cast<QLineEdit*>(w) != nullptr;
        // Both kinds are a QComboBox; what parts them is isEditable(), which
        // EveryControlAsTheLayoutSays checks separately.
        case K::List:
        case K::Combo:
            return qobject_cast<QComboBox*>(w) != nullptr;
        case K::Shape:
            return qobject_cast<OvalShape*>(w) != nullptr;
        case K::Monitor:
            return qobject_cast<QPlainTextEdit*>(w) != nullptr;
    }
    return false;
}

// Types text as a user would (QTest::keyClicks only carries Latin-1).
void typeText(QWidget* w, const QString& text) {
    // Sends one press and release per UTF-16 unit. The edit line inserts the event's text, so
    // Key_unknown is enough as the key code. sendEvent delivers at once, so callers can check the
    // result right after the call.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

// Deriving from WindowFakes lets the tests use deps() and timers directly. Members are destroyed
// before base classes, so win goes first and the fakes outlive the window that uses them.
class MainLayout : public ::testing::Test, protected WindowFakes {
  protected:
    void SetUp() override { win = std::make_unique<frmMain>(deps()); }
    std::unique_ptr<frmMain> win;
};

TEST_F(MainLayout, EveryControlAsTheLayoutSays) {
    // Children of a window that is not shown report isVisible() as false, so the visibility check
    // below needs this first.
    win->show();
    for (const Row& r : expected()) {
        SCOPED_TRACE(r.name);
        const auto found = win->findChildren<QWidget*>(QString::fromLatin1(r.name));
        // Exactly one match: zero means a missing control, two a duplicated name. The assertion
        // also keeps front() off an empty list.
        ASSERT_EQ(found.size(), 1);
        QWidget* w = found.front();
        EXPECT_TRUE(isKind(w, r.kind));
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(r.parent));
        EXPECT_EQ(w->geometry(), QRect(r.x, r.y, r.w, r.h));
        EXPECT_DOUBLE_EQ(w->font().pointSizeF(), r.pt);
        // The title label is the one bold control.
        EXPECT_EQ(w->font().bold(), QString::fromLatin1(r.name) == "Label5");
        // This reads the family the widget asks for, not the one the system may substitute, so the
        // test does not need the font installed. value(0) gives an empty string if no family is
        // set.
        EXPECT_EQ(w->font().families().value(0), QStringLiteral("宋体"));
        EXPECT_EQ(textOf(w), QString::fromUtf8(r.text));
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(r.tip));
        EXPECT_TRUE(w->isEnabled());
        EXPECT_EQ(w->isVisible(), QString::fromLatin1(r.name) != "Command1");
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            QStringList items;
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
            EXPECT_EQ(items, r.entries);
            EXPECT_EQ(c->isEditable(), r.kind == K::Combo);
            // Nothing is chosen at first, which is why the rows of plain lists have an empty text.
            EXPECT_EQ(c->currentIndex(), -1);
        }
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // The mask leaves out the vertical bits, so just the horizontal alignment is compared.
            EXPECT_EQ(e->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        }
    }
}

// The reverse of the check above: it starts from the widgets, so a tooltip on one with no row,
// even a helper widget Qt made inside a control, fails here.
TEST_F(MainLayout, OnlyTheListedControlsHaveTooltips) {
    QSet<QString> withTips;
    for (const Row& r : expected()) {
        if (*r.tip)
            withTips.insert(QString::fromLatin1(r.name));
    }
    for (QWidget* w : win->findChildren<QWidget*>()) {
        if (!w->toolTip().isEmpty()) {
            EXPECT_TRUE(withTips.contains(w->objectName())) << w->objectName().toStdString();
        }
    }
}

// What the pointer resting on a control shows: Qt passes a tooltip request on to the parent
// of a control that has none.
QString tooltipShownOver(QWidget* w) {
    QToolTip::hideText();  // hides after a short delay
    // Without this wait, a tip left from the previous control could be read as the answer for this
    // one.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    const QPoint at(2, 2);
    QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &help);
    // An empty result means that neither the control nor a parent showed a tip.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Command34 and Command35 have no tip but lie in Frame4, which has one. Left to Qt, the request
// would climb to the panel and show "(-12.8-12.7)" over both buttons, so the window has to stop it
// there.
TEST_F(MainLayout, ControlsInAPanelDoNotShowThePanelsTooltip) {
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    EXPECT_EQ(tooltipShownOver(win->ctl<QWidget>("Frame4")), QStringLiteral("(-12.8-12.7)"));
    for (const char* name : {"Command34", "Command35"}) {
        EXPECT_EQ(tooltipShownOver(win->ctl<QWidget>(name)), QString()) << name;
    }
    EXPECT_EQ(tooltipShownOver(win->ctl<QWidget>("sensor_type")),
              QStringLiteral("RTD型可选PT100/PT1000,TC型可选8种类型"));
    // The tooltip is shared by the whole process, so it is put away before the next test.
    QToolTip::hideText();
}

// The popup's view and the edit line are widgets of their own, with their own fonts, so a font set
// on the combo has to be checked on them too.
TEST_F(MainLayout, DropDownsAndEditLinesUseTheirListsFont) {
    win->show();
    for (QComboBox* c : win->findChildren<QComboBox*>()) {
        c->showPopup();
        const QFont view = c->view()->font();
        EXPECT_EQ(view.families(), c->font().families()) << c->objectName().toStdString();
        EXPECT_DOUBLE_EQ(view.pointSizeF(), c->font().pointSizeF())
            << c->objectName().toStdString();
        c->hidePopup();
        // Plain lists have no edit line and return null here.
        if (c->lineEdit() != nullptr) {
            EXPECT_DOUBLE_EQ(c->lineEdit()->font().pointSizeF(), c->font().pointSizeF())
                << c->objectName().toStdString();
        }
    }
}

TEST_F(MainLayout, WindowIsFixedCentredWithCloseButtonOnly) {
    EXPECT_EQ(win->objectName(), "frmMain");
    EXPECT_EQ(win->windowTitle(), QStringLiteral("TM60-E 调试软件 WWW.KORVATH.EXAMPLE V1.0"));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(win->minimumSize(), QSize(696, 568));
    EXPECT_EQ(win->maximumSize(), QSize(696, 568));
    EXPECT_DOUBLE_EQ(win->font().pointSizeF(), 14.25);
    const Qt::WindowFlags f = win->windowFlags();
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(f & Qt::WindowTitleHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(win->isWindow());
    win->show();
    QApplication::processEvents();
    EXPECT_EQ(win->size(), QSize(696, 568));
    const QPoint screenCentre = win->screen()->availableGeometry().center();
    // manhattanLength() adds the distances in x and y, which leaves room for integer rounding: one
    // pixel off both ways gives 2 and passes, three pixels off one way fails.
    EXPECT_LE((win->geometry().center() - screenCentre).manhattanLength(), 2);
}

TEST_F(MainLayout, CommandOneNeverShows) {
    auto* c1 = win->ctl<QWidget>("Command1");
    win->show();
    // The handlers are called directly to show that loading, opening and closing the port do not
    // reveal the button.
    win->Form_Load();
    win->cmdOpenPort_Click();
    win->cmdClosePort_Click();
    // Qt still calls a widget visible when its parent clips it, so being hidden and lying outside
    // the panel (x 264 against a width of 262) are separate checks.
    EXPECT_FALSE(c1->isVisible());
    // It also lies wholly beyond its panel's right edge.
    EXPECT_GE(c1->x(), c1->parentWidget()->width());
}

TEST_F(MainLayout, MonitorScrollsVerticallyAndWraps) {
    auto* m = win->ctl<QPlainTextEdit>("txtMonitor");
    EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(m->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // The user may type into the monitor, so its text is not purely the program's.
    EXPECT_FALSE(m->isReadOnly());
}

TEST_F(MainLayout, TitleIsBlueAndIndicatorStartsDarkGrey) {
    auto* title = win->ctl<QLabel>("Label5");
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);
    auto* s = win->ctl<OvalShape>("autosenden");
    // Grey has equal bytes and reads the same in either byte order; the red set next is what pins
    // red to the lowest byte.
    EXPECT_EQ(s->fillColor(), 0x404040u);
    s->setFillColor(0x0000FF);  // red, lowest byte
    EXPECT_EQ(s->fillColor(), 0x0000FFu);
    // grab() paints the widget into a picture without showing the window. The middle pixel, (12,
    // 12) of 25 by 25, lies in the fill, away from the outline.
    const QImage img = s->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(s->width() / 2, s->height() / 2)), QColor(255, 0, 0));
}

TEST_F(MainLayout, TimersStartOffAndSilent) {
    // Stops the test before the indexes below could run past the list. The checks also fix the
    // order of creation: Timer1, then timerPCComm.
    ASSERT_EQ(timers.made.size(), 2u);
    EXPECT_EQ(timers.made[0], win->Timer1());
    EXPECT_EQ(timers.made[1], win->timerPCComm());
    EXPECT_FALSE(win->Timer1()->enabled());
    EXPECT_EQ(win->Timer1()->interval(), 300);
    EXPECT_EQ(win->timerPCComm()->interval(), 0);
    EXPECT_FALSE(timers.made[1]->fire());
}

// Lists take no typed text; the two combos do, never add it, and leave no entry chosen when
// it names none.
TEST_F(MainLayout, TypedTextInCombos) {
    win->show();
    for (const char* name : {"protocol", "LEDMS"}) {
        SCOPED_TRACE(name);
        auto* c = win->ctl<QComboBox>(name);
        const int entries = c->count();
        // Starts from a chosen entry, so the -1 expected later can only come from the typing.
        c->setCurrentIndex(1);
        ASSERT_NE(c->lineEdit(), nullptr);
        // Selecting the old text makes the typed text replace it instead of joining it.
        c->lineEdit()->selectAll();
        typeText(c->lineEdit(), "abc");
        EXPECT_EQ(c->currentText(), "abc");
        EXPECT_EQ(c->currentIndex(), -1);
        // By default Qt adds the typed text of an editable combo as a new entry on Return; the
        // unchanged count shows that this is off.
        QTest::keyClick(c->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(c->count(), entries);
        EXPECT_EQ(c->currentIndex(), -1);
        EXPECT_EQ(c->currentText(), "abc");
        // Text that names an entry chooses it.
        const QString first = c->itemText(0);
        c->lineEdit()->selectAll();
        typeText(c->lineEdit(), first);
        // Typing alone makes the choice, with no Return: the index goes from -1 to 0.
        EXPECT_EQ(c->currentIndex(), 0);
        EXPECT_EQ(c->count(), entries);
    }
    for (const char* name : {"ComboPort", "Combt", "StopBit", "Parity", "sensor_type", "usart_PS",
                             "usart_stop", "bt"}) {
        EXPECT_EQ(win->ctl<QComboBox>(name)->lineEdit(), nullptr) << name;
    }
}

// The window's lists stand for register codes by their positions: held to the module's facts and
// the parameter map's names, so a list and the codes cannot drift apart.
TEST_F(MainLayout, ModuleListsFollowTheRegisterCodes) {
    auto* bt = win->ctl<QComboBox>("bt");
    // An assertion, because the loop uses the same index for both lists.
    ASSERT_EQ(bt->count(), static_cast<int>(mod::kRates.size()));
    for (int i = 0; i < bt->count(); ++i) {
        EXPECT_EQ(bt->itemText(i), QString::number(mod::kRates[static_cast<std::size_t>(i)]));
    }
    auto* sensors = win->ctl<QComboBox>("sensor_type");
    const Param* sensor = findParam("sensor");
    ASSERT_NE(sensor, nullptr);
    for (int i = 0; i < sensors->count(); ++i) {
        SCOPED_TRACE(sensors->itemText(i).toStdString());
        // Set anew for each entry, so an index the conversion leaves alone is decoded as 0xFF and
        // not as the code of the entry before.
        std::uint8_t code = 0xFF;
        ListIndex_to_type(static_cast<std::uint8_t>(i), code);
        // The round trip runs from list position to register code to the map's name, which must
        // equal the text the user sees at that position.
        const Decoded d = decode(*sensor, code);
        EXPECT_EQ(QString::fromStdString(d.name), sensors->itemText(i));
    }
    // The other lists: entry = register code, one entry per code.
    struct CodeList {
        const char* name;
        std::uint16_t lastCode;
    };
    for (const CodeList& l :
         {CodeList{"usart_PS", mod::parity::Even}, CodeList{"usart_stop", mod::stopbits::Two},
          CodeList{"LEDMS", mod::led::Mode2}, CodeList{"protocol", mod::protocol::Two}}) {
        // Codes count from 0, so the last code plus one is the number of entries: the three of
        // usart_PS need Even to be 2. Just the count is compared here; the texts are held by the
        // table.
        EXPECT_EQ(win->ctl<QComboBox>(l.name)->count(), l.lastCode + 1) << l.name;
    }
}

}  // namespace
