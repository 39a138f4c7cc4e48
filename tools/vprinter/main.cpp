// vprinter: run the virtual ESC/POS printer from a shell.
//
//   vprinter [--listen IP[:PORT]] [--pty] [--record FILE] [--drawer-ms N] [--one-byte-status]
//            [--png-dir DIR] [--paper 80|58]
//   vprinter --render FILE --png-dir DIR [--paper 80|58]
//
// With --png-dir it lays out what it receives on paper: each cut writes the
// receipt as DIR/receipt-NNNN.png and prints "receipt: PATH", followed by a
// "  not drawn: ..." line for each command that is not drawn. DIR is made
// (with its parents) when it does not exist. --render does the same for a
// file of recorded bytes (e.g. from --record) and exits.
//
// A drawer kick (ESC p) opens the drawer for --drawer-ms milliseconds
// (3000, well over the driver's 1 s poll of the drawer switch, so the driver
// sees it open and then closed); --drawer-ms 0 keeps it open until the
// "drawer closed" command.
//
// Prints "listening on IP:PORT" and/or "pty: /dev/pts/N", then reads commands
// from standard input, one a line, to change what the printer reports:
//   cover open|closed   paper ok|near-end|end   drawer open|closed
//   offline on|off      silent on|off      reading on|off (off: stop taking data)
//            drop N (reset TCP connections after N bytes, 0: never)
//   status (the four status bytes, each with what its bits say)
//   count               quit
// It runs until "quit", SIGINT or SIGTERM (end of input does not stop it).
#include "EscPosRenderer.h"
#include "Png.h"
#include "VirtualPrinter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using vornik::vprinter::EscPosRenderer;
using vornik::vprinter::RenderedReceipt;
using vornik::vprinter::VirtualPrinter;

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

int usage(std::FILE* to = stderr) {
    std::fprintf(to,
                 "usage: vprinter [--listen IP[:PORT]] [--pty] [--record FILE] [--drawer-ms N] [--one-byte-status]\n"
                 "                [--png-dir DIR] [--paper 80|58]\n"
                 "       vprinter --render FILE --png-dir DIR [--paper 80|58]\n");
    return to == stderr ? 2 : 0;
}

int help() {
    usage(stdout);
    std::printf("\nA virtual ESC/POS receipt printer: it records every byte, answers the status queries\n"
                "DLE EOT 1-4, reports a drawer kick, and renders receipts to PNG.\n"
                "\n"
                "  --listen IP[:PORT]  take connections there (127.0.0.1:9100 when neither this nor --pty)\n"
                "  --pty               open a pseudo-terminal standing for a serial or USB line\n"
                "  --record FILE       append every byte received to FILE\n"
                "  --drawer-ms N       a kicked drawer stays open N ms, then closes (3000); 0: it stays\n"
                "                      open until the command 'drawer closed'\n"
                "  --one-byte-status   answer DLE EOT 2 with one byte, not four\n"
                "  --png-dir DIR       draw each receipt as DIR/receipt-NNNN.png (DIR is made if missing)\n"
                "  --paper 80|58       paper width for the drawing (80)\n"
                "  --render FILE       draw the receipts of recorded bytes and exit\n"
                "\n"
                "While it runs it takes commands on standard input, one a line: cover open|closed,\n"
                "paper ok|near-end|end, drawer open|closed, offline on|off, silent on|off, reading on|off,\n"
                "drop N, count, quit, and status, which prints the replies to DLE EOT 1-4 and what their\n"
                "bits say.\n");
    return 0;
}

// Writes each closed receipt as DIR/receipt-NNNN.png and says so on standard output.
class ReceiptWriter {
public:
    explicit ReceiptWriter(std::string dir) : m_dir(std::move(dir)) {}
    void operator()(RenderedReceipt&& r) {
        char name[32];
        std::snprintf(name, sizeof name, "/receipt-%04d.png", ++m_count);
        const std::string path = m_dir + name;
        std::string error;
        if (vornik::vprinter::writePng(r.image, path, &error))
            std::printf("receipt: %s (%d x %d dots, ended by %s)\n", path.c_str(), r.image.width(), r.image.height(),
                        r.endedBy.c_str());
        else
            std::fprintf(stderr, "vprinter: %s\n", error.c_str());
        for (const auto& line : r.notDrawn) std::printf("  not drawn: %s\n", line.c_str());
        std::fflush(stdout);
    }
    int count() const { return m_count; }

private:
    std::string m_dir;
    int m_count = 0;
};

// Makes the folder (and its parents) when missing; "" when it can take the
// PNG files, else why not.
std::string prepareDir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return ec.message();
    if (!std::filesystem::is_directory(dir, ec)) return "not a folder";
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

