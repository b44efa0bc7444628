// SPDX-License-Identifier: GPL-3.0-or-later
// monitor [--duration S]

#include <CLI/CLI.hpp>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/framedescribe.h"
#include "cli/interrupt.h"
#include "cli/tr.h"

namespace {

// Ctrl-C is looked at this often while the line is quiet.
constexpr std::int64_t kWakeMs = 200;

// Listens on the opened line and reports what passes. run reads bytes until a deadline, LineFrames
// cuts them into pieces, and print decodes, counts and writes each piece. The previous frame and
// both counters carry over from one piece to the next and are not reset by run, so their member
// initialisers are the starting state.
class MonitorCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_option("--duration", duration_,
                       Cli::tr("listen this many seconds (0: until Ctrl-C)").toStdString())
            ->type_name("S");
    }

    // Talks to no station: a saved list of stations is no obstacle.
    bool takesStationList() const override { return true; }

    int run(Context& ctx) override {
        bool ok = false;
        const double seconds = qs(duration_).toDouble(&ok);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // as well. The upper bound also shuts out infinity and keeps the milliseconds well inside
        // 64 bits.
        if (!ok || !(seconds >= 0 && seconds <= 1e7)) {
            ctx.out().message(Cli::tr("--duration: '%1' is not accepted (accepted: 0 or more "
                                      "seconds)")
                                  .arg(qs(duration_)));
            return kExitUsage;
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        ctx.out().message(Cli::tr("listening on %1 at %2; nothing is sent")
                              .arg(ctx.portLabel(), qs(describe(ctx.line()))));
        Transport& link = ctx.transport();
        const Clock& clock = ctx.clock();
        // -1 marks a run without an end. Otherwise 2.5 seconds becomes 2500 ms from this moment,
        // so the time spent in connect does not count.
        const std::int64_t end =
            seconds > 0 ? clock.nowMs() + static_cast<std::int64_t>(std::llround(seconds * 1000))
                        : -1;
        // Frames are cut as a read takes its reply: a pause inside one, up to the byte timeout,
        // does not split it.
        LineFrames frames(ctx.line(), ctx.client().byteTimeoutMs());
        int result = kExitOk;
        while (!interrupted() && !ctx.out().closed()) {
            const std::int64_t now = clock.nowMs();
            if (end >= 0 && now >= end) {
                break;
            }
            // The read waits until the earliest of three moments: the next wake-up, the end of the
            // run, and the time a held piece falls due. With now 1000, end 1150 and a piece held
            // until 1040, the deadline goes from 1200 to 1150 to 1040.
            std::int64_t deadline = now + kWakeMs;
            if (end >= 0) {
                deadline = std::min(deadline, end);
            }
            if (const auto held = frames.heldUntilMs()) {
                deadline = std::min(deadline, *held);
            }
            ByteArray bytes;
            const Transport::ReadStatus s = link.read(bytes, deadline);
            if (s == Transport::ReadStatus::Lost) {
                ctx.out().message(Cli::tr("%1 went away").arg(ctx.portLabel()));
                // Leaves the loop instead of returning, so what was already received is still
                // flushed and the totals still appear before the port error is returned.
                result = kExitPort;
                break;
            }
            const std::int64_t at = clock.nowMs();
            // New bytes go in before expire is asked, and both calls use the same time, taken
            // after the read came back.
            print(ctx, frames.take(s == Transport::ReadStatus::Data ? bytes : ByteArray{}, at));
            print(ctx, frames.expire(at));
        }
        print(ctx, frames.flush());
        ctx.out().message(Cli::tr("%n frame(s)", nullptr, frames_) + QStringLiteral(", ") +
                          Cli::tr("%n byte(s) that made no frame", nullptr, noise_));
        return result;
    }

  private:
    void print(Context& ctx, const std::vector<LineFrames::Piece>& pieces) {
        for (const LineFrames::Piece& p : pieces) {
            print(ctx, p.bytes, p.frame);
        }
    }

    // The time stamp is taken on printing, so a piece that was held back carries the moment of its
    // release.
    void print(Context& ctx, const ByteArray& bytes, bool frame) {
        const QString time = isoTimestamp();
        const QString decoded =
            frame ? describeFrame(bytes, previous_)
                  : Cli::tr("%n byte(s) that make no frame", nullptr, int(bytes.size()));
        QJsonObject json{{QStringLiteral("time"), time},
                         {QStringLiteral("bytes"), hexText(bytes)},
                         {QStringLiteral("frame"), frame},
                         {QStringLiteral("text"), decoded}};
        if (frame) {
            json.insert(QStringLiteral("decoded"), frameJson(bytes, previous_));
            // Replaced only after both the text and the JSON were decoded against the frame
            // before. Bytes that make no frame leave it alone, so noise between a request and its
            // reply does not break the pairing.
            previous_ = bytes;
            ++frames_;
        } else {
            noise_ += int(bytes.size());
        }
        if (ctx.out().json) {
            ctx.out().resultJson(json, true);
        } else {
            ctx.out().result(QStringLiteral("%1  %2  %3").arg(time, hexText(bytes), decoded));
        }
    }

    // Kept as typed so that a refusal can quote it; the default "0" goes through the same parse
    // and means no end.
    std::string duration_ = "0";
    ByteArray previous_;
    int frames_ = 0;
    int noise_ = 0;
};

const bool registered = registerCommand(
    {"monitor", 70,
     [] {
         return Cli::tr(
             "listen without sending; print each frame on the line, time-stamped and "
             "decoded (auto-send, another master)");
     },
     makeCommand<MonitorCommand>});

}  // namespace
