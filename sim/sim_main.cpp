// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-sim: a virtual TM60-E module on a pseudo-terminal or a serial device.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTime>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "sim/netserve.h"
#include "sim/ptyhost.h"
#include "sim/simcontrol.h"

namespace {

// Runs the simulated module as a command-line program: the options configure a PtyHost, its line
// is opened and, if asked, put on TCP through a NetServe, and one event loop then drives it all.
// The address to open goes to standard output, everything else to standard error. Lines from
// standard input pass through command(), which changes the faults or the module and logs status().
// SIGINT and SIGTERM arrive as bytes on a socket pair and end the loop. The order of the setup
// matters: modules, faults and seed are given to the host before it opens, and NetServe comes
// after, since it needs the device path.
const char* const kDescription =
    R"(A virtual TM60-E temperature transmitter for trying the tool without a module.

It creates a pseudo-terminal pair and prints the device to open on the first line
of standard output (or serves --device, one end of a real adapter pair), then
answers Modbus RTU frames as the module does. Every frame is logged in hex with
a time stamp to standard error: RX from the tool, TX to it, -- for a note.

The module:
  registers  0x0000 temperature (signed tenths, drifting slowly around --temp,
             offset added; -2048 on a sensor fault), 0x0001 station address,
             0x0003 baud index (300 600 1200 2400 4800 9600 19200 38400 43000
             56000 57600 115200), 0x0004 offset (signed tenths), 0x0005 ambient
             temperature, 0x0007 sensor type, 0x0008 stop bits (0 1.0, 1 1.5,
             2 2.0), 0x0009 parity (0 none, 1 odd, 2 even), 0x000E auto-send,
             0x000F its interval in 0.1 s, 0x0010 protocol, 0x0021 hardware ID,
             0x0025 restart (0x55AA), 0x0027 LED mode, 0x0050 resistance value,
             0x0109 reset of the line settings (0x1234).
  0x0050     for PT100 and RES the PT100 resistance at the measured temperature
             in 0.01 ohm (25.0 C gives 10973), for PT1000 its resistance in
             0.1 ohm (the same number), for thermocouples the cold-junction
             temperature in tenths (the ambient temperature); an open sensor
             (--sensor-fault) reads 65535 on platinum sensors.
  reads      function 03 with any count 1..125; a read of several registers
             reads unnamed ones and 0x0025/0x0109 as 0; a read of one unnamed
             or write-only register gets exception 02, a count of 0 or above 125
             exception 03.
  writes     function 06 is echoed. Exception 02 for an unnamed or read-only
             register (0x0000 0x0005 0x0021 0x0050), exception 03 for a value
             out of range (address 1..255, baud index 0..11, a sensor code of
             the table, stop bits, parity and LED mode 0..2, protocol and
             auto-send 0..1, 0x55AA and 0x1234 for the two commands).
  other      any other function gets exception 01; a bad CRC or another
             station gets no answer. The module answers its own station and
             station 0; replies always carry its own station address.
  restart    station address, baud rate, parity and stop bits written take
             effect at the restart (0x0025 = 0x55AA), echoed at the old settings.
  reset      0x0109 = 0x1234 within 2 s after power-up or restart is echoed,
             then sets 9600 8N1 and station 1; later it gets exception 04.
  line       on a pseudo-terminal the module answers only while the line
             settings the tool set (rate, parity, stop bits) equal its own, so
             a scan finds it at its own rate only. A pseudo-terminal keeps no
             parity-enable bit and no character size: odd parity shows (PARODD),
             even parity only with INPCK, so a tool at none and one at even both
             pass a module at none or even, and data bits are not checked.
             1.5 stop bits cannot be set on a PC: at 1.5 it answers nothing.
             Replies take their time on a real line at the module's rate,
             the first byte as soon as it has crossed and the rest when the
             frame has (--no-line-timing sends them at once). One frame at a
             time: a reply due while an auto-send frame is going out follows it.
             --bytewise J delivers every byte on its own as it crosses the line,
             up to J ms late; --bursts MS holds what has crossed and delivers it
             every MS ms, as a USB adapter's latency timer does (16 is common).
             Between tools the pseudo-terminal rests at 50 Bd, so nothing is
             sent to it then.
  auto-send  while 0x000E is 1, every interval x 0.1 s the module sends the read
             reply of the temperature (station 03 02 HH LL CRC). The real frame
             formats of the two auto-send protocols are not known; both are
             sent this way.
  bus        --also 3,9 puts more modules on the same line, at the same
             settings, at those stations, with the IDs after --id. A request
             to station 0 then gets every module at once and their replies
             collide: the tool sees garbage, as on a real bus.
  next       "new-module [ID]" on standard input takes the module off the line
             and puts a new one there as it leaves the factory (station 1,
             9600 8N1, PT100), with that hardware ID (default: the last + 1):
             one module after another on a commissioning bench.

Network (--listen): the module's pseudo-terminal is served on TCP as a serial
device server would serve it, to one client at a time (a new one takes over),
and the address to open is printed instead of the device. rfc2217://HOST:PORT
speaks Telnet with the com-port option: the rate, parity and stop bits the
tool asks for are set on the pseudo-terminal, so the line check above works
across the network. tcp://HOST:PORT carries raw bytes at the module's own
settings at start, like a server configured for it. HOST is 127.0.0.1 when
left out (rfc2217://:4000); any other address must be given. Port 0 takes a
free one.

Faults (options below, or at run time on standard input): no-reply on|off,
bad-crc on|off, split MS|off, delay MS|off, noise on|off, noise-every MS|off,
bytewise MS|off, bursts MS|off, follow MS|off, stuck REG|off, sensor-fault on|off,
temp C [DRIFT], power-cycle, new-module [ID], status, quit.)";

// The handler writes to end 1 and the event loop watches end 0. They are global because a signal
// handler can be given no data of its own. The handlers are installed after the pair exists, so
// the -1 is not written to.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where few functions may be called. write() is one of them,
// QCoreApplication::quit() is not, so the handler just leaves a byte and the notifier in main()
// does the rest.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

std::string stamp() {
    return QTime::currentTime().toString("HH:mm:ss.zzz").toStdString();
}

// Gives the address and line settings in force, not those written to the registers and waiting for
// a restart. The temperature register is read as signed tenths: 0xFFF6 prints as -10, which is
// -1.0 C.
std::string status(const PtyHost& host) {
    const VirtualModule& m = host.module();
    const Faults& f = host.faults();
    std::ostringstream o;
    o << "station " << int(m.activeAddress()) << " at " << describeLine(m.activeLine()) << ", ID "
      << m.registerValue(reg::HardwareId, host.nowMs()) << ", temperature register "
      << static_cast<std::int16_t>(m.registerValue(reg::Temperature, host.nowMs()))
      << (m.sensorFault() ? " (sensor fault)" : "") << "; faults:";
    if (f.noReply) {
        o << " no-reply";
    }
    if (f.badCrc) {
        o << " bad-crc";
    }
    // Zero is a real setting for split, stuck and bytewise, so these are off when negative; the
    // faults given in milliseconds below zero or at zero, such as delay and follow, are off at 0.
    if (f.splitGapMs >= 0) {
        o << " split " << f.splitGapMs;
    }
    if (f.delayMs > 0) {
        o << " delay " << f.delayMs;
    }
    if (f.noiseBefore) {
        o << " noise";
    }
    if (f.noiseEveryMs > 0) {
        o << " noise-every " << f.noiseEveryMs;
    }
    if (f.stuckRegister >= 0) {
        // std::hex stays in force on a stream, so std::dec has to follow or the numbers after it
        // would print in hex. Register 4 shows as 0x4.
        o << " stuck 0x" << std::hex << f.stuckRegister << std::dec;
    }
    if (f.bytewiseJitterMs >= 0) {
        o << " bytewise " << f.bytewiseJitterMs;
    }
    if (f.burstMs > 0) {
        o << " bursts " << f.burstMs;
    }
    if (f.followMs > 0) {
        o << " follow " << f.followMs;
    }
    // This has to be the exact opposite of all the tests above. A fault added there and not here
    // would be listed together with "none".
    if (!f.noReply && !f.badCrc && f.splitGapMs < 0 && f.delayMs <= 0 && !f.noiseBefore &&
        f.noiseEveryMs <= 0 && f.stuckRegister < 0 && f.bytewiseJitterMs < 0 && f.burstMs <= 0 &&
        f.followMs <= 0) {
        o << " none";
    }
    for (const auto& more : host.moreModules()) {
        o << "; also station " << int(more.activeAddress()) << " at "
          << describeLine(more.activeLine());
    }
    return o.str();
}

// One line typed on standard input; the reason when it was refused.
std::optional<std::string> command(PtyHost& host, const std::string& line) {
    // A line that cannot be parsed returns its reason before anything is touched, so a refused
    // command leaves the host as it was.
    const ParsedCommand parsed = parseSimCommand(line);
    if (!parsed.command) {
        return parsed.error;
    }
    const SimCommand& c = *parsed.command;
    switch (c.kind) {
        case SimCommand::Kind::None:
            return std::nullopt;
        case SimCommand::Kind::Quit:
            // This asks the event loop to end and returns. Further lines that came in the same
            // read are still carried out before the loop stops.
            QCoreApplication::quit();
            return std::nullopt;
        case SimCommand::Kind::PowerCycle:
            host.powerCycle();
            break;
        case SimCommand::Kind::NewModule: {
            ModuleConfig fresh;
            // Without an ID the new module gets the present one's plus 1. The cast keeps it in 16
            // bits, so 65535 is followed by 0.
            fresh.hardwareId = c.id.value_or(static_cast<std::uint16_t>(
                host.module().registerValue(reg::HardwareId, host.nowMs()) + 1));
            // The new module holds its temperature steady. Nothing set for the previous one, such
            // as its temperature or a sensor fault, is carried over, as the configuration starts
            // from the defaults.
            fresh.drift = 0.0;
            host.replaceModule(fresh);
            break;
        }
        default:
            break;
    }
    // Commands that have no case of their own take effect here: each is offered to both the faults
    // and the module. The faults are changed in a copy and handed back through setFaults(), which
    // notices a new noise interval and restarts its timer; a change made in place would miss that.
    Faults f = host.faults();
    applyToFaults(c, f);
    host.setFaults(f);
    applyToModule(c, host.module());
    // The new state is printed even with --quiet, which silences frames and notes only.
    std::cerr << stamp() << " -- " << status(host) << std::endl;
    return std::nullopt;
}

}  // namespace

