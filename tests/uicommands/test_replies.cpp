// SPDX-License-Identifier: GPL-3.0-or-later
// Replies end to end: bytes on the fake line, cComm's poll and announcement, Timer1's tick,
// HandleReply's decoding into the controls and its log line.
#include <vector>

#include "window_fixture.h"

namespace {

const QString kReceived = QStringLiteral("接收: \n");

QString logged(const char* hex) {
    return kReceived + QString::fromLatin1(hex) + '\n';
}

// ---- decoding into the window ----

struct ReplyCase {
    const char* button;  // sets PendingCmd (and clears its field)
    const char* prime;   // control given a value after the press (nullptr: none)
    const char* primeValue;
    const char* reply;
    const char* control;   // the control the reply changes (nullptr: none)
    const char* expected;  // text, entry (nullptr: no entry) or indicator colour 0xBBGGRR
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.button << " <- " << c.reply;
}

class Replies : public CommandWindow, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, ChangeTheirControlAndAreLogged) {
    const ReplyCase& c = GetParam();
    press(c.button);
    if (c.prime != nullptr) {
        put(c.prime, c.primeValue);
    }
    resetTraffic();
    QMap<QString, QString> before = snapshot();
    deliver(c.reply);

    QMap<QString, QString> after = snapshot();
    if (c.control != nullptr) {
        const QString name = QLatin1String(c.control);
        if (name == QLatin1String("autosenden")) {
            EXPECT_EQ(indicator(), std::stoul(c.expected, nullptr, 16));
        } else if (QComboBox* l = list(c.control)) {
            if (c.expected == nullptr) {
                EXPECT_EQ(l->currentIndex(), -1);
            } else {
                EXPECT_EQ(l->currentText(), QString::fromUtf8(c.expected));
            }
        } else {
            EXPECT_EQ(text(c.control), QString::fromUtf8(c.expected));
        }
        after.remove(name);
        before.remove(name);
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(newLog(), logged(c.reply));
    EXPECT_TRUE(boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Replies,
    ::testing::Values(
        ReplyCase{"Command8", nullptr, nullptr, "01 03 02 00 FA 38 07", "TC", "25"},
        ReplyCase{"Command8", nullptr, nullptr, "01 03 02 01 03 F9 D5", "TC", "25.9"},
        ReplyCase{"Command8", nullptr, nullptr, "01 03 02 FF FB B8 37", "TC", "-0.5"},
        ReplyCase{"Command8", nullptr, nullptr, "01 03 02 F8 00 FB 84", "TC", "错误"},
        ReplyCase{"Command11", nullptr, nullptr, "01 03 02 F8 00 FB 84", "Module_T", "错误"},
        ReplyCase{"Command10", nullptr, nullptr, "01 03 02 F8 00 FB 84", "tadjust", "-204.8"},
        // Another station's reply and frames of another form fill nothing.
        ReplyCase{"Command8", "TC", "old", "07 03 02 00 FA B0 07", "TC", "old"},
        ReplyCase{"Command8", "TC", "old", "01 06 00 04 FF F1 48 7F", "TC", "old"},
        ReplyCase{"Command20", "fhGPRSaddr", "old", "01 03 04 01 02 FA FA 98 EC", "fhGPRSaddr",
                  "old"},
        // Both bytes of the interval, as its set command writes both.
        ReplyCase{"Command26", nullptr, nullptr, "01 03 02 01 2C B8 09", "SNEDTIME", "300"},
        ReplyCase{"Command20", nullptr, nullptr, "01 03 02 01 2C B8 09", "fhGPRSaddr", "300"},
        ReplyCase{"Command36", nullptr, nullptr, "01 03 02 FF FF B9 F4", "random_ID", "65535"},
        ReplyCase{"Command41", nullptr, nullptr, "01 03 02 00 FA 38 07", "TESDATA", "250"},
        ReplyCase{"Command7", nullptr, nullptr, "01 03 02 00 08 B9 82", "bt", "9600"},
        ReplyCase{"Command7", "bt", "38400", "01 03 02 00 0C B8 41", "bt", "38400"},
        ReplyCase{"Command35", nullptr, nullptr, "01 03 02 00 1E 38 4C", "sensor_type", "RES"},
        ReplyCase{"Command35", nullptr, nullptr, "01 03 02 00 05 78 47", "sensor_type", nullptr},
        ReplyCase{"Command35", "sensor_type", "K", "01 03 02 00 05 78 47", "sensor_type", nullptr},
        // 0x1F is in the code table but names no entry: the list stays as the read left it.
        ReplyCase{"Command35", nullptr, nullptr, "01 03 02 00 1F F9 8C", "sensor_type", nullptr},
        ReplyCase{"Command65", nullptr, nullptr, "01 03 02 00 02 39 85", "usart_stop", "2.0"},
        ReplyCase{"Command55", nullptr, nullptr, "01 03 02 00 02 39 85", "usart_PS", "EVEN"},
        ReplyCase{"Command55", nullptr, nullptr, "01 03 02 00 03 F8 45", "usart_PS", nullptr},
        ReplyCase{"Command24", nullptr, nullptr, "01 03 02 00 01 79 84", "protocol", "协议2"},
        ReplyCase{"Command24", "protocol", "协议1", "01 03 02 00 02 39 85", "protocol", "协议1"},
        ReplyCase{"Command13", nullptr, nullptr, "01 03 02 00 02 39 85", "LEDMS", "模式2"},
        ReplyCase{"Command2", nullptr, nullptr, "01 03 02 00 01 79 84", "autosenden", "0000FF"},
        ReplyCase{"Command2", nullptr, nullptr, "01 03 02 00 00 B8 44", "autosenden", "000000"},
        ReplyCase{"Command2", nullptr, nullptr, "01 03 02 00 FF F8 04", "autosenden", "00FE01"},
        // Valid frames too short for their decoder, and codes that only log.
        ReplyCase{"Command7", "bt", "38400", "01 03 40 21", "bt", "38400"},
        ReplyCase{"Command8", "TC", "old", "01 7E 80", "TC", "old"},
        ReplyCase{"Command38", nullptr, nullptr, "01 06 01 09 12 34 55 43", nullptr, nullptr},
        ReplyCase{"Command25", nullptr, nullptr, "01 06 00 25 55 AA 27 2E", nullptr, nullptr},
        ReplyCase{"Command25", nullptr, nullptr, "07 06 01 09 12 34 55 25", nullptr, nullptr}));

// ---- what is dropped ----

class Dropped : public CommandWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(Dropped, WithoutATrace) {
    press("Command8");
    setText("TC", QStringLiteral("old"));
    resetTraffic();
    const auto before = snapshot();
    deliver(GetParam());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(newLog(), QString());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(win->oComm()->DataLen(), 0);  // fetched all the same
}

INSTANTIATE_TEST_SUITE_P(Frames, Dropped,
                         ::testing::Values("01 03 02 00 FA 07 38",  // CRC bytes swapped
                                           "01 03 02 00 FA 38",     // cut short
                                           "FF FF",  // the CRC of nothing: too short all the same
                                           "01"));

// ---- timing on the fake timers and clock ----

TEST_F(CommandWindow, AnnouncementRestartsTimer1AndOneTickDecodesOnce) {
    press("Command8");
    resetTraffic();
    serial.feed(1, hexBytes("01 03 02 00 FA 38 07"));
    poll->fire();
    clock.advance(100);
    poll->fire();
    EXPECT_FALSE(timer1->enabled());  // the line must be quiet for more than 100 ms
    clock.advance(1);
    poll->fire();
    EXPECT_TRUE(timer1->enabled());
    EXPECT_EQ(timer1->starts, 1);
    poll->fire();
    EXPECT_EQ(timer1->starts, 1);  // one announcement per burst
    EXPECT_EQ(text("TC"), QString());

    EXPECT_TRUE(timer1->fire());
    EXPECT_FALSE(timer1->enabled());
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
    EXPECT_EQ(newLog(), logged("01 03 02 00 FA 38 07"));
    EXPECT_FALSE(timer1->fire());
    EXPECT_EQ(newLog(), logged("01 03 02 00 FA 38 07"));
}

TEST_F(CommandWindow, Timer1KeepsTheIntervalItHasWhenRestarted) {
    win->Timer1()->setInterval(10);  // as a scan that ended at port 16 leaves it
    press("Command8");
    burst("01 03 02 00 FA 38 07");
    EXPECT_TRUE(timer1->enabled());
    EXPECT_EQ(timer1->interval(), 10);
}

TEST_F(CommandWindow, BurstsBeforeTheTickAreFetchedAsOneFrame) {
    press("Command8");
    resetTraffic();
    burst("01 03 02");
    burst("00 FA 38 07");
    EXPECT_EQ(timer1->starts, 2);  // the second announcement restarted the countdown
    timer1->fire();
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
    EXPECT_EQ(newLog(), logged("01 03 02 00 FA 38 07"));
}

TEST_F(CommandWindow, ReplyIsDecodedUnderTheNewerCodeWhichItAnswers) {
    press("Command8");
    press("Command11");
    resetTraffic();
    deliver("01 03 02 00 FA 38 07");
    EXPECT_EQ(text("Module_T"), QStringLiteral("25"));
    EXPECT_EQ(text("TC"), QString());
    EXPECT_EQ(win->PendingCmd, 0);
    deliver("01 03 02 01 03 F9 D5");
    EXPECT_EQ(text("Module_T"), QStringLiteral("25"));
    EXPECT_EQ(newLog(), logged("01 03 02 00 FA 38 07") + logged("01 03 02 01 03 F9 D5"));
}

// The module's auto-send frames are temperature replies in form: after a read of another
// register they must not land in its field; the temperature's code takes every one of them.
TEST_F(CommandWindow, AutoSendFramesAfterAStationReadAreOnlyLogged) {
    press("Command20");
    resetTraffic();
    deliver("01 03 02 00 01 79 84");
    EXPECT_EQ(text("fhGPRSaddr"), QStringLiteral("1"));
    deliver("01 03 02 00 F5 78 03");
    deliver("01 03 02 00 F6 38 02");
    EXPECT_EQ(text("fhGPRSaddr"), QStringLiteral("1"));
    EXPECT_EQ(text("TC"), QString());
    EXPECT_EQ(newLog(), logged("01 03 02 00 01 79 84") + logged("01 03 02 00 F5 78 03") +
                            logged("01 03 02 00 F6 38 02"));

    press("Command8");
    deliver("01 03 02 00 FA 38 07");
    deliver("01 03 02 00 F5 78 03");
    EXPECT_EQ(text("TC"), QStringLiteral("24.5"));
    deliver("01 03 02 00 F6 38 02");
    EXPECT_EQ(text("TC"), QStringLiteral("24.6"));
    EXPECT_EQ(win->PendingCmd, 2);
    EXPECT_EQ(text("fhGPRSaddr"), QStringLiteral("1"));
}

// A frame that is not the answer leaves the read waiting for it.
TEST_F(CommandWindow, ForeignFramesDoNotUseUpAPendingRead) {
    press("Command20");
    deliver("07 03 02 00 FA B0 07");
    deliver("01 06 00 04 00 00 C8 0B");
    EXPECT_EQ(win->PendingCmd, 9);
    deliver("01 03 02 01 2C B8 09");
    EXPECT_EQ(text("fhGPRSaddr"), QStringLiteral("300"));
}

TEST_F(CommandWindow, NoiseBeforeAReplyCostsNothing) {
    press("Command8");
    resetTraffic();
    deliver("FF 01 03 02 00 FA 38 07");
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
    EXPECT_EQ(newLog(), logged("01 03 02 00 FA 38 07"));
}

// Two presses before either reply: both replies come in one fetch, the last one answers the
// last press and the earlier one lands in no field.
TEST_F(CommandWindow, QuickPressesShowTheLastReplyOnly) {
    setText("fhGPRSaddr", QStringLiteral("old"));
    press("Command11");
    press("Command8");
    resetTraffic();
    burst("01 03 02 01 2C B8 09");
    burst("01 03 02 00 FA 38 07");
    timer1->fire();
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
    EXPECT_EQ(text("Module_T"), QString());
    EXPECT_EQ(newLog(), logged("01 03 02 01 2C B8 09") + logged("01 03 02 00 FA 38 07"));
}

// ---- several frames, or a frame failing its check, where one reply is awaited ----

// What the line brings after a press, fetched by the reply timer in the given parts.
struct FetchCase {
    const char* name;
    const char* button;
    std::vector<const char*> fetches;  // each one fetch (bursts before one tick)
    const char* control;
    const char* expected;  // the control's text afterwards
    std::int32_t pendingAfter;
    std::vector<const char*> logged;  // the frames in the monitor, in order
};

void PrintTo(const FetchCase& c, std::ostream* os) {
    *os << c.name;
}

class Fetches : public CommandWindow, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(Fetches, FillAFieldOnlyWithAnAnswerThatCannotBeMistaken) {
    const FetchCase& c = GetParam();
    press(c.button);
    resetTraffic();
    for (const char* fetch : c.fetches) {
        deliver(fetch);
    }
    EXPECT_EQ(text(c.control), QString::fromUtf8(c.expected));
    EXPECT_EQ(win->PendingCmd, c.pendingAfter);
    QString log;
    for (const char* frame : c.logged) {
        log += logged(frame);
    }
    EXPECT_EQ(newLog(), log);
    EXPECT_TRUE(boxes.shown.empty());
}

// 00 64 is 10.0, 00 05 is 5, 00 FA an auto-send temperature of 25.0.
INSTANTIATE_TEST_SUITE_P(
    Table, Fetches,
    ::testing::Values(FetchCase{"AmbientReplyAndAutoSend",
                                "Command11",
                                {"01 03 02 00 64 B9 AF 01 03 02 00 FA 38 07"},
                                "Module_T",
                                "",
                                0,
                                {"01 03 02 00 64 B9 AF", "01 03 02 00 FA 38 07"}},
                      FetchCase{"AutoSendBeforeTheAmbientReply",
                                "Command11",
                                {"01 03 02 00 FA 38 07 01 03 02 00 64 B9 AF"},
                                "Module_T",
                                "",
                                0,
                                {"01 03 02 00 FA 38 07", "01 03 02 00 64 B9 AF"}},
                      FetchCase{"StationReplyAndAutoSend",
                                "Command20",
                                {"01 03 02 00 05 78 47 01 03 02 00 FA 38 07"},
                                "fhGPRSaddr",
                                " ",
                                0,
                                {"01 03 02 00 05 78 47", "01 03 02 00 FA 38 07"}},
                      FetchCase{"IdReplyFailingItsCheckThenAutoSendInOneFetch",
                                "Command36",
                                {"01 03 02 12 34 33 B5 01 03 02 00 FA 38 07"},
                                "random_ID",
                                " ",
                                0,
                                {"01 03 02 00 FA 38 07"}},
                      FetchCase{"IdReplyFailingItsCheckThenAutoSendNextFetch",
                                "Command36",
                                {"01 03 02 12 34 33 B5", "01 03 02 00 FA 38 07"},
                                "random_ID",
                                " ",
                                0,
                                {"01 03 02 00 FA 38 07"}},
                      FetchCase{"IdReplyThenAFrameFailingItsCheck",
                                "Command36",
                                {"01 03 02 12 34 B5 33 01 03 02 00 FA 07 38"},
                                "random_ID",
                                " ",
                                0,
                                {"01 03 02 12 34 B5 33"}},
                      // One stray byte is no frame: the reply after it still answers.
                      FetchCase{"StrayByteBeforeTheIdReply",
                                "Command36",
                                {"FF 01 03 02 12 34 B5 33"},
                                "random_ID",
                                "4660",
                                0,
                                {"01 03 02 12 34 B5 33"}},
                      // The temperature: every frame is a reading, the newest stands.
                      FetchCase{"TemperatureReplyAndAutoSend",
                                "Command8",
                                {"01 03 02 00 64 B9 AF 01 03 02 00 FA 38 07"},
                                "TC",
                                "25",
                                2,
                                {"01 03 02 00 64 B9 AF", "01 03 02 00 FA 38 07"}},
                      FetchCase{"TemperatureAfterAFrameFailingItsCheck",
                                "Command8",
                                {"01 03 02 00 64 AF B9 01 03 02 00 FA 38 07"},
                                "TC",
                                "25",
                                2,
                                {"01 03 02 00 FA 38 07"}}),
    [](const ::testing::TestParamInfo<FetchCase>& tc) { return std::string(tc.param.name); });

// The reset's echo is found among other frames of its fetch.
TEST_F(CommandWindow, ResetEchoBesideAnAutoSendFrameStillSaysSo) {
    press("Command25");
    resetTraffic();
    deliver("01 06 01 09 12 34 55 43 01 03 02 00 FA 38 07");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("复位成功"));
    EXPECT_EQ(newLog(), logged("01 06 01 09 12 34 55 43") + logged("01 03 02 00 FA 38 07"));
}

// A refusal is the answer: a read-form frame after it is some other frame.
TEST_F(CommandWindow, RefusalBesideAReadFormFrameFillsNothing) {
    press("Command20");
    resetTraffic();
    deliver("01 83 02 C0 F1 01 03 02 00 FA 38 07");
    EXPECT_EQ(text("fhGPRSaddr"), QStringLiteral(" "));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(win->PendingCmd, 0);
}

TEST_F(CommandWindow, StationZeroTakesAnyStationsReply) {
    setText("Slaveaddr", QStringLiteral("0"));
    press("Command8");
    deliver("07 03 02 00 FA B0 07");
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
}

// The station is the one the command went to, even when the box is edited before the reply.
TEST_F(CommandWindow, ReplyIsCheckedAgainstTheStationItsCommandAddressed) {
    setText("Slaveaddr", QStringLiteral("7"));
    press("Command8");
    setText("Slaveaddr", QStringLiteral("1"));
    deliver("01 03 02 00 FA 38 07");
    EXPECT_EQ(text("TC"), QString());
    deliver("07 03 02 00 FA B0 07");
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
}

// ---- exception replies ----

struct ExceptionCase {
    const char* button;
    const char* control;  // given a value before the press (nullptr: none)
    const char* value;
    const char* reply;
    const char* message;  // nullptr: no box
};

void PrintTo(const ExceptionCase& c, std::ostream* os) {
    *os << c.button << " <- " << c.reply;
}

class Exceptions : public CommandWindow, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(Exceptions, FillNoFieldAndSaySo) {
    const ExceptionCase& c = GetParam();
    if (c.control != nullptr) {
        put(c.control, c.value);
    }
    press(c.button);
    resetTraffic();
    const auto before = snapshot();
    QString logWhileOpen = QStringLiteral("unset");
    boxes.whileOpen = [&] { logWhileOpen = newLog(); };
    deliver(c.reply);
    EXPECT_EQ(snapshot(), before);
    if (c.message == nullptr) {
        EXPECT_TRUE(boxes.shown.empty());
    } else {
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Warning);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("警告"));
        EXPECT_EQ(logWhileOpen, QString());  // logged once the box is closed, as the reset's
    }
    EXPECT_EQ(newLog(), logged(c.reply));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Exceptions,
    ::testing::Values(ExceptionCase{"Command8", nullptr, nullptr, "01 83 02 C0 F1",
                                    "模块拒绝了命令：功能码 03，异常码 02（非法数据地址）"},
                      ExceptionCase{"Command20", nullptr, nullptr, "01 83 02 C0 F1",
                                    "模块拒绝了命令：功能码 03，异常码 02（非法数据地址）"},
                      // A set the module refuses: a value out of its range, a reset after power-up.
                      ExceptionCase{"Command9", "tadjust", "99", "01 86 03 02 61",
                                    "模块拒绝了命令：功能码 06，异常码 03（非法数据值）"},
                      ExceptionCase{"Command25", nullptr, nullptr, "01 86 04 43 A3",
                                    "模块拒绝了命令：功能码 06，异常码 04（从站设备故障）"},
                      ExceptionCase{"Command19", nullptr, nullptr, "01 86 07 03 A2",
                                    "模块拒绝了命令：功能码 06，异常码 07"},
                      ExceptionCase{"Command8", nullptr, nullptr, "07 83 02 20 F0", nullptr}));

