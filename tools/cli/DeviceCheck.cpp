#include "DeviceCheck.h"

#include "ResultWords.h"
#include "configtool/LdnRegistry.h"
#include "logic/LdnNames.h"
#include "platform/CodePages.h"

#include <vornik/OposControl.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace vornik::cli {

using namespace vornik::configtool;
using platform::utf16ToUtf8;
using platform::utf8ToUtf16;

namespace {

// One step of a check: its result in words; true when it succeeded.
bool report(std::ostream& out, const std::string& what, int rc, opos::OposControl& control) {
    out << "  " << what << ": " << resultWords(rc) << "\n";
    // The extended code means something only with OPOS_E_EXTENDED (after a
    // successful print the driver leaves 201 there).
    if (rc == opos::OPOS_E_EXTENDED) {
        const int ext = control.ResultCodeExtended();
        if (ext != 0) out << "    extended: " << extendedResultWords(ext) << "\n";
    }
    return rc == opos::OPOS_SUCCESS;
}

// Whose LDN is it: "POSPrinter", "CashDrawer" or "" (case-insensitive, as keys are).
std::u16string classOf(const std::u16string& ldn) {
    for (std::u16string_view cls : {kPrinterClass, kDrawerClass})
        for (const auto& name : ListVendorLdns(cls))
            if (sameName(name, ldn)) return std::u16string(cls);
    return {};
}

// Where the driver writes its log, and how much it writes.
void pointAtLog(std::ostream& out) {
    const LdnRegistryEntry vendor(u"", u"");
    const char* root = std::getenv("VORNIK_LOG_ROOT");
    int location = vendor.ReadVendorInt(value::LogLocation);
    if (location < 0 || location > 6) location = 0;
    const int level = vendor.ReadVendorInt(value::LogVerbosity);
    out << "driver log: " << (root && *root ? root : "/var/log/vornik") << "/" << static_cast<char>('c' + location)
        << "/Vornik_Opos_Driver.log (level " << level
        << (level < 4 ? "; 'vornik-pos log --level 5' records every call" : "") << ")\n";
}

const char* yesNo(bool b, const char* yes, const char* no) { return b ? yes : no; }

// Open, claim and enable; false (after reporting) when a step failed. With
// claimOptional (a cash drawer is sharable) a drawer another application has
// claimed is enabled without the claim.
bool bringUp(opos::OposControl& control, const std::u16string& ldn, std::ostream& out, bool claimOptional = false) {
    if (!report(out, "Open(\"" + utf16ToUtf8(ldn) + "\")", control.Open(ldn), control)) {
        out << "    (the driver log names the reason; 'vornik-pos show " << utf16ToUtf8(ldn)
            << "' lists the LDN's values)\n";
        return false;
    }
    const int timeout = claimOptional ? 1000 : 3000;
    const int claim = control.ClaimDevice(timeout);
    if (!report(out, "ClaimDevice(" + std::to_string(timeout) + ")", claim, control)) {
        if (!claimOptional || claim != opos::OPOS_E_CLAIMED) return false;
        out << "    (another application has claimed it; asking without a claim)\n";
    }
    control.SetDeviceEnabled(true);
    return report(out, "DeviceEnabled = true", control.ResultCode(), control);
}

void bringDown(opos::OposControl& control, std::ostream& out) {
    if (control.Claimed()) report(out, "ReleaseDevice", control.ReleaseDevice(), control);
    if (control.isOpen()) report(out, "Close", control.Close(), control);
}

// The driver learns cover and paper from the status query it makes before
// each print; a print with no data makes that query and prints nothing.
// answered: the printer replied; the result: it can print (cover closed, paper in).
bool printerStatus(opos::POSPrinter& printer, std::ostream& out, bool& answered) {
    answered = false;
    if (!report(out, "PrintImmediate(\"\") (status query)", printer.PrintImmediate(opos::PTR_S_RECEIPT, u""), printer)) {
        out << "    (the printer did not answer the status query)\n";
        return false;
    }
    answered = true;
    const bool cover = printer.CoverOpen();
    const bool empty = printer.RecEmpty();
    const bool nearEnd = printer.RecNearEnd();
    out << "  cover: " << yesNo(cover, "open", "closed") << "\n"
        << "  paper: " << (empty ? "out" : nearEnd ? "near end" : "ok") << "\n";
    return !cover && !empty;
}

std::string today() {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    return text;
}

int statusOfPrinter(const std::u16string& ldn, std::ostream& out) {
    out << "printer " << utf16ToUtf8(ldn) << ":\n";
    opos::POSPrinter printer;
    bool ok = bringUp(printer, ldn, out);
    if (ok) printerStatus(printer, out, ok);
    bringDown(printer, out);
    return ok ? 0 : 1;
}

// How long a drawer's state is waited for: the driver asks the printer
// about the drawer switch once a second and the question may take up to a
// second more.
constexpr int kDrawerAnswerMs = 3000;

// A drawer control and the drawer's state as its status events report it.
// DrawerOpened alone cannot tell: it reads "closed" until the driver has
// asked the printer, and "open" right after a kick whether or not the drawer
// opened. The first status processed after enabling, and the first after a
// kick, always raises an event, so the events give the switch's real state.
struct DrawerWatch {
    enum State { Unknown, Open, Closed };
    opos::CashDrawer drawer;
    std::vector<int> events;

