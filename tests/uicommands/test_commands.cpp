// SPDX-License-Identifier: GPL-3.0-or-later
// The register command buttons: frames on the wire, PendingCmd, cleared fields, the monitor,
// the checks that refuse a press, and the rule of bt.
#include <QCoreApplication>
#include <QFocusEvent>
#include <QTest>
#include <vector>

#include "protocol/commands.h"
#include "window_fixture.h"

namespace {

// Presses the window's register command buttons and compares the effect on the wire, PendingCmd,
// the fields, the log and the message boxes. The tests hold a press to three stages in order:
// checks on station, value and list, which can refuse it with one box and no change; then the new
// PendingCmd and the cleared field; last the write, whose failure leaves the second stage in
// place. Tables of cases drive most of this through the CommandWindow fixture. The value here
// differs from 0 too, so a press that sets 0 also shows.
constexpr std::int32_t kBefore = 77;  // a PendingCmd no button sets

// What a read leaves in its field until the reply comes: an empty text, a single space, or a list
// with no entry chosen. Empty and Space are kept apart because the fields differ in this.
enum class Cleared { None, Empty, Space, NoEntry };

struct ButtonCase {
    const char* button;
    const char* control;  // value given before the press (nullptr: the initial one)
    const char* value;
    // Hex bytes parted by spaces: station, function, register, then count or value, then the CRC
    // with its low byte first. 01 03 00 05 00 01 94 0B reads one register at 5.
    const char* frame;  // at station 1
    std::int32_t pendingCmd;
    const char* cleared;  // the field the press clears (nullptr: none)
    Cleared how;
};

// googletest finds this through the argument's namespace and prints the button's name for a
// failing case instead of its raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) {
    *os << c.button;
}

// A function-local static is built on first use, so the table is ready when the suite is
// instantiated as well as for the coverage test below.
const std::vector<ButtonCase>& buttonCases() {
    using C = Cleared;
    // Each read (function 03) sets a nonzero PendingCmd of its own; writes set 0, except Command25
    // with 4. Values can be followed into the frames: -1.5 becomes -15, which is FF F1, and 9600
    // goes out as its list index 5. Command21 and Command27 name no control because they send the
    // initial texts, 1 and 10. Command7, Command2, Command26 and Command24 are reads that clear
    // nothing.
    static const std::vector<ButtonCase> cases = {
        {"Command8", nullptr, nullptr, "01 03 00 00 00 01 84 0A", 2, "TC", C::Empty},
        {"Command20", nullptr, nullptr, "01 03 00 01 00 01 D5 CA", 9, "fhGPRSaddr", C::Space},
        {"Command7", nullptr, nullptr, "01 03 00 03 00 01 74 0A", 10, nullptr, C::None},
        {"Command10", nullptr, nullptr, "01 03 00 04 00 01 C5 CB", 31, "tadjust", C::Empty},
        {"Command11", nullptr, nullptr, "01 03 00 05 00 01 94 0B", 3, "Module_T", C::Empty},
        {"Command35", nullptr, nullptr, "01 03 00 07 00 01 35 CB", 36, "sensor_type", C::NoEntry},
        {"Command65", nullptr, nullptr, "01 03 00 08 00 01 05 C8", 50, "usart_stop", C::NoEntry},
        {"Command55", nullptr, nullptr, "01 03 00 09 00 01 54 08", 51, "usart_PS", C::NoEntry},
        {"Command2", nullptr, nullptr, "01 03 00 0E 00 01 E5 C9", 5, nullptr, C::None},
        {"Command26", nullptr, nullptr, "01 03 00 0F 00 01 B4 09", 7, nullptr, C::None},
        {"Command24", nullptr, nullptr, "01 03 00 10 00 01 85 CF", 6, nullptr, C::None},
        {"Command36", nullptr, nullptr, "01 03 00 21 00 01 D4 00", 8, "random_ID", C::Space},
        {"Command13", nullptr, nullptr, "01 03 00 27 00 01 34 01", 34, "LEDMS", C::NoEntry},
        {"Command41", nullptr, nullptr, "01 03 00 50 00 01 84 1B", 18, "TESDATA", C::Empty},
        {"Command21", nullptr, nullptr, "01 06 00 01 00 01 19 CA", 0, nullptr, C::None},
        {"Command6", "bt", "9600", "01 06 00 03 00 05 B9 C9", 0, nullptr, C::None},
        {"Command9", "tadjust", "-1.5", "01 06 00 04 FF F1 48 7F", 0, nullptr, C::None},
        {"Command34", "sensor_type", "K", "01 06 00 07 00 10 39 C7", 0, nullptr, C::None},
        {"Command64", "usart_stop", "2.0", "01 06 00 08 00 02 89 C9", 0, nullptr, C::None},
        {"Command60", "usart_PS", "EVEN", "01 06 00 09 00 02 D8 09", 0, nullptr, C::None},
        {"Command19", nullptr, nullptr, "01 06 00 0E 00 01 29 C9", 0, nullptr, C::None},
        {"Command22", nullptr, nullptr, "01 06 00 0E 00 00 E8 09", 0, nullptr, C::None},
        {"Command27", nullptr, nullptr, "01 06 00 0F 00 0A 39 CE", 0, nullptr, C::None},
        {"Command3", "protocol", "协议2", "01 06 00 10 00 01 49 CF", 0, nullptr, C::None},
        {"Command12", "LEDMS", "模式1", "01 06 00 27 00 01 F8 01", 0, nullptr, C::None},
        {"Command38", nullptr, nullptr, "01 06 00 25 55 AA 27 2E", 0, nullptr, C::None},
        {"Command25", nullptr, nullptr, "01 06 01 09 12 34 55 43", 4, nullptr, C::None},
    };
    return cases;
}

