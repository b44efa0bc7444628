// SPDX-License-Identifier: GPL-3.0-or-later
// Profiles: what the reader takes, what it refuses with which reason, and that a dump reads back.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "cli/profile.h"

namespace {

// Feeds JSON texts to parseProfile and checks both outcomes. The refused ones run as one
// parameterized test that looks for a piece of the expected message, and the accepted ones are
// checked by the raw register values they yield. The last test closes the circle: register values
// are decoded, written by profileJson and parsed again, and must come back unchanged.
struct RefusedCase {
    const char* name;
    const char* json;
    const char* reason;  // part of the message
};

// GoogleTest prints a parameter through this operator when it describes a case; it is found
// because it stands in the same namespace as the type. Without it a failure would show the
// struct's bytes and not the name.
std::ostream& operator<<(std::ostream& o, const RefusedCase& c) {
    return o << c.name;
}

class ProfileRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ProfileRefused, WithAReason) {
    QString error;
    EXPECT_FALSE(parseProfile(GetParam().json, error));
    // Only part of the message is compared, so its wording around that part may change without
    // touching the table.
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().reason))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRefused,
    ::testing::Values(
        RefusedCase{"NotJson", R"({"settings": {"offset": 1.5})", "not valid JSON"},
        RefusedCase{"Empty", "", "not valid JSON"},
        RefusedCase{"Array", R"([{"offset": 1.5}])", "no object"},
        RefusedCase{"UnknownTopKey", R"({"settings": {}, "colour": 1})", "unknown key 'colour'"},
        RefusedCase{"OtherFormat", R"({"format": "other", "settings": {}})", "format"},
        RefusedCase{"LaterVersion", R"({"version": 2, "settings": {}})", "version 2"},
        RefusedCase{"NoSettings", R"({"format": "tm60e-profile"})", "no 'settings'"},
        RefusedCase{"SettingsNoObject", R"({"settings": [1]})", "no 'settings'"},
        RefusedCase{"UnknownParameter", R"({"settings": {"offset": 1, "colour": 2}})",
                    "unknown parameter 'colour'"},
        RefusedCase{"NameInOtherCase", R"({"settings": {"Offset": 1}})",
                    "unknown parameter 'Offset'"},
        RefusedCase{"ReadOnly", R"({"settings": {"id": 23100}})", "id: read only"},
        RefusedCase{"OutOfRange", R"({"settings": {"offset": 20}})",
                    "offset: '20' is out of range"},
        RefusedCase{"BadName", R"({"settings": {"sensor": "PT10"}})", "sensor: 'PT10' is not"},
        RefusedCase{"Refused43000", R"({"settings": {"baud": 43000}})", "baud: '43000'"},
        RefusedCase{"NearTenth", R"({"settings": {"offset": 1e-8}})", "offset: '1e-08'"},
        RefusedCase{"NearTenthAbove", R"({"settings": {"offset": 1.50000009}})",
                    "offset: '1.50000009'"},
        RefusedCase{"StationZero", R"({"settings": {"address": 0}})", "address: '0' is out"},
        RefusedCase{"NullValue", R"({"settings": {"offset": null}})", "offset: the value is no"},
        RefusedCase{"IdentityNoObject", R"({"identity": 5, "settings": {}})", "'identity'"},
        // A JSON reader would keep one of the two and take the profile otherwise than it reads.
        RefusedCase{"SettingTwice", R"({"settings": {"offset": 1.5, "sensor": "K", "offset": 2}})",
                    "settings: offset is given twice"},
        RefusedCase{"SettingTwiceEscaped", R"({"settings": {"offset": 1.5, "off\u0073et": 2}})",
                    "settings: offset is given twice"},
        RefusedCase{"TopKeyTwice", R"({"version": 1, "settings": {}, "version": 1})",
                    "version is given twice"},
        RefusedCase{"IdentityKeyTwice", R"({"identity": {"id": 1, "id": 2}, "settings": {}})",
                    "identity: id is given twice"},
        RefusedCase{"VersionAsText", R"({"version": "1", "settings": {}})",
                    "the profile version must be a number, not \"1\""}));

