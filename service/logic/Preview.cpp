/*
 * Runs a print-job preview in two halves. PreviewRunner::run, in the service, limits how many
 * previews run at once, starts this program again as a child with the LDN, the registry path and a
 * scratch folder, and turns the child's exit and its encoded answer into a Response.
 * renderPreviewHere, in the child, copies the LDN's registry keys into a private registry file,
 * points the LDN's port at a pseudo-terminal virtual printer, runs the job through the POSPrinter
 * control object, waits for the bytes to stop arriving and renders them into one PNG.
 * encodeChildAnswer and decodeChildAnswer carry the Response across the child's standard output.
 */
#include "Preview.h"

#include "ChildProcess.h"
#include "Results.h"

#include "EscPosRenderer.h"
#include "Png.h"
#include "VirtualPrinter.h"

#include <configtool/LdnRegistry.h>
#include <platform/CodePages.h>
#include <platform/Registry.h>
#include <vornik/OposConstants.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <system_error>

#include <unistd.h>

namespace vornik::posd {

using namespace vornik::platform;
using namespace vornik::opos;
using nlohmann::json;

namespace {

// A registry key with its values and subkeys, read into memory.
struct KeyTree {
    // One registry value kept as raw bytes with its type, so writeTree can set it again with the
    // same type and data.
    struct Value {
        std::u16string name;
        DWORD type = REG_NONE;
        std::vector<std::uint8_t> data;
    };
    std::u16string name;
    std::vector<Value> values;
    std::vector<KeyTree> children;
};

// Subkeys more than this many levels below the key readTree starts from are not read, though the
// values of a key at this depth still are.
constexpr int kMaxDepth = 16;

// Reads every value of key, then recurses into each subkey. The first registry error other than
// the end of an enumeration stops the walk and is returned, leaving tree partly filled. Each
// subkey's handle is closed right after its own recursion, so only one handle per level is open at
// a time.
LONG readTree(HKEY key, KeyTree& tree, int depth) {
    for (DWORD i = 0;; ++i) {
        KeyTree::Value v;
        const LONG rc = RegEnumValueW(key, i, &v.name, &v.type, &v.data);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return rc;
        tree.values.push_back(std::move(v));
    }
    if (depth >= kMaxDepth) return ERROR_SUCCESS;
    for (DWORD i = 0;; ++i) {
        KeyTree child;
        LONG rc = RegEnumKeyExW(key, i, &child.name);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return rc;
        HKEY sub = nullptr;
        rc = RegOpenKeyExW(key, child.name, &sub);
        if (rc != ERROR_SUCCESS) return rc;
        rc = readTree(sub, child, depth + 1);
        RegCloseKey(sub);
        if (rc != ERROR_SUCCESS) return rc;
        tree.children.push_back(std::move(child));
    }
    return ERROR_SUCCESS;
}

// The key at path below root, or an empty tree when it does not exist.
LONG readKey(HKEY root, std::u16string_view path, KeyTree& tree) {
    HKEY key = nullptr;
    // An empty path means the root itself, which is read without opening or closing a handle.
    const LONG rc = path.empty() ? ERROR_SUCCESS : RegOpenKeyExW(root, path, &key);
    // A key missing from the source is not an error: the tree stays empty, and writeKey then
    // creates nothing for it.
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    const LONG read = readTree(path.empty() ? root : key, tree, 0);
    if (key) RegCloseKey(key);
    return read;
}

// Replays a tree below key: values first, then each child created or opened and filled
// recursively. It stops at the first failing call and returns that call's code.
LONG writeTree(HKEY key, const KeyTree& tree) {
    for (const auto& v : tree.values) {
        const LONG rc = RegSetValueExW(key, v.name, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
        if (rc != ERROR_SUCCESS) return rc;
    }
    for (const auto& child : tree.children) {
        HKEY sub = nullptr;
        LONG rc = RegCreateKeyExW(key, child.name, &sub);
        if (rc != ERROR_SUCCESS) return rc;
        rc = writeTree(sub, child);
        RegCloseKey(sub);
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

LONG writeKey(HKEY root, std::u16string_view path, const KeyTree& tree) {
    if (path.empty()) return writeTree(root, tree);
    // With nothing to copy no key is created, so a key absent from the source stays absent in the
    // copy instead of appearing empty.
    if (tree.values.empty() && tree.children.empty()) return ERROR_SUCCESS;
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(root, path, &key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = writeTree(key, tree);
    RegCloseKey(key);
    return rc;
}

// Failures the preview itself reports carry OPOS_E_FAILURE as their result code and name no field.
Response failure(int http, const std::string& code, const std::string& message) {
    return errorResponse(ApiError{http, code, "", message, OPOS_E_FAILURE});
}

// A temporary folder, removed with everything in it when this goes.
struct TempFolder {
    std::string path;
    // mkdtemp replaces the six X's with a unique name and creates the folder. When it fails, path
    // stays empty: callers test for that, and it keeps the destructor from removing anything. With
    // parent and TMPDIR both empty, the folder goes under /tmp.
    explicit TempFolder(const std::string& parent) {
        std::string base = parent;
        if (base.empty()) base = std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        std::string pattern = base + "/vornik-preview-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    // The error_code overload keeps remove_all from throwing out of the destructor.
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// Between two receipts on the picture: a dashed tear-off line in a gap.
constexpr int kGap = 24;

// The receipts one below the other on one picture of the paper, a dashed
// tear-off line between them. Their height is bounded by the caller.
vprinter::Bitmap stackReceipts(const std::vector<vprinter::RenderedReceipt>& receipts, int paperWidth) {
    // The first pass sizes the picture: the heights of the non-empty receipts plus one kGap
    // between each pair. Receipts 100 and 200 dots high with an empty one between them give 100 +
    // 24 + 200 = 324.
    int height = 0;
    int count = 0;
    for (const auto& r : receipts) {
        if (r.image.empty()) continue;
        height += (count++ ? kGap : 0) + r.image.height();
    }
    // At least 8 rows, so a job that printed nothing still yields a picture.
    vprinter::Bitmap paper(paperWidth, std::max(height, 8));
    int y = 0;
    bool first = true;
    for (const auto& r : receipts) {
        if (r.image.empty()) continue;
        if (!first) {
            // The tear-off line runs through the middle of the gap: 6 dots drawn, then 6 left
            // blank, across the whole width.
            for (int x = 0; x < paperWidth; x += 12) paper.fill(x, y + kGap / 2, 6, 1);
            y += kGap;
        }
        first = false;
        paper.draw(r.image, 0, y);
        y += r.image.height();
    }
    return paper;
}

}  // namespace

// The head line, then the body: a PNG answer becomes "200 image/png", a newline and the PNG bytes.
// Only status, content type and body cross over; headers do not.
std::string encodeChildAnswer(const Response& r) {
    return std::to_string(r.status) + " " + r.contentType + "\n" + r.body;
}

// Accepts only a head line of at most 200 characters made of exactly three digits, one space and a
// content type of image/png or application/json, with a status from 200 to 599. Anything else,
// including output with no newline, gives nullopt, and the runner then reports that the child gave
// no answer. Everything after the first newline is the body, unchanged.
std::optional<Response> decodeChildAnswer(std::string_view text) {
    const auto line = text.find('\n');
    if (line == std::string_view::npos || line > 200) return std::nullopt;
    const std::string_view head = text.substr(0, line);
    const auto space = head.find(' ');
    if (space != 3 || head.substr(0, 3).find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    Response r;
    r.status = std::stoi(std::string(head.substr(0, 3)));
    if (r.status < 200 || r.status > 599) return std::nullopt;
    r.contentType = std::string(head.substr(space + 1));
    if (r.contentType != "image/png" && r.contentType != "application/json") return std::nullopt;
    r.body = std::string(text.substr(line + 1));
    return r;
}

Response renderPreviewHere(const std::string& ldn, std::string_view body, const std::string& sourceRegistry,
                           int claimTimeoutMs, const std::string& tempParent) {
    // The body is checked before anything else, so a refused job touches neither registry nor
    // device.
    auto parsed = parseJob(body);
    if (auto* error = std::get_if<ApiError>(&parsed)) return errorResponse(*error);
    const Job& job = std::get<Job>(parsed);

    // 1. What the driver reads, copied with the port changed.
    setRegistryPath(sourceRegistry);
    // The source registry has to be current while the LDN's entry and the three trees are read.
    // The switch to the copy comes only afterwards, when setRegistryPath is given the folder's
    // file.
    const configtool::LdnRegistryEntry source(configtool::kPrinterClass, utf8ToUtf16(ldn));
    // The LDN's default value must be the printer's program identifier. An LDN that is missing or
    // of another kind gets a 404 with OPOS_E_NOSERVICE.
    if (source.ReadString(u"") != configtool::kPrinterProgId)
        return errorResponse(ApiError{404, "not_found", "", "no printer LDN \"" + ldn + "\"", OPOS_E_NOSERVICE});
    // The width in dots follows the LDN's PaperType: 384 when it is 1, else 576. The renderer uses
    // it as its paper width, and so does the stacked picture.
    const int paperWidth = source.ReadInt(configtool::value::PaperType) == 1 ? 384 : 576;
    const std::u16string infoPath = u"SOFTWARE\\OLEforRetail\\ServiceInfo";
    KeyTree printer, info, classes;
    // Each read runs only if the one before succeeded, so rc holds the first failure.
    // HKEY_CLASSES_ROOT is copied whole, from its root.
    LONG rc = readKey(HKEY_LOCAL_MACHINE, source.ldnKeyPath(), printer);
    if (rc == ERROR_SUCCESS) rc = readKey(HKEY_LOCAL_MACHINE, infoPath, info);
    if (rc == ERROR_SUCCESS) rc = readKey(HKEY_CLASSES_ROOT, u"", classes);
    if (rc != ERROR_SUCCESS)
        return failure(500, "preview_failed", "cannot read the registry: " + utf16ToUtf8(configtool::registryFailureText(u"read", rc)));

    // The folder and the registry file inside it are removed when renderPreviewHere returns, on
    // every path from here on.
    TempFolder folder(tempParent);
    if (folder.path.empty()) return failure(500, "preview_failed", std::string("cannot make a temporary folder: ") + std::strerror(errno));

    // The virtual printer on a pseudo-terminal: the LDN becomes a serial
    // printer on it. (A network printer would cost the driver's four-second
    // wait for other applications on enable.)
    vprinter::VirtualPrinter capture(vprinter::VirtualPrinter::Options{"", true, 3000});
    std::string why;
    // The pseudo-terminal must exist before the registry copy is written, because its line name
    // becomes the LDN's SerialPort.
    const std::string line = capture.openPty(&why);
    if (line.empty() || !capture.start()) return failure(500, "preview_failed", "cannot start the capture printer: " + why);
    setRegistryPath(folder.path + "/registry.db");
    // Into the new registry file go the three trees as read. The serial settings below then
    // override whatever port settings the LDN carried, and the first failing write skips the rest.
    rc = writeKey(HKEY_LOCAL_MACHINE, source.ldnKeyPath(), printer);
    if (rc == ERROR_SUCCESS) rc = writeKey(HKEY_LOCAL_MACHINE, infoPath, info);
    if (rc == ERROR_SUCCESS) rc = writeKey(HKEY_CLASSES_ROOT, u"", classes);
    configtool::LdnRegistryEntry copy(configtool::kPrinterClass, utf8ToUtf16(ldn));
    const std::u16string serialPort = utf8ToUtf16(line);
    for (const auto& [name, text] : std::initializer_list<std::pair<std::u16string_view, std::u16string_view>>{
             {configtool::value::IOType, u"COM"}, {configtool::value::SerialPort, serialPort},
             {configtool::value::BaudRate, u"115200"}, {configtool::value::ByteSize, u"8"},
             {configtool::value::Parity, u"0"}, {configtool::value::StopBits, u"0"}, {configtool::value::FlowControl, u"0"}})
        if (rc == ERROR_SUCCESS) rc = copy.WriteString(name, text);
    if (rc != ERROR_SUCCESS)
        return failure(500, "preview_failed", "cannot write the preview's registry: " + utf16ToUtf8(configtool::registryFailureText(u"write", rc)));

    // 2. The job, exactly as the service runs it. The printer stays held:
    // releasing it would cost the driver's one-second wait on disable, and
    // this process ends right after its answer, which ends the claim.
    auto* control = new opos::POSPrinter;
    int extended = 0;
    // A nonzero result from holdDevice ends the preview with a JSON JobResult whose HTTP status
    // comes from httpStatusForResult; OPOS_E_CLAIMED, for example, gives 409.
    const int held = holdDevice(*control, DeviceKind::Printer, ldn, claimTimeoutMs, extended);
    if (held != 0) {
        JobResult r;
        r.result = held;
        r.resultExtended = extended;
        return jsonResponse(httpStatusForResult(held), r.toJson());
    }
    const JobResult result = runPrintJob(*control, job);
    // A job the device refused is answered the same way, and no picture is drawn.
    if (result.result != 0) return jsonResponse(httpStatusForResult(result.result), result.toJson());
    // The driver has written the job; the line has it once nothing more arrives for a while.
    for (std::size_t before = capture.receivedCount(), waited = 0;; waited += 40) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const std::size_t now = capture.receivedCount();
        if (now == before && waited >= 40) break;
        if (waited > 5000) return failure(500, "preview_failed", "the driver did not finish sending the job");
        before = now;
    }
    capture.stop();

    // 3. The paper.
    vprinter::EscPosRenderer::Options options;
    options.paperWidth = paperWidth;
    // A job of many cuts must not fill the memory: past kMaxPaperDots of paper
    // in all, receipts are no longer kept and the preview is refused.
    std::vector<vprinter::RenderedReceipt> receipts;
    // Adds each kept receipt's height plus one kGap. With kMaxPaperDots at 80000, once the running
    // total passes that, tooLong is set.
    long long paperDots = 0;
    bool tooLong = false;
    vprinter::EscPosRenderer renderer(options);
    // The renderer calls this for each finished receipt. Once tooLong is set, later receipts are
    // dropped. Swapping with an empty vector releases the memory of the receipts already kept, not
    // only their count.
    renderer.setReceiptHandler([&](vprinter::RenderedReceipt&& r) {
        if (tooLong || r.image.empty()) return;
        paperDots += r.image.height() + kGap;
        if (paperDots > kMaxPaperDots) {
            tooLong = true;
            std::vector<vprinter::RenderedReceipt>().swap(receipts);
            return;
        }
        receipts.push_back(std::move(r));
    });
    const std::vector<std::uint8_t> bytes = capture.received();
    // The bytes go in 4096-byte slices, so feeding stops as soon as the handler sets tooLong
    // instead of rendering the rest.
    for (std::size_t at = 0; at < bytes.size() && !tooLong; at += 4096)
        renderer.feed(bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
    // finish may still hand a receipt to the handler, which can set tooLong, so the test is made
    // again after it.
    if (!tooLong) renderer.finish();
    // The message gives the limit in metres: 80000 / 8000 = 10.
    if (tooLong)
        return errorResponse(ApiError{422, "preview_too_long", "operations",
                                      "the receipts are longer than " + std::to_string(kMaxPaperDots / 8000) +
                                          " m of paper: no preview is drawn",
                                      OPOS_E_ILLEGAL});
    const auto png = vprinter::encodePng(stackReceipts(receipts, options.paperWidth));
    Response r;
    r.contentType = "image/png";
    r.body.assign(png.begin(), png.end());
    // no-store keeps clients from caching the picture.
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

PreviewRunner::PreviewRunner(PreviewSettings settings) : m_settings(std::move(settings)) {}

Response PreviewRunner::run(const std::string& ldn, const std::string& body) {
    // fetch_add returns the count from before this call. With maxConcurrent at 2, two previews
    // run; a third sees 2, takes its increment back and gets a 503.
    if (m_running.fetch_add(1) >= m_settings.maxConcurrent) {
        m_running.fetch_sub(1);
        Response r = errorResponse(ApiError{503, "busy", "", "too many previews at once", OPOS_E_BUSY});
        r.headers.emplace_back("Retry-After", "1");
        return r;
    }
    // Decrements the count on every return below, the failure paths included.
    struct Done {
        std::atomic<int>& n;
        ~Done() { n.fetch_sub(1); }
    } done{m_running};

    // This very program, even once an upgrade has replaced its file: the
    // spawned child resolves /proc/self/exe while it is still our image.
    const std::string program = m_settings.program.empty() ? "/proc/self/exe" : m_settings.program;
    // The child's temporary files go in a folder of ours, removed here however the child ended.
    TempFolder scratch(m_settings.tempParent);
    if (scratch.path.empty())
        return failure(500, "preview_failed", std::string("cannot make a temporary folder: ") + std::strerror(errno));
    // The child gets the service's registry path, the claim time-out, the scratch folder and the
    // LDN on its command line. The job body is passed to runChild as a separate argument.
    const std::vector<std::string> argv = {program, "--registry", m_settings.registry, "--claim-timeout",
                                           std::to_string(m_settings.claimTimeoutMs), "--preview-temp", scratch.path,
                                           "--preview-ldn", ldn};
    const ChildOutcome child = runChild(argv, body, m_settings.timeoutMs, m_settings.outputLimit);
    // Each way the child can end other than a normal exit maps to its own failure; only Exited
    // goes on to reading the answer.
    switch (child.end) {
    case ChildOutcome::End::TimedOut:
        return failure(504, "preview_timeout", "the preview took longer than " + std::to_string(m_settings.timeoutMs / 1000) + " s");
    case ChildOutcome::End::OutputTooLarge:
        // outputLimit >> 20 gives mebibytes, so the default 64 << 20 reads as 64.
        return failure(500, "preview_failed", "the preview is larger than " + std::to_string(m_settings.outputLimit >> 20) + " MiB");
    case ChildOutcome::End::NotStarted:
        return failure(500, "preview_failed", "cannot start the preview: " + child.error);
    case ChildOutcome::End::Signalled:
        return failure(500, "preview_failed", "the preview ended on signal " + std::to_string(child.code));
    case ChildOutcome::End::Exited: break;
    }
    // The answer counts only when it decodes and the child exited with status 0. A child that
    // wrote a valid head but exited with another status is still a failure.
    if (auto r = decodeChildAnswer(child.output); r && child.code == 0) {
        // Cache-Control is added again here because encodeChildAnswer carries no headers.
        if (r->contentType == "image/png") r->headers.emplace_back("Cache-Control", "no-store");
        return *r;
    }
    return failure(500, "preview_failed", "the preview ended without an answer (exit status " + std::to_string(child.code) + ")");
}

}  // namespace vornik::posd