// Runs each row twice, with the port open and with it closed. prepare() comes before the press and
// expectOnlyTheFieldCleared() once after it, since that call alters before_.
class EveryButton : public CommandWindow, public ::testing::WithParamInterface<ButtonCase> {
  protected:
    // Gives the case's value and fills the field the press is to clear, so clearing shows.
    void prepare() {
        const ButtonCase& c = GetParam();
        if (c.control != nullptr) {
            put(c.control, c.value);
        }
        if (c.cleared != nullptr) {
            // A list needs a chosen entry first, otherwise index -1 after the press would prove
            // nothing.
            if (c.how == Cleared::NoEntry) {
                list(c.cleared)->setCurrentIndex(0);
            } else {
                setText(c.cleared, QStringLiteral("old"));
            }
        }
        // Set after the case's value is in, as is the snapshot, so the baseline is the state right
        // before the press and a later difference comes from the press.
        win->PendingCmd = kBefore;
        before_ = snapshot();
    }
    // The cleared field as the press leaves it, and nothing else changed.
    void expectOnlyTheFieldCleared() {
        const ButtonCase& c = GetParam();
        QMap<QString, QString> after = snapshot();
        if (c.cleared != nullptr) {
            switch (c.how) {
                case Cleared::Empty:
                    EXPECT_EQ(text(c.cleared), QString());
                    break;
                case Cleared::Space:
                    EXPECT_EQ(text(c.cleared), QStringLiteral(" "));
                    break;
                // An editable list can show text with no entry chosen, so index and text are both
                // checked.
                case Cleared::NoEntry:
                    EXPECT_EQ(list(c.cleared)->currentIndex(), -1);
                    EXPECT_EQ(list(c.cleared)->currentText(), QString());
                    break;
                case Cleared::None:
                    break;
            }
            // The cleared field has been checked above and differs by design; it leaves both maps
            // so that the comparison covers the rest.
            after.remove(QLatin1String(c.cleared));
            before_.remove(QLatin1String(c.cleared));
        }
        EXPECT_EQ(after, before_);
    }
    QMap<QString, QString> before_;
};

