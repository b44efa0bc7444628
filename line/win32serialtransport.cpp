// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/win32serialtransport.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

struct Win32SerialTransport::Handle {
    HANDLE port = INVALID_HANDLE_VALUE;
    DCB saved{};  // the line as found, put back on close
    COMMTIMEOUTS timeouts{};
    bool rts = true;  // RTS as last set, for flow control off again
};

namespace win32serial {

namespace {

std::string narrow(const wchar_t* text, int length) {
    if (length <= 0) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
    return out;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

std::wstring devicePath(const std::string& port) {
    return widen(startsWith(port, "\\\\") ? port : "\\\\.\\" + port);
}

std::string displayName(const std::string& port) {
    return startsWith(port, "\\\\.\\") ? port.substr(4) : port;
}

int comNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 6 || (name[0] != 'C' && name[0] != 'c') ||
        (name[1] != 'O' && name[1] != 'o') || (name[2] != 'M' && name[2] != 'm') ||
        name[3] == '0') {
        return 0;
    }
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) {
            return 0;
        }
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::vector<SystemPort> systemPorts() {
    std::vector<SystemPort> out;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS) {
        return out;
    }
    // Value names are driver devices ("\Device\Serial0"), the data the port names.
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD valueLength = 256;
        wchar_t data[256];
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        const LONG r = ::RegEnumValueW(key, index, valueName, &valueLength, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (r != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        int dataLength = static_cast<int>(dataBytes / sizeof(wchar_t));
        while (dataLength > 0 && data[dataLength - 1] == L'\0') {
            --dataLength;
        }
        SystemPort p{narrow(data, dataLength), narrow(valueName, static_cast<int>(valueLength))};
        if (!p.name.empty()) {
            out.push_back(std::move(p));
        }
    }
    ::RegCloseKey(key);
    std::sort(out.begin(), out.end(), [](const SystemPort& a, const SystemPort& b) {
        const int na = comNumber(a.name);
        const int nb = comNumber(b.name);
        return na != nb ? na < nb : a.name < b.name;
    });
    return out;
}

bool applyLineSettings(DCB& dcb, const LineSettings& s) {
    if (s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2) || s.baud <= 0) {
        return false;
    }
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = static_cast<DWORD>(s.baud);
    dcb.ByteSize = static_cast<BYTE>(s.dataBits);
    dcb.Parity = s.parity == Parity::Odd    ? ODDPARITY
                 : s.parity == Parity::Even ? EVENPARITY
                                            : NOPARITY;
    dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    return true;
}

std::string openError(const std::string& name, unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return name + ": no such device";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            // A port opens once: the handle there is another program's.
            return name + " is busy (another program has it open: " + errorText(code) + ")";
        default:
            return name + ": " + errorText(code);
    }
}

std::string errorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text),
        0, nullptr);
    std::string out = text != nullptr ? narrow(text, static_cast<int>(length)) : std::string();
    ::LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
        out.pop_back();
    }
    return out.empty() ? "error " + std::to_string(code) : out;
}

}  // namespace win32serial

namespace {

// A UART reaches most rates only through a divisor; within 2 % the line still works.
bool rateHeld(DWORD actual, DWORD wanted) {
    const auto a = static_cast<std::int64_t>(actual);
    const auto w = static_cast<std::int64_t>(wanted);
    return std::llabs(a - w) * 50 <= w;
}

}  // namespace

Win32SerialTransport::Win32SerialTransport(std::string port, const Clock& clock)
    : name_(win32serial::displayName(port)), path_(win32serial::devicePath(port)), clock_(clock) {}

Win32SerialTransport::~Win32SerialTransport() {
    close();
}

bool Win32SerialTransport::isOpen() const {
    return h_ != nullptr && !lost_;
}

void Win32SerialTransport::close() {
    if (h_ != nullptr) {
        // Leave the line as it was found, for the next program.
        ::SetCommState(h_->port, &h_->saved);
        ::CloseHandle(h_->port);
        h_.reset();
    }
    lost_ = false;
}

void Win32SerialTransport::markLost() {
    if (h_ != nullptr) {
        ::CloseHandle(h_->port);
        h_.reset();
    }
    lost_ = true;
}

