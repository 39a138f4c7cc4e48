// The fixtures of the printer and drawer suites: a registry with the service
// library registered, printer LDNs for a virtual printer on its own loopback
// address or pseudo-terminal, and the control objects that open them.
#pragma once

#include "ServiceLibrary.h"
#include "EscPosListing.h"
#include "RegistryEnvironment.h"
#include "ScratchDir.h"
#include "VirtualPrinter.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace vornik;
using namespace vornik::platform;
using Bytes = std::vector<std::uint8_t>;

// Each test file is its own translation unit with its own copy.
namespace {

const Bytes kStatusQuery = {0x10, 0x04, 0x02};

using vornik::test::setValue;

[[maybe_unused]] std::u16string u16(const std::string& s) { return utf8ToUtf16(s); }

class Printer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // With the vendor key, as the configuration tool writes it (without it CodePage is not read).
        vornik::test::registerServiceLibrary(u"0");
    }

    // A printer LDN for the virtual printer on 127.0.0.<host>.
    std::u16string netPrinter(int host, int codePage = 0) {
        ip = "127.0.0." + std::to_string(host);
        std::string error;
        if (!vp.listenTcp(ip, 9100, &error) || !vp.start()) ADD_FAILURE() << error;
        const std::u16string ldn = u"Net" + u16(std::to_string(host));
        writeLdn(ldn, {{u"IOType", u"ENet"}, {u"EthIPAddr", u16(ip)}, {u"CodePage", u16(std::to_string(codePage))}});
        return ldn;
    }
    // A serial printer LDN on the virtual printer's pseudo-terminal.
    std::u16string serialPrinter() {
        std::string error;
        const std::string line = vp.openPty(&error);
        if (line.empty() || !vp.start()) ADD_FAILURE() << error;
        const std::u16string ldn = u"Serial";
        writeLdn(ldn, {{u"IOType", u"COM"}, {u"Serial Port", u16(line)}, {u"BaudRate", u"9600"}, {u"ByteSize", u"8"},
                       {u"Parity", u"0"}, {u"StopBits", u"0"}, {u"FlowControl", u"0"}, {u"CodePage", u"0"}});
        return ldn;
    }
    void writeLdn(const std::u16string& ldn, std::vector<std::pair<std::u16string, std::u16string>> values) {
        const std::u16string key = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + ldn;
        setValue(key, u"", u"Vornik.Opos.Printer");
        setValue(key, u"Model", u"80");
        setValue(key, u"PaperType", u"0");
        for (auto& [name, value] : values) setValue(key, name, value);
    }
    void openClaimEnable(const std::u16string& ldn) {
        ASSERT_EQ(printer.Open(ldn), 0);
        ASSERT_EQ(printer.ClaimDevice(1000), 0);
        printer.SetDeviceEnabled(true);
        ASSERT_EQ(printer.ResultCode(), 0);
        ASSERT_TRUE(printer.DeviceEnabled());
    }
    // The bytes received after the mark, once at least n have arrived.
    Bytes receivedSince(std::size_t mark, std::size_t n) {
        vp.waitForReceived(mark + n, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto all = vp.received();
        return Bytes(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    }
    std::vector<int> collectStatus(std::size_t n, int waitMs = 5000) {
        std::vector<int> got;
        printer.onStatusUpdate = [&](int s) { got.push_back(s); };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (got.size() < n && std::chrono::steady_clock::now() < deadline)
            if (printer.waitForEvent(50)) printer.dispatchEvents();
        return got;
    }

    vprinter::VirtualPrinter vp;
    opos::POSPrinter printer;
    std::string ip;
};

// A 24-bit BMP file of w x h white pixels.
[[maybe_unused]] std::string writeBmp(int w, int h) {
    const int stride = ((w * 3 + 3) / 4) * 4;
    std::string b = "BM";
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](std::uint16_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    };
    put32(54 + stride * h);
    put32(0);
    put32(54);
    put32(40);
    put32(w);
    put32(h);
    put16(1);
    put16(24);
    put32(0);
    put32(stride * h);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    b += std::string(static_cast<std::size_t>(stride) * h, '\xFF');
    return b;
}