TEST_P(EveryButton, SendsItsFrameAndLogsIt) {
    const ButtonCase& c = GetParam();
    prepare();
    press(c.button);
    EXPECT_EQ(written(), c.frame);
    EXPECT_EQ(win->PendingCmd, c.pendingCmd);
    expectOnlyTheFieldCleared();
    EXPECT_EQ(newLog(), QStringLiteral("发送: \n") + QString::fromLatin1(c.frame) + '\n');
    EXPECT_TRUE(boxes.shown.empty());
}

// Holds the order of the stages: PendingCmd is set and the field cleared although the closed port
// lets nothing be sent or logged. A press refused by a check, by contrast, changes neither.
TEST_P(EveryButton, WithThePortClosedOnlyTellsSoAfterThePressTookEffect) {
    const ButtonCase& c = GetParam();
    win->cmdClosePort_Click();
    ASSERT_FALSE(win->oComm()->PortOpen());
    resetTraffic();
    prepare();
    press(c.button);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("串口未打开!"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(written(), "");
    EXPECT_EQ(win->PendingCmd, c.pendingCmd);
    expectOnlyTheFieldCleared();
    EXPECT_EQ(newLog(), QString());
}

// Button names become test names, which must be unique and made of letters and digits, so a button
// can have one row here.
INSTANTIATE_TEST_SUITE_P(Table, EveryButton, ::testing::ValuesIn(buttonCases()),
                         [](const auto& tc) { return std::string(tc.param.button); });

TEST_F(CommandWindow, EveryRowOfTheCommandTableHasAButtonCase) {
    for (const CommandRow& row : commandTable()) {
        bool found = false;
        for (const ButtonCase& c : buttonCases()) {
            found = found || QLatin1String(c.button) == QLatin1String(row.button);
        }
        EXPECT_TRUE(found) << row.button;
    }
}

// ---- values and station addresses as they reach the wire ----

struct EncodingCase {
    const char* station;
    const char* control;  // nullptr: the button's value needs none
    const char* value;
    const char* button;
    const char* frame;
};

// value may be nullptr, and streaming a null char pointer is undefined, hence the empty string.
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.button << " station '" << c.station << "' " << (c.value ? c.value : "");
}

class Encodings : public CommandWindow, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(Encodings, ReachTheWire) {
    const EncodingCase& c = GetParam();
    setText("Slaveaddr", QString::fromLatin1(c.station));
    if (c.control != nullptr) {
        put(c.control, c.value);
    }
    press(c.button);
    EXPECT_EQ(written(), c.frame);
    EXPECT_TRUE(boxes.shown.empty());
}

// The offset is sent in tenths, and a half goes to the even neighbour: 0.25 gives 2, 0.35 gives 4,
// 12.75 gives 128 (00 80). -3276.8 and 3276.7 are the ends of the signed 16-bit range, 80 00 and
// 7F FF. Spaces round a number and a leading plus are accepted, and the interval 300 shows a value
// that needs both bytes, 01 2C.
INSTANTIATE_TEST_SUITE_P(
    Table, Encodings,
    ::testing::Values(
        // The initial station text reads station 0.
        EncodingCase{"0", nullptr, nullptr, "Command8", "00 03 00 00 00 01 85 DB"},
        EncodingCase{" 255 ", nullptr, nullptr, "Command8", "FF 03 00 00 00 01 91 D4"},
        EncodingCase{"+7", nullptr, nullptr, "Command8", "07 03 00 00 00 01 84 6C"},
        EncodingCase{"1", "SNEDTIME", "300", "Command27", "01 06 00 0F 01 2C B9 84"},
        EncodingCase{"1", "fhGPRSaddr", " 255 ", "Command21", "01 06 00 01 00 FF 98 4A"},
        EncodingCase{"1", "tadjust", "0.25", "Command9", "01 06 00 04 00 02 49 CA"},
        EncodingCase{"1", "tadjust", "0.35", "Command9", "01 06 00 04 00 04 C9 C8"},
        EncodingCase{"1", "tadjust", "12.75", "Command9", "01 06 00 04 00 80 C9 AB"},
        EncodingCase{"1", "tadjust", "-3276.8", "Command9", "01 06 00 04 80 00 A9 CB"},
        EncodingCase{"1", "tadjust", "3276.7", "Command9", "01 06 00 04 7F FF A8 7B"},
        EncodingCase{"1", "sensor_type", "RES", "Command34", "01 06 00 07 00 1E B8 03"}));

