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

QString sentLog(const char* hex) {
    return QStringLiteral("发送: \n") + QString::fromLatin1(hex) + '\n';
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

// One request at a time: a press while a reply is awaited goes out once it has come.
TEST_F(CommandWindow, APressWhileAReplyIsAwaitedGoesOutAfterIt) {
    press("Command8");
    resetTraffic();
    press("Command11");
    EXPECT_EQ(written(), "");
    deliver("01 03 02 00 FA 38 07");
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
    EXPECT_EQ(text("Module_T"), QString());
    EXPECT_EQ(written(), "01 03 00 05 00 01 94 0B");
    EXPECT_EQ(win->PendingCmd, 3);
    deliver("01 03 02 01 03 F9 D5");
    EXPECT_EQ(text("Module_T"), QStringLiteral("25.9"));
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
    EXPECT_EQ(newLog(), logged("01 03 02 00 FA 38 07") + sentLog("01 03 00 05 00 01 94 0B") +
                            logged("01 03 02 01 03 F9 D5"));
}

// Without a reply the next press goes out when the reply window has passed, after the notice.
TEST_F(CommandWindow, WithoutAReplyTheWindowSaysSoAndTheNextPressGoes) {
    press("Command20");
    resetTraffic();
    press("Command8");
    clock.advance(win->replyWindowMs());
    poll->fire();
    EXPECT_EQ(written(), "");
    clock.advance(1);
    poll->fire();
    EXPECT_EQ(newLog(), QStringLiteral("无应答：请检查串口、波特率、校验位、停止位和站地址\n") +
                            sentLog("01 03 00 00 00 01 84 0A"));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(win->requestInFlight() && win->requestsWaiting() > 0);
}

TEST_F(CommandWindow, TheNoReplyNoticeIsEnglishUnderAnEnglishLocale) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    press("Command8");
    resetTraffic();
    clock.advance(win->replyWindowMs() + 1);
    poll->fire();
    EXPECT_EQ(newLog(),
              QStringLiteral("No reply: check the port, baud rate, parity, stop bits and station "
                             "address\n"));
}

// A reply on its way when the window passes is handed over, not called missing.
TEST_F(CommandWindow, AReplyArrivingAsTheWindowPassesIsStillTaken) {
    press("Command20");
    resetTraffic();
    clock.advance(win->replyWindowMs() - 50);
    burst("01 03 02 01 2C B8 09");  // announced past the window
    EXPECT_TRUE(timer1->enabled());
    poll->fire();
    timer1->fire();
    EXPECT_EQ(text("fhGPRSaddr"), QStringLiteral("300"));
    EXPECT_EQ(newLog(), logged("01 03 02 01 2C B8 09"));
}

// Bytes that came before a request was sent are the earlier command's: a late reply of the
// station read goes to its own field, never to the temperature's.
TEST_F(CommandWindow, BytesBeforeARequestBelongToTheCommandBefore) {
    press("Command20");
    clock.advance(win->replyWindowMs() + 1);
    poll->fire();  // no reply: the read is over
    resetTraffic();
    serial.feed(1, hexBytes("01 03 02 01 2C B8 09"));  // late, not yet polled
    press("Command8");
    EXPECT_EQ(text("fhGPRSaddr"), QStringLiteral("300"));
    EXPECT_EQ(text("TC"), QString());
    EXPECT_EQ(written(), "01 03 00 00 00 01 84 0A");
    deliver("01 03 02 00 FA 38 07");
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
    EXPECT_EQ(text("fhGPRSaddr"), QStringLiteral("300"));
    EXPECT_EQ(newLog(), logged("01 03 02 01 2C B8 09") + sentLog("01 03 00 00 00 01 84 0A") +
                            logged("01 03 02 00 FA 38 07"));
}

