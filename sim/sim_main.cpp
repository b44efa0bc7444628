// tm60e-sim: a virtual TM60-E module on a pseudo-terminal or a serial device.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "sim/ptyhost.h"

namespace {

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
             frame has (--no-line-timing sends them at once). Between tools the
             pseudo-terminal rests at 50 Bd, so nothing is sent to it then.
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

Faults (options below, or at run time on standard input):
  no-reply on|off    bad-crc on|off    split MS|off    delay MS|off
  noise on|off       noise-every MS|off    stuck REG|off
  sensor-fault on|off    temp C [DRIFT]    power-cycle    new-module [ID]
  status    quit)";

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

std::string stamp() {
    return QTime::currentTime().toString("HH:mm:ss.zzz").toStdString();
}

std::optional<long> toLong(const QString& s, long lo, long hi) {
    bool ok = false;
    const long v = s.toLong(&ok, 0);
    if (!ok || v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

std::optional<double> toDouble(const QString& s) {
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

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
        o << " stuck 0x" << std::hex << f.stuckRegister << std::dec;
    }
    if (!f.noReply && !f.badCrc && f.splitGapMs < 0 && f.delayMs <= 0 && !f.noiseBefore &&
        f.noiseEveryMs <= 0 && f.stuckRegister < 0) {
        o << " none";
    }
    for (const auto& more : host.moreModules()) {
        o << "; also station " << int(more.activeAddress()) << " at "
          << describeLine(more.activeLine());
    }
    return o.str();
}

// One line typed on standard input; false when it was not understood.
bool command(PtyHost& host, const std::string& line) {
    std::istringstream in(line);
    std::string word;
    std::string arg;
    std::string arg2;
    in >> word >> arg >> arg2;
    if (word.empty()) {
        return true;
    }
    Faults f = host.faults();
    auto onOff = [&](bool& flag) {
        if (arg != "on" && arg != "off") {
            return false;
        }
        flag = arg == "on";
        return true;
    };
    auto msOrOff = [&](int& ms, int offValue) {
        if (arg == "off") {
            ms = offValue;
            return true;
        }
        const auto v = toLong(QString::fromStdString(arg), 0, 600000);
        if (!v) {
            return false;
        }
        ms = static_cast<int>(*v);
        return true;
    };
    bool ok = true;
    if (word == "no-reply") {
        ok = onOff(f.noReply);
    } else if (word == "bad-crc") {
        ok = onOff(f.badCrc);
    } else if (word == "noise") {
        ok = onOff(f.noiseBefore);
    } else if (word == "split") {
        ok = msOrOff(f.splitGapMs, -1);
    } else if (word == "delay") {
        ok = msOrOff(f.delayMs, 0);
    } else if (word == "noise-every") {
        ok = msOrOff(f.noiseEveryMs, 0);
    } else if (word == "sensor-fault") {
        bool on = false;
        ok = onOff(on);
        if (ok) {
            host.module().setSensorFault(on);
        }
    } else if (word == "temp") {
        const auto t = toDouble(QString::fromStdString(arg));
        const auto d =
            arg2.empty() ? std::optional<double>(0.0) : toDouble(QString::fromStdString(arg2));
        ok = t && d;
        if (ok) {
            host.module().setTemperature(*t, *d);
        }
    } else if (word == "stuck") {
        ok = msOrOff(f.stuckRegister, -1) && f.stuckRegister <= 0xFFFF;
    } else if (word == "power-cycle") {
        host.powerCycle();
    } else if (word == "new-module") {
        const auto id = arg.empty()
                            ? std::optional<long>(
                                  (host.module().registerValue(reg::HardwareId, 0) + 1) & 0xFFFF)
                            : toLong(QString::fromStdString(arg), 0, 65535);
        ok = id.has_value();
        if (ok) {
            ModuleConfig fresh;
            fresh.hardwareId = static_cast<std::uint16_t>(*id);
            fresh.drift = 0.0;
            host.replaceModule(fresh);
        }
    } else if (word == "status") {
    } else if (word == "quit") {
        QCoreApplication::quit();
        return true;
    } else {
        ok = false;
    }
    if (ok) {
        host.setFaults(f);
        std::cerr << stamp() << " -- " << status(host) << std::endl;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tm60e-sim");

    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(kDescription));
    p.addHelpOption();
    const QCommandLineOption device(
        "device", "Serve this serial device instead of a new pseudo-terminal.", "PATH");
    const QCommandLineOption address("address", "Station address, 1..255 (1).", "N", "1");
    const QCommandLineOption baud("baud", "The module's baud rate, one of the list above (9600).",
                                  "RATE", "9600");
    const QCommandLineOption parity("parity", "none, odd or even (none).", "P", "none");
    const QCommandLineOption stop("stop", "Stop bits: 1, 1.5 or 2 (1).", "S", "1");
    const QCommandLineOption sensor(
        "sensor", "PT100, PT1000, K, J, R, S, T, E, B, N, RES or 0x1F (PT100).", "TYPE", "PT100");
    const QCommandLineOption id("id", "Hardware ID, 0..65535 (23100).", "N", "23100");
    const QCommandLineOption temp("temp", "Temperature in C around which it drifts (25.0).", "C",
                                  "25.0");
    const QCommandLineOption drift(
        "drift", "Amplitude of the drift in C; 0 holds the temperature (0.5).", "C", "0.5");
    const QCommandLineOption offset("offset", "Offset in C, stored in tenths (0).", "C", "0");
    const QCommandLineOption ambient("ambient", "Ambient temperature in C (31.5).", "C", "31.5");
    const QCommandLineOption sensorFault("sensor-fault",
                                         "Start with a sensor fault (temperature -2048).");
    const QCommandLineOption autoSend("auto-send", "Start with auto-send on, every N x 0.1 s.",
                                      "N");
    const QCommandLineOption noReply("no-reply", "Fault: never answer.");
    const QCommandLineOption badCrc("bad-crc", "Fault: a wrong CRC in every reply.");
    const QCommandLineOption split("split", "Fault: each reply in two bursts MS apart.", "MS");
    const QCommandLineOption delay("delay", "Fault: wait MS more before each reply.", "MS");
    const QCommandLineOption noise("noise", "Fault: random bytes right before each reply.");
    const QCommandLineOption noiseEvery("noise-every",
                                        "Fault: unasked random bytes every MS on average.", "MS");
    const QCommandLineOption noLineTiming(
        "no-line-timing", "Send replies at once instead of at the speed of a real line.");
    const QCommandLineOption seed("seed", "Seed of the noise.", "N");
    const QCommandLineOption also("also", "More modules on the same line at these stations (3,9).",
                                  "STATIONS");
    const QCommandLineOption stuckReg(
        "stuck", "Fault: writes to register REG are echoed but not stored.", "REG");
    const QCommandLineOption quiet("quiet", "Log no frames.");
    p.addOptions({device, address, baud,       parity,       stop,     sensor,  id,     temp,
                  drift,  offset,  ambient,    sensorFault,  autoSend, noReply, badCrc, split,
                  delay,  noise,   noiseEvery, noLineTiming, seed,     quiet});
    p.addOptions({also, stuckReg});
    p.process(app);

    auto bad = [](const QString& option) {
        std::cerr << "tm60e-sim: bad value for --" << option.toStdString() << " (see --help)\n";
        return 2;
    };
    ModuleConfig c;
    if (const auto v = toLong(p.value(address), 1, 255)) {
        c.address = static_cast<std::uint8_t>(*v);
    } else {
        return bad("address");
    }
    if (const auto v = toLong(p.value(baud), 1, 10000000);
        v && moduleRateIndex(static_cast<std::uint32_t>(*v))) {
        c.baudIndex = *moduleRateIndex(static_cast<std::uint32_t>(*v));
    } else {
        return bad("baud");
    }
    const QString par = p.value(parity).toLower();
    if (par == "none" || par == "n") {
        c.parity = SimParity::None;
    } else if (par == "odd" || par == "o") {
        c.parity = SimParity::Odd;
    } else if (par == "even" || par == "e") {
        c.parity = SimParity::Even;
    } else {
        return bad("parity");
    }
    const QString st = p.value(stop);
    if (st == "1" || st == "1.0") {
        c.stop = SimStopBits::One;
    } else if (st == "1.5") {
        c.stop = SimStopBits::OneAndHalf;
    } else if (st == "2" || st == "2.0") {
        c.stop = SimStopBits::Two;
    } else {
        return bad("stop");
    }
    if (const auto code = sensorCodeOf(p.value(sensor).toStdString())) {
        c.sensorCode = *code;
    } else {
        return bad("sensor");
    }
    if (const auto v = toLong(p.value(id), 0, 65535)) {
        c.hardwareId = static_cast<std::uint16_t>(*v);
    } else {
        return bad("id");
    }
    const auto t = toDouble(p.value(temp));
    const auto d = toDouble(p.value(drift));
    const auto o = toDouble(p.value(offset));
    const auto a = toDouble(p.value(ambient));
    if (!t || !d || !o || !a || std::abs(*o * 10.0) > 32767.0) {
        return bad(!t ? "temp" : !d ? "drift" : !o ? "offset" : "ambient");
    }
    c.temperature = *t;
    c.drift = *d;
    c.offset = static_cast<std::int16_t>(std::lround(*o * 10.0));
    c.ambient = *a;
    c.sensorFault = p.isSet(sensorFault);
    if (p.isSet(autoSend)) {
        const auto v = toLong(p.value(autoSend), 1, 65535);
        if (!v) {
            return bad("auto-send");
        }
        c.autoSend = true;
        c.autoSendInterval = static_cast<std::uint16_t>(*v);
    }

    Faults f;
    f.noReply = p.isSet(noReply);
    f.badCrc = p.isSet(badCrc);
    f.noiseBefore = p.isSet(noise);
    for (const auto& [opt, target, name] :
         {std::tuple{&split, &f.splitGapMs, "split"}, std::tuple{&delay, &f.delayMs, "delay"},
          std::tuple{&noiseEvery, &f.noiseEveryMs, "noise-every"}}) {
        if (p.isSet(*opt)) {
            const auto v = toLong(p.value(*opt), 0, 600000);
            if (!v) {
                return bad(name);
            }
            *target = static_cast<int>(*v);
        }
    }

    if (p.isSet(stuckReg)) {
        const auto v = toLong(p.value(stuckReg), 0, 0xFFFF);
        if (!v) {
            return bad("stuck");
        }
        f.stuckRegister = static_cast<int>(*v);
    }
    std::vector<ModuleConfig> more;
    if (p.isSet(also)) {
        for (const QString& s : p.value(also).split(',')) {
            const auto v = toLong(s.trimmed(), 1, 255);
            if (!v) {
                return bad("also");
            }
            ModuleConfig m = c;
            m.address = static_cast<std::uint8_t>(*v);
            m.hardwareId = static_cast<std::uint16_t>(c.hardwareId + 1 + more.size());
            more.push_back(m);
        }
    }

    PtyHost host(c);
    for (const auto& m : more) {
        host.addModule(m);
    }
    host.setFaults(f);
    host.setLineTiming(!p.isSet(noLineTiming));
    if (p.isSet(seed)) {
        const auto v = toLong(p.value(seed), 0, 0xFFFFFFFFL);
        if (!v) {
            return bad("seed");
        }
        host.setSeed(static_cast<std::uint32_t>(*v));
    }
    const bool logFrames = !p.isSet(quiet);
    QObject::connect(&host, &PtyHost::traffic, [logFrames](const SimTraffic& e) {
        if (logFrames) {
            std::cerr << stamp() << " " << formatTraffic(e) << std::endl;
        }
    });
    QObject::connect(&host, &PtyHost::lineLost, [](const QString& why) {
        std::cerr << "tm60e-sim: line lost: " << why.toStdString() << std::endl;
        QCoreApplication::exit(1);
    });

    const bool opened = p.isSet(device) ? host.openDevice(p.value(device)) : host.openPty();
    if (!opened) {
        std::cerr << "tm60e-sim: " << host.errorString().toStdString() << std::endl;
        return 1;
    }
    std::cout << host.devicePath().toStdString() << std::endl;
    if (logFrames) {
        std::cerr << stamp() << " -- serving " << host.devicePath().toStdString() << ": "
                  << status(host) << std::endl;
    }

    // SIGINT and SIGTERM end the event loop, so everything is released in order.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        std::perror("tm60e-sim: socketpair");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    QSocketNotifier sigNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&sigNotifier, &QSocketNotifier::activated, [] {
        char buf[16];
        [[maybe_unused]] const auto n = ::read(signalPipe[0], buf, sizeof buf);
        QCoreApplication::quit();
    });

    // Commands on standard input; at its end (or with none) the module simply runs on.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!command(host, line)) {
                std::cerr << stamp() << " -- not understood: " << line << " (see --help)"
                          << std::endl;
            }
        }
    });

    const int rc = QCoreApplication::exec();
    host.close();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return rc;
}