bool handle(VirtualPrinter& p, const std::string& line) {
    std::istringstream in(line);
    std::string cmd, arg;
    in >> cmd >> arg;
    auto on = [&](const char* yes) { return arg == yes; };
    if (cmd == "cover") p.setCoverOpen(on("open"));
    else if (cmd == "paper") {
        p.setPaperEnd(on("end"));
        p.setPaperNearEnd(on("near-end"));
    } else if (cmd == "drawer") p.setDrawerOpen(on("open"));
    else if (cmd == "offline") p.setOffline(on("on"));
    else if (cmd == "silent") p.setSilent(on("on"));
    else if (cmd == "reading") p.setReading(on("on"));
    else if (cmd == "drop") p.setDropAfter(static_cast<std::size_t>(std::strtoul(arg.c_str(), nullptr, 10)));
    else if (cmd == "count") std::printf("received %zu bytes\n", p.receivedCount());
    else if (cmd == "status") {
        using vornik::vprinter::statusByte;
        auto s = p.status();
        std::printf("status %02x %02x %02x %02x\n", statusByte(s, 1), statusByte(s, 2), statusByte(s, 3),
                    statusByte(s, 4));
        static const char* const names[] = {"printer", "off-line cause", "error cause", "paper sensor"};
        for (int n = 1; n <= 4; ++n)
            std::printf("  DLE EOT %d %-15s %02x: %s\n", n, names[n - 1], statusByte(s, n),
                        vornik::vprinter::statusMeaning(n, statusByte(s, n)).c_str());
    } else if (cmd == "quit") return false;
    else if (!cmd.empty()) std::printf("unknown command: %s\n", cmd.c_str());
    std::fflush(stdout);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    VirtualPrinter::Options options;
    std::string listen;
    bool pty = false;
    std::string pngDir, renderFile;
    EscPosRenderer::Options renderOptions;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return help();
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--listen") {
            const char* v = next();
            if (!v) return usage();
            listen = v;
        } else if (a == "--pty") pty = true;
        else if (a == "--record") {
            const char* v = next();
            if (!v) return usage();
            options.recordPath = v;
        } else if (a == "--drawer-ms") {
            const char* v = next();
            if (!v) return usage();
            char* end = nullptr;
            errno = 0;
            const long ms = std::strtol(v, &end, 10);
            if (end == v || *end || errno || ms < 0 || ms > 3600000) {
                std::fprintf(stderr, "vprinter: --drawer-ms %s: give milliseconds, 0-3600000 (0: open until "
                                     "'drawer closed')\n", v);
                return 2;
            }
            options.drawerOpenMs = static_cast<int>(ms);
        } else if (a == "--one-byte-status") options.fourByteOfflineReply = false;
        else if (a == "--png-dir" || a == "--render") {
            const char* v = next();
            if (!v) return usage();
            (a == "--png-dir" ? pngDir : renderFile) = v;
        } else if (a == "--paper") {
            const char* v = next();
            if (!v || (std::strcmp(v, "80") != 0 && std::strcmp(v, "58") != 0)) return usage();
            renderOptions.paperWidth = std::strcmp(v, "80") == 0 ? 576 : 384;
        } else return usage();
    }
    if (!pngDir.empty()) {
        if (const std::string why = prepareDir(pngDir); !why.empty()) {
            std::fprintf(stderr, "vprinter: cannot write PNG files to %s: %s\n", pngDir.c_str(), why.c_str());
            return 1;
        }
    }
    if (!pngDir.empty() && !EscPosRenderer::fontError().empty())
        std::fprintf(stderr, "vprinter: %s; missing characters are drawn as boxes\n", EscPosRenderer::fontError().c_str());
    if (!renderFile.empty()) {
        if (pngDir.empty()) return usage();
        std::ifstream in(renderFile, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vprinter: cannot read %s\n", renderFile.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ReceiptWriter writer(pngDir);
        EscPosRenderer renderer(renderOptions);
        renderer.setReceiptHandler(std::ref(writer));
        renderer.feed(bytes);
        renderer.finish();
        if (writer.count() == 0) std::printf("nothing to print in %s\n", renderFile.c_str());
        return 0;
    }
    if (listen.empty() && !pty) listen = "127.0.0.1:9100";

    VirtualPrinter printer(options);
    // The renderer is fed on the printer's I/O thread and finished here at the end.
    std::mutex renderLock;
    ReceiptWriter writer(pngDir);
    std::unique_ptr<EscPosRenderer> renderer;
    if (!pngDir.empty()) {
        renderer = std::make_unique<EscPosRenderer>(renderOptions);
        renderer->setReceiptHandler(std::ref(writer));
        printer.setObserver([&](const std::uint8_t* data, std::size_t length) {
            std::lock_guard<std::mutex> hold(renderLock);
            renderer->feed(data, length);
        });
    }
    std::string error;
    if (!listen.empty()) {
        std::string ip = listen;
        unsigned port = 9100;
        if (auto colon = listen.rfind(':'); colon != std::string::npos) {
            ip = listen.substr(0, colon);
            port = static_cast<unsigned>(std::strtoul(listen.c_str() + colon + 1, nullptr, 10));
        }
        if (port == 0 || port > 65535 || !printer.listenTcp(ip, static_cast<std::uint16_t>(port), &error)) {
            std::fprintf(stderr, "vprinter: cannot listen on %s: %s\n", listen.c_str(), error.c_str());
            return 1;
        }
        std::printf("listening on %s:%u\n", ip.c_str(), port);
    }
    if (pty) {
        std::string path = printer.openPty(&error);
        if (path.empty()) {
            std::fprintf(stderr, "vprinter: %s\n", error.c_str());
            return 1;
        }
        std::printf("pty: %s\n", path.c_str());
    }
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!printer.start()) return 1;

    bool inputOpen = true;
    std::string pending;
    while (!g_stop) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = ::poll(&p, inputOpen ? 1 : 0, 200);
        if (r <= 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
        char buf[512];
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            inputOpen = false;
            continue;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!handle(printer, line)) g_stop = 1;
        }
    }
    printer.stop();
    if (renderer) {
        std::lock_guard<std::mutex> hold(renderLock);
        renderer->finish();
    }
    std::printf("received %zu bytes\n", printer.receivedCount());
    return 0;
}