// Every ordinary decimal form of the offset, in the locale's own separator.
struct TypedOffset {
    QLocale::Language language;
    const char* typed;
    const char* frame;  // nullptr: refused with a box, nothing sent
};

void PrintTo(const TypedOffset& c, std::ostream* os) {
    *os << QLocale(c.language).name().toStdString() << " '" << c.typed << "'";
}

class TypedOffsets : public CommandWindow, public ::testing::WithParamInterface<TypedOffset> {};

TEST_P(TypedOffsets, AreTakenInEveryOrdinaryForm) {
    const TypedOffset& c = GetParam();
    QLocale::setDefault(QLocale(c.language));
    setText("tadjust", QString::fromUtf8(c.typed));
    press("Command9");
    if (c.frame == nullptr) {
        EXPECT_EQ(written(), "");
        ASSERT_EQ(boxes.shown.size(), 1u);
        // The opening names the field; the rest quotes the text and a range written in the
        // locale's style, so it varies by case.
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("偏移值 “")))
            << boxes.shown[0].text.toStdString();
    } else {
        EXPECT_EQ(written(), c.frame);
        EXPECT_TRUE(boxes.shown.empty());
    }
}

// Digits may be missing on one side of the separator but not on both: .5 sends 5 and 5. sends 50
// (00 32), while a lone point is refused. Only plain spaces are trimmed, so a tab fails. Group
// separators fail too, which keeps 1,000 in C and 1.000 in German from being taken for another
// number.
INSTANTIATE_TEST_SUITE_P(
    Table, TypedOffsets,
    ::testing::Values(TypedOffset{QLocale::C, ".5", "01 06 00 04 00 05 08 08"},
                      TypedOffset{QLocale::C, "5.", "01 06 00 04 00 32 49 DE"},
                      TypedOffset{QLocale::C, "-.5", "01 06 00 04 FF FB C8 78"},
                      TypedOffset{QLocale::C, "+0.5", "01 06 00 04 00 05 08 08"},
                      TypedOffset{QLocale::C, " 5 ", "01 06 00 04 00 32 49 DE"},
                      TypedOffset{QLocale::German, ",5", "01 06 00 04 00 05 08 08"},
                      TypedOffset{QLocale::German, "5,", "01 06 00 04 00 32 49 DE"},
                      TypedOffset{QLocale::German, "-,5", "01 06 00 04 FF FB C8 78"},
                      TypedOffset{QLocale::C, ".", nullptr}, TypedOffset{QLocale::C, "-.", nullptr},
                      TypedOffset{QLocale::C, "5e-1", nullptr},
                      TypedOffset{QLocale::C, "\t5", nullptr},
                      TypedOffset{QLocale::C, "1,000", nullptr},
                      TypedOffset{QLocale::German, "1.000", nullptr},
                      TypedOffset{QLocale::C, "\xD9\xA5", nullptr},
                      TypedOffset{QLocale::C, "\xEF\xBC\x95", nullptr}));

TEST_F(CommandWindow, StationZeroIsLoggedAsSent) {
    setText("Slaveaddr", QStringLiteral("0"));
    press("Command8");
    EXPECT_EQ(newLog(), QStringLiteral("发送: \n00 03 00 00 00 01 85 DB\n"));
}

// ---- presses that are refused change nothing ----