bool Win32SerialTransport::open(const LineSettings& settings, std::string& error) {
    if (!openDevice(error)) {
        return false;
    }
    if (!setLineSettings(settings, error)) {
        close();
        return false;
    }
    flushInput();
    return true;
}

bool Win32SerialTransport::openAsIs(std::string& error) {
    if (!openDevice(error)) {
        return false;
    }
    // A fresh port: 9600 8N1, as the window's library has always opened it.
    if (!setLineSettings(LineSettings{}, error)) {
        close();
        return false;
    }
    return true;
}

bool Win32SerialTransport::openDevice(std::string& error) {
    close();
    const HANDLE port = ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        error = win32serial::openError(name_, ::GetLastError());
        return false;
    }
    auto h = std::make_unique<Handle>();
    h->port = port;
    h->saved.DCBlength = sizeof(DCB);
    if (!::GetCommState(port, &h->saved)) {
        const DWORD e = ::GetLastError();
        ::CloseHandle(port);
        error = name_ + " is not a serial device (" + win32serial::errorText(e) + ")";
        return false;
    }
    DCB dcb = h->saved;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!::SetCommState(port, &dcb)) {
        const DWORD e = ::GetLastError();
        ::CloseHandle(port);
        error = name_ + ": cannot switch flow control off (" + win32serial::errorText(e) + ")";
        return false;
    }
    h_ = std::move(h);
    lost_ = false;
    if (!setTimeouts(MAXDWORD, 0, 0)) {
        const DWORD e = ::GetLastError();
        close();
        error = name_ + ": cannot set timeouts (" + win32serial::errorText(e) + ")";
        return false;
    }
    return true;
}

bool Win32SerialTransport::setTimeouts(unsigned long interval, unsigned long multiplier,
                                       unsigned long constant) {
    COMMTIMEOUTS t = h_->timeouts;
    t.ReadIntervalTimeout = interval;
    t.ReadTotalTimeoutMultiplier = multiplier;
    t.ReadTotalTimeoutConstant = constant;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(std::max(writeTimeoutMs_, 1));
    if (t.ReadIntervalTimeout == h_->timeouts.ReadIntervalTimeout &&
        t.ReadTotalTimeoutMultiplier == h_->timeouts.ReadTotalTimeoutMultiplier &&
        t.ReadTotalTimeoutConstant == h_->timeouts.ReadTotalTimeoutConstant &&
        t.WriteTotalTimeoutConstant == h_->timeouts.WriteTotalTimeoutConstant &&
        h_->timeouts.WriteTotalTimeoutConstant != 0) {
        return true;
    }
    if (!::SetCommTimeouts(h_->port, &t)) {
        return false;
    }
    h_->timeouts = t;
    return true;
}

bool Win32SerialTransport::setLineSettings(const LineSettings& s, std::string& error) {
    if (!isOpen()) {
        error = name_ + ": not open";
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!::GetCommState(h_->port, &dcb)) {
        const DWORD e = ::GetLastError();
        error = name_ + ": cannot set " + describe(s) + " (" + win32serial::errorText(e) + ")";
        markLost();
        return false;
    }
    if (!win32serial::applyLineSettings(dcb, s)) {
        error = name_ + ": " + describe(s) + " is no setting of a serial line";
        return false;
    }
    if (!::SetCommState(h_->port, &dcb)) {
        error = name_ + ": cannot set " + describe(s) + " (" +
                win32serial::errorText(::GetLastError()) + ")";
        return false;
    }
    // A driver may round the rate to what its divisor gives: read it back.
    DCB held{};
    held.DCBlength = sizeof(DCB);
    if (!::GetCommState(h_->port, &held) || !rateHeld(held.BaudRate, dcb.BaudRate)) {
        error = name_ + ": cannot set " + describe(s);
        return false;
    }
    return true;
}

bool Win32SerialTransport::write(const ByteArray& data) {
    return isOpen() && writeSome(data.data(), data.size()) == static_cast<int>(data.size());
}

