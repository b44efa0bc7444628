// SPDX-License-Identifier: GPL-3.0-or-later
// raw HEX...

#include <CLI/CLI.hpp>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/framedescribe.h"
#include "cli/tr.h"
#include "protocol/module.h"

namespace {

// Counts the bytes as typed, before the CRC is added. The refusal text takes its number from here
// too, so the check and the message stay in step.
constexpr std::size_t kMaxRequest = 256;

// "01 03 00 00 00 01", "010300000001", "0x01 0x03 ...": the bytes, or nullopt with the piece
// that is no hex.
std::optional<ByteArray> parseHex(const std::vector<std::string>& args, QString& bad) {
    ByteArray bytes;
    for (const std::string& arg : args) {
        for (const QString& piece :
             qs(arg).split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
            QString digits = piece;
            if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
                // One prefix is dropped for each piece, not for each byte: "0x0103" leaves "0103"
                // and yields 01 and 03.
                digits = digits.mid(2);
            }
            // Digits are taken in pairs, so an odd count such as "010" is refused instead of being
            // padded. The loop stops at the first bad pair; the zero pushed for it does not
            // matter, because the whole result is then given up.
            bool ok = !digits.isEmpty() && digits.size() % 2 == 0;
            for (qsizetype i = 0; ok && i < digits.size(); i += 2) {
                const uint v = digits.mid(i, 2).toUInt(&ok, 16);
                bytes.push_back(static_cast<std::uint8_t>(v));
            }
            if (!ok) {
                bad = piece;
                return std::nullopt;
            }
        }
    }
    // May be empty, for instance when the arguments hold nothing but commas; run's length check
    // catches that.
    return bytes;
}

// Sends a request the user spells out and shows the reply undecoded and decoded. Everything typed
// is checked before the port is opened, and in JSON mode one report is built up along the way and
// printed at the end, whatever the outcome.
class RawCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_option("HEX", hex_,
                       Cli::tr("request bytes in hex without the CRC, e.g. 01 03 00 00 00 01")
                           .toStdString())
            ->type_name("")
            ->required();
    }

    int run(Context& ctx) override {
        QString bad;
        const auto bytes = parseHex(hex_, bad);
        if (!bytes) {
            ctx.out().message(Cli::tr("raw: '%1' is no hex byte (two hex digits each)").arg(bad));
            return kExitUsage;
        }
        if (bytes->size() < 2 || bytes->size() > kMaxRequest) {
            ctx.out().message(Cli::tr("raw: a request has 2..%1 bytes (station, function, data)")
                                  .arg(kMaxRequest));
            return kExitUsage;
        }
        // The length check above guarantees two bytes, so station and function can be taken
        // without a further test.
        const ByteArray& b = *bytes;
        ReplyExpectation expect;
        expect.station = b[0];
        expect.function = b[1];
        // The later fields are filled in only when the request is long enough to hold them. For 01
        // 03 00 00 00 01 the register is 0 from bytes 2 and 3, and the count of a read is 1 from
        // bytes 4 and 5, high byte first.
        if (b[1] == mod::fn::Read && b.size() >= 6) {
            expect.count = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
        }
        if (b.size() >= 4) {
            expect.reg = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        const Transaction t = ctx.client().transact(b, expect);
        QJsonObject report{{QStringLiteral("request"), hexText(t.request)}};
        int rc = kExitOk;
        // An exception is also a reply from the module, so it is shown and decoded like a good one
        // and only then turned into a failure code.
        if (t.ok() || t.status == Transaction::Status::Exception) {
            const QString decoded = describeFrame(t.reply, t.request);
            report.insert(QStringLiteral("reply"), hexText(t.reply));
            report.insert(QStringLiteral("decoded"), frameJson(t.reply, t.request));
            report.insert(QStringLiteral("text"), decoded);
            if (!ctx.out().json) {
                ctx.out().result(hexText(t.reply));
                ctx.out().result(decoded);
            }
            if (t.status == Transaction::Status::Exception) {
                report.insert(QStringLiteral("exception"), t.exceptionCode);
                rc = ctx.failure(t, Cli::tr("the request"));
            }
        } else {
            rc = ctx.failure(t, Cli::tr("the request"));
            // The key is present even without a reply, so a reader of the JSON finds null and need
            // not test for a missing field.
            report.insert(QStringLiteral("reply"), QJsonValue::Null);
        }
        if (ctx.out().json) {
            ctx.out().resultJson(report);
        }
        return rc;
    }

  private:
    std::vector<std::string> hex_;
};

const bool registered = registerCommand(
    {"raw", 80,
     [] { return Cli::tr("send bytes with the CRC appended; print the reply in hex and decoded"); },
     makeCommand<RawCommand>});

}  // namespace