struct RefusedCase {
    const char* button;
    // In the rows that test a value or a list this is a valid 1, so the box can come only from
    // what the row is about.
    const char* station;
    const char* control;  // nullptr: none
    const char* value;
    const char* message;
    MsgIcon icon;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.button << " station '" << c.station << "' " << (c.control ? c.control : "") << " '"
        << (c.value ? c.value : "") << "'";
}

class Refused : public CommandWindow, public ::testing::WithParamInterface<RefusedCase> {};

// The snapshot is taken with the bad text already in its field, so a refusal must also leave what
// was typed, ready to be corrected.
TEST_P(Refused, ShowsWhyAndChangesNothing) {
    const RefusedCase& c = GetParam();
    setText("Slaveaddr", QString::fromUtf8(c.station));
    if (c.control != nullptr) {
        put(c.control, c.value);
    }
    // Fields a read would clear.
    setText("TC", QStringLiteral("old"));
    // random_ID belongs to Command36 and TC to Command8, the two read buttons among the refused
    // cases.
    setText("random_ID", QStringLiteral("old"));
    win->PendingCmd = kBefore;
    const auto before = snapshot();
    press(c.button);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(boxes.shown[0].icon, c.icon);
    EXPECT_EQ(written(), "");
    EXPECT_EQ(win->PendingCmd, kBefore);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(newLog(), QString());
}

// Shown for a list without a chosen entry. The line break is part of the text compared.
constexpr const char* kChoose = "请先选择\r\n";
constexpr MsgIcon kWarn = MsgIcon::Warning;