int Win32SerialTransport::writeSome(const std::uint8_t* data, std::size_t size) {
    if (!isOpen() || (size > 0 && data == nullptr) || size > static_cast<std::size_t>(INT_MAX)) {
        return -1;
    }
    if (size == 0) {
        return 0;
    }
    if (!setTimeouts(h_->timeouts.ReadIntervalTimeout, h_->timeouts.ReadTotalTimeoutMultiplier,
                     h_->timeouts.ReadTotalTimeoutConstant)) {
        markLost();
        return -1;
    }
    // The write timeout bounds the whole call: what the driver took by then is what went.
    DWORD written = 0;
    if (!::WriteFile(h_->port, data, static_cast<DWORD>(size), &written, nullptr)) {
        if (written == 0) {
            markLost();
            return -1;
        }
    }
    return static_cast<int>(written);
}

Transport::ReadStatus Win32SerialTransport::read(ByteArray& out, std::int64_t deadlineMs) {
    if (!isOpen()) {
        return ReadStatus::Lost;
    }
    const std::size_t before = out.size();
    std::uint8_t buf[4096];
    for (;;) {
        // What the driver holds, at once.
        DWORD got = 0;
        if (!setTimeouts(MAXDWORD, 0, 0) || !::ReadFile(h_->port, buf, sizeof buf, &got, nullptr)) {
            break;
        }
        out.insert(out.end(), buf, buf + got);
        const std::size_t taken = out.size() - before;
        // A full buffer may have more behind it; a line that never stops sending must not hold
        // the caller here for ever.
        if (got == sizeof buf && taken < kMaxReadBytes) {
            continue;
        }
        if (taken > 0) {
            return ReadStatus::Data;
        }
        // A line gone (adapter pulled out; under Wine, a pseudo-terminal whose far end closed)
        // reads as merely empty: its status tells.
        DWORD errors = 0;
        if (!::ClearCommError(h_->port, &errors, nullptr)) {
            break;
        }
        const std::int64_t left = deadlineMs - clock_.nowMs();
        if (left <= 0) {
            return ReadStatus::Timeout;
        }
        // Nothing there: a read of one byte waits in the driver until it comes or the time is
        // up. (The "return on the first byte" timeouts wait out the total time under Wine.)
        if (!setTimeouts(0, 0, static_cast<DWORD>(std::min<std::int64_t>(left, 60'000))) ||
            !::ReadFile(h_->port, buf, 1, &got, nullptr)) {
            break;
        }
        out.insert(out.end(), buf, buf + got);
    }
    if (out.size() > before) {
        return ReadStatus::Data;
    }
    markLost();
    return ReadStatus::Lost;
}

void Win32SerialTransport::flushInput() {
    if (!isOpen()) {
        return;
    }
    ::PurgeComm(h_->port, PURGE_RXCLEAR | PURGE_RXABORT);
}

bool Win32SerialTransport::setFlow(Flow flow) {
    if (!isOpen()) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!::GetCommState(h_->port, &dcb)) {
        return false;
    }
    dcb.fOutxCtsFlow = flow == Flow::Hardware;
    dcb.fRtsControl = flow == Flow::Hardware ? RTS_CONTROL_HANDSHAKE
                      : h_->rts              ? RTS_CONTROL_ENABLE
                                             : RTS_CONTROL_DISABLE;
    dcb.fOutX = flow == Flow::Software;
    dcb.fInX = flow == Flow::Software;
    if (flow == Flow::Software) {
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.XonLim = 256;
        dcb.XoffLim = 256;
    }
    return ::SetCommState(h_->port, &dcb) != 0;
}

bool Win32SerialTransport::setDtr(bool on) {
    return isOpen() && ::EscapeCommFunction(h_->port, on ? SETDTR : CLRDTR) != 0;
}

bool Win32SerialTransport::setRts(bool on) {
    if (!isOpen() || ::EscapeCommFunction(h_->port, on ? SETRTS : CLRRTS) == 0) {
        return false;
    }
    h_->rts = on;
    return true;
}

std::int32_t Win32SerialTransport::lineRate() {
    if (!isOpen()) {
        return -1;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!::GetCommState(h_->port, &dcb) || dcb.BaudRate > static_cast<DWORD>(INT32_MAX)) {
        return -1;
    }
    return static_cast<std::int32_t>(dcb.BaudRate);
}
