// The preview of a job: what the paper would show, drawn by the virtual
// printer's renderer from exactly the bytes the driver makes for the LDN,
// with nothing sent to the printer.
//
// The driver reads its settings (code page, paper, model, everything) from
// the registry by LDN, and a process has one registry. So the preview runs
// in a child process of its own (vornik-posd --preview-ldn LDN):
//  1. it copies the LDN's key, the vendor key and the class registrations
//     into a registry file of its own in a fresh temporary folder, changing
//     only the port: the LDN now names a serial printer on a pseudo-terminal
//     where this process runs a virtual printer;
//  2. it opens, claims and enables the LDN through the POSPrinter control
//     object exactly as the service does and runs the job inside one
//     TransactionPrint;
//  3. it draws what the virtual printer received on paper of the LDN's width
//     and writes the PNG (receipts one below the other) to standard output.
// The child's answer on standard output is one line "STATUS CONTENT-TYPE"
// followed by the body. A renderer or driver fault in the child cannot
// harm the service, and the real printer is never touched (its port is not
// even in the child's registry).
#pragma once

#include "Api.h"

#include <atomic>
#include <string>
#include <string_view>

namespace vornik::posd {

struct PreviewSettings {
    std::string program;         // the vornik-posd binary to start ("" = this process's own)
    std::string registry;        // the registry the child copies from (the service's)
    int timeoutMs = 30000;       // a child running longer is killed: 504
    int maxConcurrent = 2;       // previews at once; beyond: 503 with Retry-After
    int claimTimeoutMs = 1000;
    std::size_t outputLimit = 64u << 20;
    std::string tempParent;      // where each preview's temporary folder goes ("" = TMPDIR, else /tmp)
};

// The most paper one preview draws, all receipts together (10 m at 8 dots
// per mm); a job that makes more is refused (422) rather than drawn.
inline constexpr long long kMaxPaperDots = 80000;

// The service side: checks the request, starts the child and turns its answer
// into a response. Safe to call from several threads.
class PreviewRunner {
public:
    explicit PreviewRunner(PreviewSettings settings);
    Response run(const std::string& ldn, const std::string& body);

private:
    PreviewSettings m_settings;
    std::atomic<int> m_running{0};
};

// The child side: the whole preview in this process. Switches this process's
// registry to the copy and leaves the capture printer claimed: call it only in
// a process of its own that ends (std::_Exit) once it has written the answer.
// tempParent is where the temporary folder is made ("" = TMPDIR, else /tmp).
Response renderPreviewHere(const std::string& ldn, std::string_view body, const std::string& sourceRegistry,
                           int claimTimeoutMs, const std::string& tempParent = "");

// The child's answer as it goes to standard output, and back.
std::string encodeChildAnswer(const Response& r);
std::optional<Response> decodeChildAnswer(std::string_view text);

}  // namespace vornik::posd