// Each message names the field, the text as typed (without the spaces around it) and what the
// field takes; every typed field reads numbers by the same rule.
INSTANTIATE_TEST_SUITE_P(
    Checks, Refused,
    ::testing::Values(
        // Station addresses that the old conversion would have wrapped or cut.
        RefusedCase{"Command8", "256", nullptr, nullptr,
                    "站地址 256 超出范围：必须是 0 到 255 之间的整数", kWarn},
        RefusedCase{"Command8", " -1 ", nullptr, nullptr,
                    "站地址 -1 超出范围：必须是 0 到 255 之间的整数", kWarn},
        RefusedCase{"Command8", "99999999999999999999", nullptr, nullptr,
                    "站地址 99999999999999999999 超出范围：必须是 0 到 255 之间的整数", kWarn},
        RefusedCase{"Command36", "", nullptr, nullptr, "站地址为空：必须是 0 到 255 之间的整数",
                    kWarn},
        RefusedCase{"Command36", "  ", nullptr, nullptr, "站地址为空：必须是 0 到 255 之间的整数",
                    kWarn},
        RefusedCase{"Command25", "1.0", nullptr, nullptr,
                    "站地址 “1.0” 不是整数：必须是 0 到 255 之间的整数", kWarn},
        RefusedCase{"Command19", "0x10", nullptr, nullptr,
                    "站地址 “0x10” 不是整数：必须是 0 到 255 之间的整数", kWarn},
        RefusedCase{"Command19", "\t1", nullptr, nullptr,
                    "站地址 “\t1” 不是整数：必须是 0 到 255 之间的整数", kWarn},
        // The new station address is one byte, like the station the window addresses.
        RefusedCase{"Command21", "1", "fhGPRSaddr", "300",
                    "新站地址 300 超出范围：必须是 0 到 255 之间的整数", kWarn},
        RefusedCase{"Command21", "1", "fhGPRSaddr", "256",
                    "新站地址 256 超出范围：必须是 0 到 255 之间的整数", kWarn},
        RefusedCase{"Command21", "1", "fhGPRSaddr", "-1",
                    "新站地址 -1 超出范围：必须是 0 到 255 之间的整数", kWarn},
        RefusedCase{"Command21", "1", "fhGPRSaddr", "1 2",
                    "新站地址 “1 2” 不是整数：必须是 0 到 255 之间的整数", kWarn},
        RefusedCase{"Command21", "1", "fhGPRSaddr", "1e2",
                    "新站地址 “1e2” 不是整数：必须是 0 到 255 之间的整数", kWarn},
        RefusedCase{"Command27", "1", "SNEDTIME", "70000",
                    "自动发送时间间隔 70000 超出范围：必须是 0 到 65535 之间的整数", kWarn},
        RefusedCase{"Command27", "1", "SNEDTIME", "",
                    "自动发送时间间隔为空：必须是 0 到 65535 之间的整数", kWarn},
        RefusedCase{"Command27", "1", "SNEDTIME", "1,000",
                    "自动发送时间间隔 “1,000” 不是整数：必须是 0 到 65535 之间的整数", kWarn},
        RefusedCase{"Command27", "1", "SNEDTIME", "10\t",
                    "自动发送时间间隔 “10\t” 不是整数：必须是 0 到 65535 之间的整数", kWarn},
        RefusedCase{"Command9", "1", "tadjust", "3276.8",
                    "偏移值 3276.8 超出范围：必须是 -3276.8 到 3276.7 之间的数", kWarn},
        RefusedCase{"Command9", "1", "tadjust", "-3276.9",
                    "偏移值 -3276.9 超出范围：必须是 -3276.8 到 3276.7 之间的数", kWarn},
        RefusedCase{"Command9", "1", "tadjust", "abc",
                    "偏移值 “abc” 不是数：必须是 -3276.8 到 3276.7 之间的数", kWarn},
        RefusedCase{"Command9", "1", "tadjust", "", "偏移值为空：必须是 -3276.8 到 3276.7 之间的数",
                    kWarn},
        RefusedCase{"Command9", "1", "tadjust", "1e1",
                    "偏移值 “1e1” 不是数：必须是 -3276.8 到 3276.7 之间的数", kWarn},
        // A comma is no decimal separator here, and a group separator is never skipped.
        RefusedCase{"Command9", "1", "tadjust", "1,5",
                    "偏移值 “1,5” 不是数：必须是 -3276.8 到 3276.7 之间的数", kWarn},
        // Guarded lists without a chosen entry; the guard has no icon.
        RefusedCase{"Command6", "1", nullptr, nullptr, kChoose, MsgIcon::None},
        RefusedCase{"Command34", "1", nullptr, nullptr, kChoose, MsgIcon::None},
        RefusedCase{"Command64", "1", nullptr, nullptr, kChoose, MsgIcon::None},
        RefusedCase{"Command60", "1", nullptr, nullptr, kChoose, MsgIcon::None},
        RefusedCase{"Command3", "1", nullptr, nullptr, kChoose, MsgIcon::None},
        RefusedCase{"Command12", "1", nullptr, nullptr, kChoose, MsgIcon::None}));

// The list shows text, yet the guard refuses: it is the chosen entry that counts, not whether
// something is written in the box.
TEST_F(CommandWindow, TypedTextNamingNoEntryMeetsTheGuard) {
    choose("LEDMS", QStringLiteral("模式1"));
    QTest::keyClicks(list("LEDMS")->lineEdit(), QStringLiteral("9"));
    ASSERT_EQ(list("LEDMS")->currentIndex(), -1);
    win->PendingCmd = kBefore;
    press("Command12");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(kChoose));
    EXPECT_EQ(written(), "");
    EXPECT_EQ(win->PendingCmd, kBefore);
}