TEST_F(CommandWindow, ARefusedReadIsAnswered) {
    press("Command20");
    deliver("01 83 02 C0 F1");
    EXPECT_EQ(win->PendingCmd, 0);
    deliver("01 03 02 00 F5 78 03");
    EXPECT_EQ(text("fhGPRSaddr"), QStringLiteral(" "));
}

TEST_F(CommandWindow, DuringAScanCodeTheWindowLeavesTheBytesAlone) {
    win->PendingCmd = -1;
    burst("01 03 02 00 FA 38 07");
    EXPECT_FALSE(timer1->enabled());
    win->Timer1()->setEnabled(true);  // as a scanner drives it
    timer1->fire();
    EXPECT_FALSE(timer1->enabled());
    EXPECT_EQ(win->oComm()->DataLen(), 7);
    EXPECT_EQ(newLog(), QString());
}

// ---- the reset box ----

TEST_F(CommandWindow, ResetBoxComesBeforeTheLogLine) {
    press("Command25");
    resetTraffic();
    QString logWhileOpen = QStringLiteral("unset");
    boxes.whileOpen = [&] { logWhileOpen = newLog(); };
    deliver("01 06 01 09 12 34 55 43");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("复位成功"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::None);
    EXPECT_EQ(logWhileOpen, QString());
    EXPECT_EQ(newLog(), logged("01 06 01 09 12 34 55 43"));
}

TEST_F(CommandWindow, ReplyArrivingWhileTheResetBoxIsOpenIsHandledOnce) {
    press("Command25");
    resetTraffic();
    int opened = 0;
    boxes.whileOpen = [&] {
        // The box's nested loop runs the poll and Timer1: a second echo arrives.
        if (++opened == 1) {
            deliver("01 06 01 09 12 34 55 43");
        }
    };
    deliver("01 06 01 09 12 34 55 43");
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, QStringLiteral("复位成功"));
    // The inner frame first, then the outer handling logs its own frame, each once.
    EXPECT_EQ(newLog(), logged("01 06 01 09 12 34 55 43") + logged("01 06 01 09 12 34 55 43"));
    EXPECT_FALSE(timer1->enabled());
}

}  // namespace