    DrawerWatch() {
        drawer.onStatusUpdate = [this](int status) { events.push_back(status); };
    }
    // The state reported by the status events that come after the first
    // `seen` ones, waiting at most waitMs for one; Unknown when none came.
    State stateAfter(std::size_t seen, int waitMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (events.size() <= seen && std::chrono::steady_clock::now() < until)
            if (drawer.waitForEvent(50)) drawer.dispatchEvents();
        drawer.dispatchEvents();
        if (events.size() <= seen) return Unknown;
        return events.back() == opos::CASH_SUE_DRAWEROPEN ? Open : Closed;
    }
};

const char* stateWords(DrawerWatch::State s) {
    return s == DrawerWatch::Open ? "open" : s == DrawerWatch::Closed ? "closed" : "unknown";
}

void sayNoAnswer(std::ostream& out) {
    out << "    (the printer did not report the drawer switch within " << kDrawerAnswerMs / 1000
        << " s: is it switched on and connected?)\n";
}

int statusOfDrawer(const std::u16string& ldn, std::ostream& out) {
    out << "drawer " << utf16ToUtf8(ldn) << ":\n";
    DrawerWatch watch;
    bool ok = bringUp(watch.drawer, ldn, out, true);
    if (ok) {
        const DrawerWatch::State state = watch.stateAfter(0, kDrawerAnswerMs);
        out << "  drawer: " << stateWords(state) << "\n";
        if (state == DrawerWatch::Unknown) {
            if (watch.drawer.Claimed()) sayNoAnswer(out);
            else out << "    (the driver reported no drawer state within " << kDrawerAnswerMs / 1000
                     << " s to a program that has not claimed the drawer)\n";
            ok = false;
        }
    }
    bringDown(watch.drawer, out);
    return ok ? 0 : 1;
}

// Kicks the drawer and reports what the drawer switch says before and after.
int testOfDrawer(const std::u16string& ldn, std::ostream& out) {
    out << "test of drawer " << utf16ToUtf8(ldn) << ":\n";
    DrawerWatch watch;
    bool ok = bringUp(watch.drawer, ldn, out);
    if (ok) {
        const DrawerWatch::State before = watch.stateAfter(0, kDrawerAnswerMs);
        out << "  drawer before the kick: " << stateWords(before) << "\n";
        const std::size_t seen = watch.events.size();
        ok = report(out, "OpenDrawer()", watch.drawer.OpenDrawer(), watch.drawer);
        if (ok) {
            const DrawerWatch::State after = watch.stateAfter(seen, kDrawerAnswerMs);
            out << "  drawer after the kick: " << stateWords(after) << "\n";
            if (after == DrawerWatch::Closed) {
                const int pin = LdnRegistryEntry(kDrawerClass, ldn).ReadInt(value::ConnectPin) == 5 ? 5 : 2;
                out << "    (the kick was sent but the drawer switch still reads closed: is the drawer wired "
                       "to pin "
                    << pin << " and unlocked?)\n";
                ok = false;
            } else if (after == DrawerWatch::Unknown) {
                sayNoAnswer(out);
                ok = false;
            } else if (before == DrawerWatch::Open) {
                out << "    (it was open before the kick)\n";
            }
        }
    }
    bringDown(watch.drawer, out);
    out << (ok ? "test passed\n" : "test failed\n");
    if (!ok) pointAtLog(out);
    return ok ? 0 : 1;
}

}  // namespace

int testLdn(const std::string& name, std::ostream& out) {
    const std::u16string ldn = utf8ToUtf16(name);
    const std::u16string cls = classOf(ldn);
    if (cls.empty()) {
        out << "vornik-pos: no printer or drawer LDN '" << name << "' (see vornik-pos list)\n";
        return 1;
    }
    if (cls == kDrawerClass) return testOfDrawer(ldn, out);

    out << "test receipt on " << name << ":\n";
    opos::POSPrinter printer;
    bool ok = bringUp(printer, ldn, out);
    if (ok) {
        const std::u16string esc = u"\x1b";
        const std::u16string text = esc + u"|cA" + esc + u"|bCVornik POS test receipt\n" + esc + u"|cALDN: " + ldn +
                                    u"\n" + esc + u"|cA" + utf8ToUtf16(today()) + u"\n" +
                                    u"0123456789 ABCDEFGHIJ abcdefghij\n" + esc + u"|3lF";
        ok = report(out, "PrintNormal(receipt)", printer.PrintNormal(opos::PTR_S_RECEIPT, text), printer);
        if (ok) ok = report(out, "CutPaper(90)", printer.CutPaper(90), printer);
        // Reported after the print: a printer with its cover open or without
        // paper takes the data but prints nothing.
        bool answered = false;
        ok = printerStatus(printer, out, answered) && ok;
    }
    bringDown(printer, out);
    out << (ok ? "test passed\n" : "test failed\n");
    if (!ok) pointAtLog(out);
    return ok ? 0 : 1;
}

int statusLdn(const std::string& name, std::ostream& out) {
    const std::u16string ldn = utf8ToUtf16(name);
    const std::u16string cls = classOf(ldn);
    if (cls.empty()) {
        out << "vornik-pos: no printer or drawer LDN '" << name << "' (see vornik-pos list)\n";
        return 1;
    }
    if (cls == kDrawerClass) {
        int rc = statusOfDrawer(ldn, out);
        const std::u16string printer = LdnRegistryEntry(kDrawerClass, ldn).ReadString(value::Uses);
        return statusOfPrinter(printer, out) | rc;
    }
    int rc = statusOfPrinter(ldn, out);
    for (const auto& drawer : ListVendorLdns(kDrawerClass))
        if (sameName(LdnRegistryEntry(kDrawerClass, drawer).ReadString(value::Uses), ldn))
            rc |= statusOfDrawer(drawer, out);
    return rc;
}

}  // namespace vornik::cli