// Unlike a refusal, a failed write comes after PendingCmd and the field have changed, and neither
// is put back. The log takes a frame only once it is written.
TEST_F(CommandWindow, FailedWriteWarnsAndIsNotLogged) {
    // Below the 8 bytes of the frame, so the write falls short.
    serial.ports[1].writeLimit = 3;
    setText("TC", QStringLiteral("old"));
    press("Command8");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("发送失败!"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(newLog(), QString());
    // The press itself took effect before the write.
    EXPECT_EQ(win->PendingCmd, 2);
    EXPECT_EQ(text("TC"), QString());
}

// Takes typing, messages and replies through one locale. Replies are signed tenths: 01 03 is 259,
// shown as 25,9, and FF FB is -5, shown as -0,5.
TEST_F(CommandWindow, DecimalCommaLocaleReadsAndWritesWithItsSeparator) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    setText("tadjust", QStringLiteral("-1,5"));
    press("Command9");
    EXPECT_EQ(written(), "01 06 00 04 FF F1 48 7F");
    // A write of one register is answered with the request itself; the reply ends this exchange
    // before the next press.
    deliver("01 06 00 04 FF F1 48 7F");

    // A point is a group separator there: refused, not read as -15.
    resetTraffic();
    setText("tadjust", QStringLiteral("-1.5"));
    press("Command9");
    EXPECT_EQ(written(), "");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("偏移值 “-1.5” 不是数：必须是 -3276,8 到 3276,7 之间的数"));

    press("Command8");
    deliver("01 03 02 01 03 F9 D5");
    EXPECT_EQ(text("TC"), QStringLiteral("25,9"));
    press("Command10");
    deliver("01 03 02 FF FB B8 37");
    EXPECT_EQ(text("tadjust"), QStringLiteral("-0,5"));
}

// ---- the rule of bt: 43000 is never left chosen ----

struct BtCase {
    const char* how;
    void (*arrive)(QComboBox* bt);
};

void PrintTo(const BtCase& c, std::ostream* os) {
    *os << c.how;
}

// Entry 8 without the list's choice signals, so only the path under test can mend it.
void quietlyChoose43000(QComboBox* bt) {
    // blockSignals() returns the former state, which is put back rather than assumed to be off.
    const bool was = bt->blockSignals(true);
    bt->setCurrentIndex(8);
    bt->blockSignals(was);
}

class BtRule : public CommandWindow, public ::testing::WithParamInterface<BtCase> {};

// Whichever way 43000 is reached, entry 5 must replace it before the set command reads the list,
// since the frame carries the index: 00 05 and not 00 08.
TEST_P(BtRule, Shows9600AndTheSetCommandSendsIndex5) {
    QComboBox* bt = list("bt");
    // The entry just before 43000, so that a single Down key lands on it; the other routes choose
    // entry 8 themselves.
    bt->setCurrentIndex(7);
    GetParam().arrive(bt);
    EXPECT_EQ(bt->currentIndex(), 5);
    EXPECT_EQ(bt->currentText(), QStringLiteral("9600"));
    press("Command6");
    EXPECT_EQ(written(), "01 06 00 03 00 05 B9 C9");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BtRule,
    ::testing::Values(BtCase{"ProgramChoice", [](QComboBox* bt) { bt->setCurrentIndex(8); }},
                      BtCase{"KeyboardChoice",
                             [](QComboBox* bt) { QTest::keyClick(bt, Qt::Key_Down); }},
                      BtCase{"Activated",
                             [](QComboBox* bt) {
                                 // The choice itself stays silent, so the window hears only the
                                 // activated signal below, which Qt sends for a user's choice and
                                 // not for setCurrentIndex().
                                 quietlyChoose43000(bt);
                                 emit bt->activated(8);
                             }},
                      BtCase{"FocusOut",
                             [](QComboBox* bt) {
                                 quietlyChoose43000(bt);
                                 QFocusEvent out(QEvent::FocusOut);
                                 // sendEvent() delivers at once and does not take ownership, so an
                                 // event on the stack will do; a posted one would have to be on
                                 // the heap.
                                 QCoreApplication::sendEvent(bt, &out);
                             }}),
    [](const auto& tc) { return std::string(tc.param.how); });

TEST_F(CommandWindow, BtRuleLeavesOtherEntriesAlone) {
    QComboBox* bt = list("bt");
    for (int i = 0; i < bt->count(); ++i) {
        bt->setCurrentIndex(i);
        // Entry 8 turns into 5 at once; every other index must stay as set, 5 itself included.
        EXPECT_EQ(bt->currentIndex(), i == 8 ? 5 : i);
    }
}

}  // namespace