// The same key in different objects, and keys inside string values, are no key given twice.
TEST(Profile, KeysAreCountedPerObject) {
    QString error;
    // "offset" occurs three times in this text: as an identity key, inside a string behind escaped
    // quotes, and as the setting. Only the last may end up in settings, as raw 15 for 1.5.
    const auto p = parseProfile(R"({"identity": {"offset": 2.5, "note": "\"offset\": 1,"},
        "settings": {"offset": 1.5}})",
                                error);
    ASSERT_TRUE(p) << error.toStdString();
    ASSERT_EQ(p->settings.size(), 1U);
    EXPECT_EQ(p->settings.front().raw, 15);
}

TEST(Profile, TakesJsonValuesOfEveryKindInMapOrder) {
    QString error;
    // The keys are given in an order unlike the expected one, so the result shows the reader's own
    // order and not the text's.
    const auto p = parseProfile(R"({"settings": {"led": "mode2", "auto-send": true,
        "stop-bits": 1.5, "baud": 19200, "offset": -1.5, "sensor": "k"}})",
                                error);
    ASSERT_TRUE(p) << error.toStdString();
    std::vector<std::pair<std::string_view, int>> got;
    for (const ProfileSetting& s : p->settings) {
        got.emplace_back(s.param->name, s.raw);
    }
    // The raw values are register codes: 19200 becomes 6, "k" is taken as K with 0x10, true
    // becomes 1. The offset of -1.5 is -15 tenths, which in 16 bits is 65536 - 15 = 0xFFF1.
    const std::vector<std::pair<std::string_view, int>> expected{
        {"baud", 6},      {"offset", 0xFFF1}, {"sensor", 0x10},
        {"stop-bits", 1}, {"auto-send", 1},   {"led", 2}};
    EXPECT_EQ(got, expected);
}

TEST(Profile, TenthsThatJsonCannotHoldExactlyAreStillTenths) {
    QString error;
    // A double holds none of these three exactly, so a test for an exact tenth would refuse them;
    // the tolerance must still be narrow enough to turn away 1.50000009. As a raw value -12.8 is
    // -128 tenths, 65536 - 128 = 0xFF80.
    for (const auto& [text, raw] : {std::pair{"0.3", 3}, {"-12.8", 0xFF80}, {"1.1", 11}}) {
        const auto p = parseProfile(
            QByteArray(R"({"settings": {"offset": )") + text + QByteArray("}}"), error);
        ASSERT_TRUE(p) << text << ": " << error.toStdString();
        EXPECT_EQ(p->settings.at(0).raw, raw) << text;
    }
}

TEST(Profile, WhatADumpWritesReadsBackToTheSameRegisterValues) {
    std::vector<Reading> readings;
    // Twelve registers as a module might hold them. They include the read-only temperature and id,
    // a negative offset and the largest 16-bit interval, 65535.
    const std::vector<std::pair<const char*, std::uint16_t>> module{
        {"address", 7},   {"baud", 11},  {"offset", 0xFF80},   {"sensor", 0x1E},
        {"stop-bits", 2}, {"parity", 1}, {"auto-send", 1},     {"interval", 65535},
        {"protocol", 1},  {"led", 0},    {"temperature", 250}, {"id", 5}};
    for (const auto& [name, raw] : module) {
        const Param* p = findParam(name);
        // The reading carries the raw value and its decoded form together, as profileJson is given
        // them.
        readings.push_back({p, raw, decode(*p, raw)});
    }
    const QJsonObject json = profileJson(readings, QJsonObject{{"id", 5}});
    QString error;
    const auto back = parseProfile(QJsonDocument(json).toJson(), error);
    ASSERT_TRUE(back) << error.toStdString();
    ASSERT_EQ(back->settings.size(), 10u);  // the two read-only ones stay out
    // Settings are matched by name because the reader returns them in its own order, not in that
    // of the list above.
    for (const ProfileSetting& s : back->settings) {
        for (const auto& [name, raw] : module) {
            if (s.param->name == name) {
                EXPECT_EQ(s.raw, raw) << name;
            }
        }
    }
    // The id is no setting, but it survives in the identity object that was handed to profileJson.
    EXPECT_EQ(back->identity.value("id").toInt(), 5);
}

}  // namespace