[[maybe_unused]] std::string bmpFile(int w, int h) {
    const std::string path = testing::TempDir() + "vornik-bitmap-" + std::to_string(::getpid()) + "-" +
                             std::to_string(w) + "x" + std::to_string(h) + ".bmp";
    FILE* f = std::fopen(path.c_str(), "wb");
    const std::string data = writeBmp(w, h);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    test::removeAtExit(path);
    return path;
}

#ifdef CLAIM_HELPER
// What another application prints when it opens ldn of deviceClass
// ("POSPrinter" or "CashDrawer") and claims it within timeoutMs:
// "open 0 claim 102\n".
[[maybe_unused]] std::string claimInAnotherProcess(const std::u16string& ldn, const char* timeoutMs,
                                                   const char* deviceClass) {
    std::string ldn8 = utf16ToUtf8(ldn);
    char* argv[] = {const_cast<char*>(CLAIM_HELPER), ldn8.data(), const_cast<char*>(timeoutMs),
                    const_cast<char*>(deviceClass), nullptr};
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, CLAIM_HELPER, &actions, nullptr, argv, environ), 0);
    ::close(fds[1]);
    char buf[64] = {};
    std::string out;
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return out;
}
#endif

// The bytes received after the mark, once a cut (ESC i) has arrived (5 s at most).
[[maybe_unused]] Bytes receivedThroughCut(vprinter::VirtualPrinter& vp, std::size_t mark) {
    Bytes got;
    for (int i = 0; i < 250; ++i) {
        const auto all = vp.received();
        got.assign(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
        if (got.size() >= 2 && got[got.size() - 2] == 0x1B && got.back() == 0x69) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return got;
}

[[maybe_unused]] Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

[[maybe_unused]] Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The prefix of a sent PrintNormal for a character set.
[[maybe_unused]] Bytes prefix(bool sending, Bytes doubleByte, int codeTable, int upsideDown = 0) {
    Bytes p = sending ? Bytes{0x1B, 0x3D, 0x01} : Bytes{};
    return cat({p, {0x1B, 0x61, 0x00, 0x1D, 0x4C, 0x00, 0x00, 0x1B, 0x7B, static_cast<std::uint8_t>(upsideDown)},
                doubleByte, {0x1B, 0x74, static_cast<std::uint8_t>(codeTable), 0x1D, 0x21, 0x00, 0x1C, 0x33, 0x1E}});
}

class Drawer : public Printer {
protected:
    std::u16string drawerFor(const std::u16string& printerLdn, int pin) {
        const std::u16string ldn = u"Drawer" + u16(std::to_string(pin)) + printerLdn;
        const std::u16string key = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\" + ldn;
        setValue(key, u"", u"Vornik.OPOS.CashDrawer");
        setValue(key, u"Uses", printerLdn);
        setValue(key, u"ConnectPin", u16(std::to_string(pin)));
        setValue(key, u"PulseOffTime", u"48");
        setValue(key, u"PulseOnTime", u"48");
        return ldn;
    }
    std::vector<int> drawerEvents(std::size_t n, int waitMs) {
        std::vector<int> got;
        drawer.onStatusUpdate = [&](int s) { got.push_back(s); };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (got.size() < n && std::chrono::steady_clock::now() < deadline)
            if (drawer.waitForEvent(50)) drawer.dispatchEvents();
        return got;
    }
    static bool contains(const Bytes& all, const Bytes& part) {
        return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
    }
    opos::CashDrawer drawer;
};

}  // namespace

namespace vornik::test {

// The main of a suite that drives the service objects: the driver's pauses
// (the 4 s enable wait of a network printer, ...) a hundred times shorter
// (the dlopened service library sleeps on this clock too), the driver log in
// a folder of the suite's own under the test temporary folder (logName and
// the process id), removed at exit, and one scratch registry.
inline int runDriverSuite(int argc, char** argv, const std::string& logName) {
    static platform::ScaledClock fastPauses(100);
    platform::setProcessClock(&fastPauses);
    const std::string logRoot = testing::TempDir() + logName + "-" + std::to_string(::getpid());
    ::setenv("VORNIK_LOG_ROOT", logRoot.c_str(), 1);
    removeAtExit(logRoot);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new RegistryEnvironment);
    return RUN_ALL_TESTS();
}

}  // namespace vornik::test
