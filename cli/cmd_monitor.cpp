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
#include "client/frameassembler.h"

namespace {

// Ctrl-C is looked at this often while the line is quiet.
constexpr std::int64_t kWakeMs = 200;
// Bytes that make no frame for this long are reported as noise, so the buffer stays small.
constexpr std::size_t kMaxPending = 512;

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
        const std::int64_t end =
            seconds > 0 ? clock.nowMs() + static_cast<std::int64_t>(std::llround(seconds * 1000))
                        : -1;
        // A frame is over after 3.5 characters of silence; USB adapters deliver in bursts.
        const auto charUs = wireTimeUs(ctx.line(), 1);
        const std::int64_t silenceMs = std::max<std::int64_t>(20, (charUs * 7 / 2 + 999) / 1000);
        ByteArray pending;
        std::int64_t lastByteMs = 0;
        int result = kExitOk;
        while (!interrupted() && !ctx.out().closed()) {
            const std::int64_t now = clock.nowMs();
            if (end >= 0 && now >= end) {
                break;
            }
            std::int64_t deadline = now + kWakeMs;
            if (end >= 0) {
                deadline = std::min(deadline, end);
            }
            if (!pending.empty()) {
                deadline = std::min(deadline, lastByteMs + silenceMs);
            }
            ByteArray bytes;
            const Transport::ReadStatus s = link.read(bytes, deadline);
            if (s == Transport::ReadStatus::Lost) {
                ctx.out().message(Cli::tr("%1 went away").arg(ctx.portLabel()));
                result = kExitPort;
                break;
            }
            if (s == Transport::ReadStatus::Data) {
                pending.insert(pending.end(), bytes.begin(), bytes.end());
                lastByteMs = clock.nowMs();
            }
            takeFrames(ctx, pending);
            const bool quiet = clock.nowMs() - lastByteMs >= silenceMs;
            if (!pending.empty() && (quiet || pending.size() > kMaxPending)) {
                print(ctx, pending, false);
                pending.clear();
            }
        }
        takeFrames(ctx, pending);
        if (!pending.empty()) {
            print(ctx, pending, false);
        }
        ctx.out().message(Cli::tr("%n frame(s)", nullptr, frames_) + QStringLiteral(", ") +
                          Cli::tr("%n byte(s) that made no frame", nullptr, noise_));
        return result;
    }

  private:
    // Prints every complete frame in pending, with the bytes before it as noise.
    void takeFrames(Context& ctx, ByteArray& pending) {
        for (std::size_t start = 0; start < pending.size(); ++start) {
            const auto length = frameLengthAt(pending, start);
            if (!length) {
                continue;
            }
            if (start > 0) {
                print(ctx, ByteArray(pending.begin(), pending.begin() + long(start)), false);
            }
            const ByteArray frame(pending.begin() + long(start),
                                  pending.begin() + long(start + *length));
            print(ctx, frame, true);
            pending.erase(pending.begin(), pending.begin() + long(start + *length));
            start = static_cast<std::size_t>(-1);  // from the beginning of what is left
        }
    }

    void print(Context& ctx, const ByteArray& bytes, bool frame) {
        const QString time = isoTimestamp();
        const QString decoded =
            frame ? describeFrame(bytes, previous_)
                  : Cli::tr("%n byte(s) that make no frame", nullptr, int(bytes.size()));
        if (frame) {
            previous_ = bytes;
            ++frames_;
        } else {
            noise_ += int(bytes.size());
        }
        if (ctx.out().json) {
            ctx.out().resultJson(QJsonObject{{QStringLiteral("time"), time},
                                             {QStringLiteral("bytes"), hexText(bytes)},
                                             {QStringLiteral("frame"), frame},
                                             {QStringLiteral("decoded"), decoded}},
                                 true);
        } else {
            ctx.out().result(QStringLiteral("%1  %2  %3").arg(time, hexText(bytes), decoded));
        }
    }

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