// Returns 2 for a bad option value, 1 when the line, the listener or the socket pair cannot be set
// up or the line is lost while running, and otherwise what the event loop returns, 0 after quit or
// a signal.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tm60e-sim");
    QCoreApplication::setApplicationVersion(QStringLiteral(TM60E_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(kDescription));
    p.addHelpOption();
    p.addVersionOption();
    addSimOptions(p);
    const QCommandLineOption listen(
        "listen", "Serve the module on rfc2217://[HOST]:PORT or tcp://[HOST]:PORT (see above).",
        "URL");
    p.addOption(listen);
    // Ends the program by itself for --help, --version and options it does not know.
    p.process(app);

    std::string badOption;
    const std::optional<SimOptions> options = readSimOptions(p, badOption);
    if (!options) {
        std::cerr << "tm60e-sim: bad value for --" << badOption << " (see --help)\n";
        return 2;
    }
    const ModuleConfig& c = options->config;
    std::optional<NetAddress> listenAt;
    // Stays at the loopback address unless the URL names another one, so an empty host and
    // "localhost" both need no further step.
    QHostAddress listenHost(QHostAddress::LocalHost);
    if (p.isSet(listen)) {
        listenAt = parseNetAddress(p.value(listen).toStdString(), true);
        // --listen goes with the module's own pseudo-terminal; together with --device it is
        // refused like a URL that cannot be parsed.
        if (!listenAt || !options->device.isEmpty()) {
            std::cerr << "tm60e-sim: bad value for --listen (see --help)\n";
            return 2;
        }
        // setAddress() parses numeric addresses and looks up no names, so a host name ends in the
        // message below. The tests before it keep it from running for an empty host or localhost,
        // where it would fail.
        if (!listenAt->host.empty() && listenAt->host != "localhost" &&
            !listenHost.setAddress(QString::fromStdString(listenAt->host))) {
            std::cerr << "tm60e-sim: --listen takes a numeric address or localhost\n";
            return 2;
        }
    }

    PtyHost host(c);
    // Added before the line opens, so the power-up done on opening starts all modules at the same
    // moment, and with it the 2 s in which a reset is accepted.
    for (const auto& more : options->more) {
        host.addModule(more);
    }
    // The line is still closed, so this draws no random gap yet; noise is armed on opening. By
    // then the seed below is in place, and the first draw already comes from it.
    host.setFaults(options->faults);
    host.setLineTiming(options->lineTiming);
    if (options->seed) {
        host.setSeed(*options->seed);
    }
    const bool logFrames = !options->quiet;
    // Connected before the line is opened, so notes from the power-up are logged too. The listener
    // runs inside the host's own call and does no more than print.
    QObject::connect(&host, &PtyHost::traffic, [logFrames](const SimTraffic& e) {
        if (logFrames) {
            std::cerr << stamp() << " " << formatTraffic(e) << std::endl;
        }
    });
    QObject::connect(&host, &PtyHost::lineLost, [](const QString& why) {
        std::cerr << "tm60e-sim: line lost: " << why.toStdString() << std::endl;
        // Makes exec() return 1, so a script can tell a lost device from a normal end.
        QCoreApplication::exit(1);
    });

    const bool opened =
        !options->device.isEmpty() ? host.openDevice(options->device) : host.openPty();
    if (!opened) {
        std::cerr << "tm60e-sim: " << host.errorString().toStdString() << std::endl;
        return 1;
    }
    std::unique_ptr<NetServe> serve;
    if (listenAt) {
        // NetServe opens the device by path like any tool, so the pseudo-terminal has to exist by
        // now. The line settings are taken once, here; a later restart of the module at another
        // rate does not change what a raw TCP client is served at.
        serve = std::make_unique<NetServe>(listenAt->kind, host.devicePath(),
                                           host.module().activeLine());
        if (!serve->listen(listenHost, listenAt->port)) {
            std::cerr << "tm60e-sim: " << listenAt->url() << ": "
                      << serve->errorString().toStdString() << std::endl;
            return 1;
        }
        QObject::connect(serve.get(), &NetServe::note, [logFrames](const QString& text) {
            if (logFrames) {
                std::cerr << stamp() << " -- " << text.toStdString() << std::endl;
            }
        });
        // The notice is for addresses other machines can reach; it is printed with --quiet as
        // well.
        if (!listenHost.isLoopback()) {
            std::cerr << "tm60e-sim: " << serve->url()
                      << " is reachable from the network, without any check of who connects"
                      << std::endl;
        }
    }
    // The one line on standard output, so a script can read the address from there. std::endl
    // flushes it, as a pipe would otherwise hold it back. With port 0 the URL carries the port
    // actually taken. A tool may open the line right away: what it sends waits in the system until
    // the event loop runs.
    std::cout << (serve ? serve->url() : host.devicePath().toStdString()) << std::endl;
    if (logFrames) {
        std::cerr << stamp() << " -- serving " << host.devicePath().toStdString()
                  << (serve ? " on " + serve->url() : std::string()) << ": " << status(host)
                  << std::endl;
    }

    // SIGINT and SIGTERM end the event loop, so everything is released in order.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        std::perror("tm60e-sim: socketpair");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls the signal interrupts are resumed, so code that does not look for EINTR is not
    // disturbed.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A signal that comes before the loop runs is not lost: its byte stays in the socket and is
    // found once exec() starts.
    QSocketNotifier sigNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&sigNotifier, &QSocketNotifier::activated, [] {
        char buf[16];
        // Reads up to 16 bytes, so several signals in quick succession are taken together and lead
        // to one quit.
        [[maybe_unused]] const auto n = ::read(signalPipe[0], buf, sizeof buf);
        QCoreApplication::quit();
    });

    // Commands on standard input; at its end (or with none) the module simply runs on.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Keeps an unfinished line from one read to the next, since a read can end anywhere in the
    // text. The handler refers to it, so it has to live as long as the event loop runs.
    InputLines lines;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            // At end of file the descriptor stays readable for good. Left enabled, the notifier
            // would fire again and again and keep the processor busy.
            input.setEnabled(false);
            return;
        }
        // One read can bring several lines, which are carried out in order, or none if the line
        // end is still to come. Input beyond the 4096 bytes makes the notifier fire again.
        for (const InputLines::Line& line :
             lines.feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
            const std::optional<std::string> refused =
                line.tooLong()
                    ? std::optional<std::string>("a line of " + std::to_string(line.length) +
                                                 " bytes is too long")
                    : command(host, line.text);
            if (refused) {
                // At most 60 bytes are echoed: a line of 100 shows its first 60 and three dots.
                const std::string shown =
                    line.text.size() > 60 ? line.text.substr(0, 60) + "..." : line.text;
                std::cerr << stamp() << " -- not understood: " << shown << ": " << *refused
                          << " (see --help)" << std::endl;
            }
        }
    });

    const int rc = QCoreApplication::exec();
    // Closed explicitly once the loop has ended, so the timers stop and a tool still holding the
    // pseudo-terminal sees it hang up before the rest is taken down.
    host.close();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return rc;
}
