// SPDX-License-Identifier: GPL-3.0-or-later
// Writes this PC could not follow are asked about first; the resistance box's tooltip reads
// its raw number for the chosen sensor type.
#include <vector>

#include "window_fixture.h"

namespace {

// One list setting and the request it should produce. The tests run each row with both answers to
// the question.
struct WriteCase {
    const char* button;
    const char* control;
    const char* entry;
    const char* frame;   // what goes out when it is sent
    const char* naming;  // in the question; nullptr: nothing is asked
};

// GoogleTest finds this by argument type, also for the row inside the tuple, so a failure names
// the button and entry instead of raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.button << " " << c.entry;
}

class UnfollowableWrites : public CommandWindow,
                           public ::testing::WithParamInterface<std::tuple<WriteCase, bool>> {};

TEST_P(UnfollowableWrites, AreAskedAboutAndCancelSendsNothing) {
    const auto& [c, ok] = GetParam();
    // Entry and answer must both be in place before the press, because the question is put and
    // answered while the press is handled.
    put(c.control, c.entry);
    boxes.answer = ok;
    press(c.button);

    // A row without a question must send its frame under either answer, so the prepared answer has
    // no effect here.
    if (c.naming == nullptr) {
        EXPECT_TRUE(boxes.asked.empty());
        EXPECT_EQ(written(), c.frame);
        return;
    }
    // Fatal on a wrong count, since the lines below index the first question.
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].title, QStringLiteral("警告"));
    EXPECT_EQ(boxes.asked[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(boxes.asked[0].text.contains(QString::fromUtf8(c.naming)))
        << boxes.asked[0].text.toStdString();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(written(), ok ? std::string(c.frame) : std::string());
    // A cancelled write must not leave the window waiting for a reply, which would hold back later
    // presses.
    EXPECT_EQ(win->requestInFlight(), ok);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UnfollowableWrites,
    ::testing::Combine(
        ::testing::Values(
            WriteCase{"Command64", "usart_stop", "1.5", "01 06 00 08 00 01 C9 C8", "1.5"},
            WriteCase{"Command6", "bt", "56000", "01 06 00 03 00 09 B9 CC", "56000"},
            WriteCase{"Command64", "usart_stop", "2.0", "01 06 00 08 00 02 89 C9", nullptr},
            WriteCase{"Command6", "bt", "57600", "01 06 00 03 00 0A F9 CD", nullptr}),
        ::testing::Bool()));

TEST_F(CommandWindow, ClosingTheWindowWhileAskedSendsNothing) {
    put("usart_stop", "1.5");
    // Runs while the question is open, so the window is already unloaded when the press handler
    // resumes.
    boxes.whileOpen = [this] { win->close(); };
    press("Command64");
    EXPECT_TRUE(win->isUnloaded());
    EXPECT_EQ(written(), "");
}

// A reply of the resistance register with its CRC.
std::string resistanceReply(std::uint16_t raw) {
    // Station 1, function 3, two data bytes, high byte first: 10973 is 0x2ADD and goes in as 2A
    // DD.
    ByteArray f = {0x01, 0x03, 0x02, static_cast<std::uint8_t>(raw >> 8),
                   static_cast<std::uint8_t>(raw & 0xFF)};
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    // The CRC covers just the five bytes present so far, so it is taken before its own two are
    // appended, low byte first.
    GetCRC(f, static_cast<int>(f.size()), lo, hi);
    f.push_back(lo);
    f.push_back(hi);
    return GetHEXString(f);
}

struct TipCase {
    const char* sensor;  // nullptr: no entry chosen
    std::uint16_t raw;
    const char* reading;  // the tooltip's second line
};

void PrintTo(const TipCase& c, std::ostream* os) {
    *os << (c.sensor != nullptr ? c.sensor : "none") << " " << c.raw;
}

class ResistanceTip : public CommandWindow, public ::testing::WithParamInterface<TipCase> {};

TEST_P(ResistanceTip, KeepsTheRawTextAndReadsItForTheSensorType) {
    const TipCase& c = GetParam();
    if (c.sensor != nullptr) {
        choose("sensor_type", QString::fromLatin1(c.sensor));
    } else {
        list("sensor_type")->setCurrentIndex(-1);
    }
    auto* box = win->ctl<QLineEdit>("TESDATA");
    // Until a reply arrives the tooltip has its first line alone.
    EXPECT_EQ(box->toolTip(), QStringLiteral("热电偶冷端温度"));
    press("Command41");
    deliver(resistanceReply(c.raw).c_str());

    // The box shows the unsigned register value whatever the sensor: 0xFF38 reads 65336 here,
    // while the tooltip for K takes it as signed, -200 tenths or -20.0.
    EXPECT_EQ(box->text(), QString::number(c.raw));
    EXPECT_EQ(box->toolTip(), QStringLiteral("热电偶冷端温度\n") + QString::fromUtf8(c.reading));
}

// The same 10973 is hundredths of an ohm for PT100 and tenths for PT1000.
INSTANTIATE_TEST_SUITE_P(Sensors, ResistanceTip,
                         ::testing::Values(TipCase{"PT100", 10973, "按 PT100：109.73 Ω"},
                                           TipCase{"PT1000", 10973, "按 PT1000：1097.3 Ω"},
                                           TipCase{"RES", 5, "按 RES：0.05 Ω"},
                                           TipCase{"PT100", 0xFFFF, "按 PT100：传感器开路"},
                                           TipCase{"K", 0xFF38, "按 K：冷端温度 -20.0 °C"},
                                           TipCase{nullptr, 250, "传感器类型未选择：原始值 250"}));

TEST_F(CommandWindow, ResistanceTipFollowsTheSensorTypeChosenLater) {
    choose("sensor_type", "PT100");
    press("Command41");
    deliver(resistanceReply(12000).c_str());
    // No second reply is delivered: the tooltip must be worked out again from the 12000 already
    // received, going from 120.00 to 1200.0.
    choose("sensor_type", "PT1000");
    EXPECT_EQ(win->ctl<QLineEdit>("TESDATA")->toolTip(),
              QStringLiteral("热电偶冷端温度\n按 PT1000：1200.0 Ω"));
}

}  // namespace