// After an answered read, what came before the next request is only logged.
TEST_F(CommandWindow, FramesBeforeARequestAfterAnAnswerAreOnlyLogged) {
    press("Command10");
    deliver("01 03 02 00 07 F9 86");
    resetTraffic();
    serial.feed(1, hexBytes("01 03 02 00 64 B9 AF"));
    press("Command11");
    EXPECT_EQ(text("Module_T"), QString());
    EXPECT_EQ(text("tadjust"), QStringLiteral("0.7"));
    EXPECT_EQ(newLog(), logged("01 03 02 00 64 B9 AF") + sentLog("01 03 00 05 00 01 94 0B"));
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

// Two presses before either reply: the second goes out after the first's reply, and each
// reply fills its own field.
TEST_F(CommandWindow, QuickPressesAreAnsweredInTurn) {
    press("Command11");
    press("Command8");
    resetTraffic();
    deliver("01 03 02 01 2C B8 09");
    EXPECT_EQ(text("Module_T"), QStringLiteral("30"));
    EXPECT_EQ(text("TC"), QString());
    deliver("01 03 02 00 FA 38 07");
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
    EXPECT_EQ(text("Module_T"), QStringLiteral("30"));
}

// ---- several frames, or a frame failing its check, where one reply is awaited ----

// What the line brings after a press, fetched by the reply timer in the given parts.
struct FetchCase {
    const char* name;
    bool autoSendSeen;  // the module's frame of 25.0 came before the press
    const char* button;
    std::vector<const char*> fetches;  // each one fetch (bursts before one tick)
    bool windowPasses;                 // the reply window passes after the fetches
    const char* control;
    const char* expected;   // the control's text afterwards
    const char* readAgain;  // the request sent once more (nullptr: none)
};

void PrintTo(const FetchCase& c, std::ostream* os) {
    *os << c.name;
}

class Fetches : public CommandWindow, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(Fetches, FillAFieldOnlyWithItsReplyOrReadAgain) {
    const FetchCase& c = GetParam();
    if (c.autoSendSeen) {
        deliver("01 03 02 00 FA 38 07");
    }
    press(c.button);
    resetTraffic();
    for (const char* fetch : c.fetches) {
        deliver(fetch);
    }
    if (c.windowPasses) {
        clock.advance(win->replyWindowMs() + 1);
        poll->fire();
    }
    EXPECT_EQ(text(c.control), QString::fromUtf8(c.expected));
    EXPECT_EQ(written(), c.readAgain == nullptr ? "" : c.readAgain);
    if (c.readAgain != nullptr) {
        EXPECT_TRUE(win->requestInFlight());
    }
    EXPECT_FALSE(newLog().contains(QStringLiteral("无应答"))) << newLog().toStdString();
    EXPECT_TRUE(boxes.shown.empty());
}

// 00 07 is an offset of 0.7, 00 64 10.0, 00 05 and 01 2C stations, 00 FA the module's own
// frame of 25.0 and 00 FB one of 25.1.
INSTANTIATE_TEST_SUITE_P(
    Table, Fetches,
    ::testing::Values(FetchCase{"OffsetReplyThenAutoSend",
                                true,
                                "Command10",
                                {"01 03 02 00 07 F9 86 01 03 02 00 FA 38 07"},
                                false,
                                "tadjust",
                                "0.7",
                                nullptr},
                      FetchCase{"AutoSendThenOffsetReply",
                                true,
                                "Command10",
                                {"01 03 02 00 FA 38 07 01 03 02 00 07 F9 86"},
                                false,
                                "tadjust",
                                "0.7",
                                nullptr},
                      FetchCase{"AutoSendAloneThenTheReplyNextFetch",
                                true,
                                "Command10",
                                {"01 03 02 00 FA 38 07", "01 03 02 00 07 F9 86"},
                                false,
                                "tadjust",
                                "0.7",
                                nullptr},
                      FetchCase{"ATemperatureOfAnotherTenthBesideTheReply",
                                true,
                                "Command10",
                                {"01 03 02 00 FB F9 C7 01 03 02 00 07 F9 86"},
                                false,
                                "tadjust",
                                "0.7",
                                nullptr},
                      FetchCase{"ALoneFrameOfAnotherTemperatureIsNoReply",
                                true,
                                "Command10",
                                {"01 03 02 00 FB F9 C7"},
                                false,
                                "tadjust",
                                "",
                                nullptr},
                      FetchCase{"AmbientNearTheTemperatureBesideTheModulesFrame",
                                true,
                                "Command11",
                                {"01 03 02 00 FA 38 07 01 03 02 00 FB F9 C7"},
                                false,
                                "Module_T",
                                "25.1",
                                nullptr},
                      FetchCase{"TwoFramesBeforeAnyWasSeenAlone",
                                false,
                                "Command20",
                                {"01 03 02 00 05 78 47 01 03 02 00 FA 38 07"},
                                false,
                                "fhGPRSaddr",
                                " ",
                                "01 03 00 01 00 01 D5 CA"},
                      FetchCase{"TwoValuesNeitherTheTemperature",
                                true,
                                "Command20",
                                {"01 03 02 00 05 78 47 01 03 02 01 2C B8 09"},
                                false,
                                "fhGPRSaddr",
                                " ",
                                "01 03 00 01 00 01 D5 CA"},
                      FetchCase{"OnlyTheTemperatureWithinTheWindow",
                                true,
                                "Command10",
                                {"01 03 02 00 FA 38 07"},
                                true,
                                "tadjust",
                                "",
                                "01 03 00 04 00 01 C5 CB"},
                      FetchCase{"IdReplyFailingItsCheckThenAutoSendInOneFetch",
                                false,
                                "Command36",
                                {"01 03 02 12 34 33 B5 01 03 02 00 FA 38 07"},
                                false,
                                "random_ID",
                                " ",
                                "01 03 00 21 00 01 D4 00"},
                      FetchCase{"IdReplyFailingItsCheckThenAutoSendNextFetch",
                                false,
                                "Command36",
                                {"01 03 02 12 34 33 B5", "01 03 02 00 FA 38 07"},
                                false,
                                "random_ID",
                                " ",
                                "01 03 00 21 00 01 D4 00"},
                      // One stray byte is no frame: the reply after it still answers.
                      FetchCase{"StrayByteBeforeTheIdReply",
                                false,
                                "Command36",
                                {"FF 01 03 02 12 34 B5 33"},
                                false,
                                "random_ID",
                                "4660",
                                nullptr},
                      // The temperature: every frame is a reading, the newest stands.
                      FetchCase{"TemperatureReplyAndAutoSend",
                                false,
                                "Command8",
                                {"01 03 02 00 64 B9 AF 01 03 02 00 FA 38 07"},
                                false,
                                "TC",
                                "25",
                                nullptr},
                      FetchCase{"TemperatureAfterAFrameFailingItsCheck",
                                false,
                                "Command8",
                                {"01 03 02 00 64 AF B9 01 03 02 00 FA 38 07"},
                                false,
                                "TC",
                                "25",
                                nullptr}),
    [](const ::testing::TestParamInfo<FetchCase>& tc) { return std::string(tc.param.name); });

// Read once more, and only then fill nothing: the monitor says why.
TEST_F(CommandWindow, ASecondFetchThatCannotBeToldApartFillsNothingAndSaysSo) {
    press("Command20");
    deliver("01 03 02 00 05 78 47 01 03 02 00 FA 38 07");
    resetTraffic();
    deliver("01 03 02 00 FA 38 07 01 03 02 00 05 78 47");
    EXPECT_EQ(text("fhGPRSaddr"), QStringLiteral(" "));
    EXPECT_FALSE(win->requestInFlight());
    EXPECT_EQ(win->PendingCmd, 0);
    EXPECT_EQ(newLog(), logged("01 03 02 00 FA 38 07") + logged("01 03 02 00 05 78 47") +
                            QStringLiteral("无法区分应答与模块自动发送的数据：未填入\n"));
    EXPECT_EQ(written(), "");
}

// A value equal to the temperature is taken when the second read brings it alone again.
TEST_F(CommandWindow, AValueEqualToTheTemperatureIsTakenWhenTheSecondReadAgrees) {
    deliver("01 03 02 00 FA 38 07");
    press("Command11");
    for (int i = 0; i < 2; ++i) {
        deliver("01 03 02 00 FA 38 07");
        clock.advance(win->replyWindowMs() + 1);
        poll->fire();
    }
    EXPECT_EQ(text("Module_T"), QStringLiteral("25"));
    EXPECT_FALSE(win->requestInFlight());
}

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
    ::testing::Values(
        ExceptionCase{"Command8", nullptr, nullptr, "01 83 02 C0 F1",
                      "模块拒绝了命令：功能码 03，异常码 02（非法数据地址）"},
        ExceptionCase{"Command20", nullptr, nullptr, "01 83 02 C0 F1",
                      "模块拒绝了命令：功能码 03，异常码 02（非法数据地址）"},
        // A set the module refuses: a value out of its range, a reset after power-up.
        ExceptionCase{"Command9", "tadjust", "99", "01 86 03 02 61",
                      "模块拒绝了命令：功能码 06，异常码 03（非法数据值）"},
        ExceptionCase{"Command25", nullptr, nullptr, "01 86 04 43 A3",
                      "模块拒绝了命令：功能码 06，异常码 04（从站设备故障）（请先按 重启模块）"},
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
