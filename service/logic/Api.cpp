/*
 * Serves the HTTP API and the static page of a local point-of-sale service. handle first runs
 * screen, which checks the Host header, the Origin, Sec-Fetch-Site, the bearer token and answers
 * OPTIONS preflights; route then splits and percent-decodes the path and picks a handler, and CORS
 * headers are added to whatever it returns. Handlers find devices through m_devices and submit
 * tasks to a device's queue, then either wait on the returned future or, for a print job that is
 * not waited on, keep it in m_jobs under m_jobsLock for later status queries. A print job with an
 * Idempotency-Key claims the key in m_keys with begin, releases it with abandon when refused, and
 * records its answer with finish when the job is done.
 */
#include "Api.h"

#include "Results.h"
#include "StaticFiles.h"

#include <platform/CodePages.h>
#include <vornik/OposConstants.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace vornik::posd {

using nlohmann::json;
using namespace vornik::opos;

// Names are looked up as given, so callers pass them in lowercase; a missing header and an empty
// one both yield "".
std::string Request::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

Response jsonResponse(int status, const json& body) {
    Response r;
    r.status = status;
    // Names from a path or the registry may hold bytes that are not UTF-8: replaced, never thrown.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

Response errorResponse(const ApiError& error) { return jsonResponse(error.http, error.toJson()); }

// Decodes %XX sequences and copies every other byte as it is, so "+" stays "+". "a%2Fb" gives
// "a/b", while "%4", "%G1" or a trailing "%" give nullopt.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    // A NUL byte anywhere in the result, whether decoded from %00 or present literally, refuses
    // the whole text.
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

namespace {

// A path segment as a URL carries it: unreserved characters as they are, every other byte as %XX.
std::string percentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble comes first, then the low one: "/" (0x2F) becomes "%2F" and a space
            // becomes "%20".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Always returns at least one element: "" gives [""], "a,,b" gives ["a","","b"] and "a," gives
// ["a",""].
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = s.find(sep, start);
        out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// The value of a query parameter ("" when absent).
std::string queryValue(const std::string& query, const std::string& name) {
    // The first pair whose undecoded name matches wins. A pair without "=" gives "", and so does a
    // value with malformed encoding: "wait&wait=false" yields "" for "wait".
    for (const auto& pair : split(query, '&')) {
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) return eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1)).value_or("");
    }
    return {};
}

Response forbidden(std::string field, std::string message) {
    return errorResponse(ApiError{403, "forbidden", std::move(field), std::move(message), OPOS_E_ILLEGAL});
}

Response notFound(std::string what) {
    return errorResponse(ApiError{404, "not_found", "", std::move(what), OPOS_E_NOEXIST});
}

Response resultResponse(const JobResult& result) { return jsonResponse(httpStatusForResult(result.result), result.toJson()); }

// A GET of the service's page rather than of the API.
bool isPageRequest(const Request& request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    // Only the path is compared: "/api" and anything under "/api/" belong to the API, while "/",
    // "/index.html" or "/apix" are page requests.
    return path != "/api" && path.rfind("/api/", 0) != 0;
}

// 503 for a device whose queue is full: the client may try again in a second.
Response queueFull(const std::string& message) {
    Response r = errorResponse(ApiError{503, "queue_full", "", message, OPOS_E_BUSY});
    r.headers.emplace_back("Retry-After", "1");
    return r;
}

}  // namespace

// m_keys is sized from m_settings after the move, so this depends on m_settings being declared
// before m_keys in the class, since members are initialized in declaration order.
Api::Api(DeviceManager& devices, ApiSettings settings)
    : m_devices(devices),
      m_settings(std::move(settings)),
      m_keys(m_settings.idempotencyCapacity, m_settings.idempotencyRetention) {}

// Only origins from the allowed list get CORS headers; a request without an Origin, or from the
// service's own origin not on the list, gets none. The dereference depends on an allowed origin
// always normalizing.
std::vector<std::pair<std::string, std::string>> Api::corsHeaders(const Request& request) const {
    const std::string origin = request.header("origin");
    if (origin.empty() || !originAllowed(origin, readAllowedOrigins())) return {};
    // The headers a client reads besides the safelisted ones: a replayed job, when to try again, a queued job.
    return {{"Access-Control-Allow-Origin", *normalizeOrigin(origin)},
            {"Access-Control-Expose-Headers", "Idempotent-Replayed, Retry-After, Location"},
            {"Vary", "Origin"}};
}

// Returns a finished response when the request is refused or is a preflight, and nullopt when it
// may go on to routing. The checks run in a fixed order: Host, then Origin, then Sec-Fetch-Site,
// then token, then OPTIONS.
std::optional<Response> Api::screen(const Request& request) {
    if (!hostAllowed(request.header("host"), m_settings.hostNames))
        return forbidden("Host", "the Host header does not name this service");
    const std::string origin = request.header("origin");
    // Presence is tested separately from the value, so a request that sends an empty Origin header
    // is still checked against the own origin and the list.
    const bool hasOrigin = request.headers.count("origin") != 0;
    // The service's own page is always allowed; every other origin only from the list.
    if (hasOrigin && !isOwnOrigin(origin, request.header("host"), request.tls) &&
        !originAllowed(origin, readAllowedOrigins()))
        return forbidden("Origin", "this origin is not allowed (vornik-pos allow-origin)");
    // A browser that sent no Origin still says where the request came from;
    // a page of another site is no program of this machine. The page's own
    // files are no secret: a link from anywhere may open it.
    const bool page = isPageRequest(request);
    const std::string site = request.header("sec-fetch-site");
    if (!hasOrigin && !page && (site == "cross-site" || site == "same-site"))
        return forbidden("Sec-Fetch-Site", "a web page's request without an allowed Origin");
    std::string authorization = request.header("authorization");
    // A browser cannot set headers on a WebSocket handshake, so when no Authorization header is
    // sent the token may come from the Sec-WebSocket-Protocol header.
    if (authorization.empty()) authorization = bearerFromWebSocketProtocols(request.header("sec-websocket-protocol"));
    // Connections on the loopback listener, and requests for the page, skip the token check.
    if (!request.loopbackListener && !page && !m_settings.tokens.check(authorization)) {
        Response r = errorResponse(ApiError{401, "unauthorized", "Authorization", "a valid bearer token is required", OPOS_E_ILLEGAL});
        r.headers.emplace_back("WWW-Authenticate", "Bearer");
        return r;
    }
    if (request.method == "OPTIONS") {
        // A preflight of an allowed origin (others were refused above).
        Response r;
        r.status = 204;
        r.contentType.clear();
        // A preflight without an Origin gets a bare 204 with no CORS headers.
        if (hasOrigin) {
            r.headers = corsHeaders(request);
            r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
            r.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, Idempotency-Key, Authorization");
            r.headers.emplace_back("Access-Control-Max-Age", "600");
            // Private-network access is granted only when the preflight explicitly asks for it.
            if (request.header("access-control-request-private-network") == "true")
                r.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
        }
        return r;
    }
    return std::nullopt;
}

// Refusals from screen return without CORS headers; only routed responses get them appended.
Response Api::handle(const Request& request) {
    if (auto refused = screen(request)) return *refused;
    Response r = route(request);
    for (auto& h : corsHeaders(request)) r.headers.push_back(h);
    return r;
}

Response Api::route(const Request& request) {
    const auto q = request.target.find('?');
    const std::string path = request.target.substr(0, q);
    const std::string query = q == std::string::npos ? std::string() : request.target.substr(q + 1);
    std::vector<std::string> parts;
    // Empty segments are dropped, so "//api/v1/" routes like "/api/v1". Each segment is decoded
    // after splitting, so an LDN containing "%2F" stays one segment.
    for (auto& raw : split(path, '/')) {
        if (raw.empty()) continue;
        auto decoded = percentDecode(raw);
        if (!decoded) return errorResponse(badRequest("path", "malformed percent-encoding"));
        parts.push_back(*decoded);
    }
    const auto methodNotAllowed = [&](const char* allowed) {
        Response r = errorResponse(ApiError{405, "method_not_allowed", "", "use " + std::string(allowed), OPOS_E_ILLEGAL});
        r.headers.emplace_back("Allow", allowed);
        return r;
    };
    // This follows decoding, so a page path with malformed percent-encoding gets a 400 rather than
    // the page.
    if (isPageRequest(request)) return page(request);
    if (parts.size() < 2 || parts[0] != "api" || parts[1] != "v1") return notFound("no such resource");
    const std::string& m = request.method;
    const std::size_t n = parts.size();
    if (n == 2) {
        if (m != "GET") return methodNotAllowed("GET");
        Response r;
        r.body = openApiDocument();
        return r;
    }
    // Any method gets the 426 here.
    if (parts[2] == "events" && n == 3) {
        // Reached only without a WebSocket upgrade (the network layer takes those).
        Response r = errorResponse(ApiError{426, "upgrade_required", "", "the event stream is a WebSocket", OPOS_E_ILLEGAL});
        r.headers.emplace_back("Upgrade", "websocket");
        return r;
    }
    if (parts[2] == "devices") {
        if (m != "GET") return methodNotAllowed("GET");
        if (n == 3) return listDevices();
        // The printer is tried first. An LDN naming neither kind falls to the drawer lookup, whose
        // 404 reads "no drawer LDN". Longer devices paths fall through to the final 404.
        if (n == 4) {
            if (m_devices.find(DeviceKind::Printer, parts[3])) return deviceState(DeviceKind::Printer, parts[3]);
            return deviceState(DeviceKind::Drawer, parts[3]);
        }
    }
    if (parts[2] == "printers" && n >= 5) {
        const std::string& ldn = parts[3];
        if (parts[4] == "jobs" && n == 5) {
            if (m != "POST") return methodNotAllowed("POST");
            // Waiting is the default; only a literal wait=false queues the job and returns 202 at
            // once.
            return postJob(request, ldn, queryValue(query, "wait") != "false");
        }
        if (parts[4] == "jobs" && n == 6) {
            if (m != "GET") return methodNotAllowed("GET");
            return jobStatus(ldn, parts[5]);
        }
        if (parts[4] == "check-health" && n == 5) {
            if (m != "POST") return methodNotAllowed("POST");
            return checkHealth(request, ldn);
        }
        if (parts[4] == "preview" && n == 5) {
            if (m != "POST") return methodNotAllowed("POST");
            return preview(request, ldn);
        }
    }
    if (parts[2] == "drawers" && n == 4) {
        if (m != "GET") return methodNotAllowed("GET");
        return drawerState(parts[3]);
    }
    if (parts[2] == "drawers" && n == 5 && parts[4] == "open") {
        if (m != "POST") return methodNotAllowed("POST");
        return openDrawer(parts[3]);
    }
    return notFound("no such resource");
}

Response Api::page(const Request& request) {
    if (request.method != "GET") {
        Response r = errorResponse(ApiError{405, "method_not_allowed", "", "use GET", OPOS_E_ILLEGAL});
        r.headers.emplace_back("Allow", "GET");
        return r;
    }
    // pageFileFor decides which names may be served, and only those are opened under pageDir; any
    // other target is a 404.
    const auto file = pageFileFor(request.target);
    if (!file) return notFound("no such resource");
    if (m_settings.pageDir.empty()) return notFound("the service's page is not installed (vornik-posd --page-dir)");
    std::ifstream in(m_settings.pageDir + "/" + *file, std::ios::binary);
    std::ostringstream text;
    // Streaming a streambuf that yields no characters sets failbit, so an empty page file is also
    // answered with a 404.
    if (!in || !(text << in.rdbuf())) return notFound("no such resource");
    Response r;
    r.contentType = pageContentType(*file);
    r.body = text.str();
    r.headers.emplace_back("Content-Security-Policy", kPageSecurityPolicy);
    r.headers.emplace_back("X-Frame-Options", "DENY");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    return r;
}

// Lists every configured device from DeviceManager::list. held is read only from active devices,
// so an inactive one reports false; if two active devices matched, the last one would win.
Response Api::listDevices() {
    json list = json::array();
    std::vector<Device*> active = m_devices.active();
    for (const auto& d : DeviceManager::list()) {
        bool held = false;
        for (Device* a : active)
            if (a->kind() == d.kind && a->ldn() == d.ldn) held = a->state().held;
        json entry = {{"ldn", d.ldn}, {"class", d.kind == DeviceKind::Printer ? "POSPrinter" : "CashDrawer"}, {"held", held}};
        // Printers report their interface, and drawers report the text under "uses".
        if (d.kind == DeviceKind::Printer) entry["interface"] = d.interfaceText;
        else entry["uses"] = d.interfaceText;
        list.push_back(entry);
    }
    return jsonResponse(200, {{"devices", list}, {"result", 0}});
}

Response Api::deviceState(DeviceKind kind, const std::string& ldn) {
    Device* d = m_devices.find(kind, ldn);
    if (!d) return notFound("no " + std::string(kind == DeviceKind::Printer ? "printer or drawer" : "drawer") + " LDN \"" + ldn + "\"");
    json j = d->state().toJson();
    // The LDN is written as the device spells it, not as it came in the request.
    j["ldn"] = d->ldn();
    j["class"] = kind == DeviceKind::Printer ? "POSPrinter" : "CashDrawer";
    j["result"] = 0;
    return jsonResponse(200, j);
}

Response Api::drawerState(const std::string& ldn) {
    Device* drawer = m_devices.find(DeviceKind::Drawer, ldn);
    if (!drawer) return notFound("no drawer LDN \"" + ldn + "\"");
    // Opened or closed is known only while the drawer is held: a first use holds it.
    auto future = drawer->submit([](opos::OposControl& c) {
        JobResult r;
        r.result = c.ResultCode();
        return r;
    });
    if (!future) {
        return queueFull("too many requests queued for this drawer");
    }
    const JobResult held = future->get();
    // A non-zero result means the drawer could not be held; its OPOS code is answered with the
    // HTTP status httpStatusForResult maps it to.
    if (held.result != 0) return resultResponse(held);
    return deviceState(DeviceKind::Drawer, ldn);
}

// Checks run in order: printer, Content-Type, key length, key claim, body parse, submit. Each path
// after a successful claim either leaves the key for finish or calls abandon.
Response Api::postJob(const Request& request, const std::string& ldn, bool wait) {
    Device* printer = m_devices.find(DeviceKind::Printer, ldn);
    if (!printer) return notFound("no printer LDN \"" + ldn + "\"");
    const std::string contentType = request.header("content-type");
    // This is a prefix test, so "application/json; charset=utf-8" passes.
    if (contentType.rfind("application/json", 0) != 0)
        return errorResponse(ApiError{415, "unsupported_media_type", "Content-Type", "send the job as application/json", OPOS_E_ILLEGAL});

    const std::string key = request.header("idempotency-key");
    if (key.size() > 255) return errorResponse(badRequest("Idempotency-Key", "longer than 255 characters"));
    const bool keyed = !key.empty();
    if (keyed) {
        // The claim binds the key to this printer and a hash of the exact body bytes. A repeat of
        // the same request replays the stored answer, the same key with a different body gives
        // 422, and a full store gives 503.
        const auto claim = m_keys.begin(key, printer->ldn(), sha256Hex(request.body));
        switch (claim.outcome) {
        case IdempotencyStore::Outcome::Repeat: {
            Response r = jsonResponse(claim.answer.http, claim.answer.body);
            r.headers.emplace_back("Idempotent-Replayed", "true");
            return r;
        }
        case IdempotencyStore::Outcome::Mismatch:
            return errorResponse(ApiError{422, "idempotency_key_reused", "Idempotency-Key",
                                          "this key was used for another request", OPOS_E_ILLEGAL});
        case IdempotencyStore::Outcome::Full: {
            Response r = errorResponse(ApiError{503, "busy", "Idempotency-Key", "too many jobs in progress", OPOS_E_BUSY});
            r.headers.emplace_back("Retry-After", "1");
            return r;
        }
        case IdempotencyStore::Outcome::Run: break;
        }
    }
    auto parsed = parseJob(request.body);
    if (auto* error = std::get_if<ApiError>(&parsed)) {
        if (keyed) m_keys.abandon(key);  // a refused body may be corrected and sent again with its key
        return errorResponse(*error);
    }
    // The task captures the job by shared pointer, so the job lives as long as the queued task,
    // even after this handler returns with 202.
    auto job = std::make_shared<Job>(std::move(std::get<Job>(parsed)));
    Device::Done done;
    // The answer is recorded for the key when the job finishes, whether or not the client waits.
    // The callback captures this, so Api must outlive any queued task.
    if (keyed) done = [this, key](const JobResult& r) { m_keys.finish(key, {httpStatusForResult(r.result), r.toJson()}); };
    auto future = printer->submit([job](opos::OposControl& c) { return runPrintJob(static_cast<opos::POSPrinter&>(c), *job); },
                                  std::move(done));
    if (!future) {
        if (keyed) m_keys.abandon(key);
        return queueFull("too many jobs queued for this printer");
    }
    // Waiting blocks this handler's thread until the printer has run the job.
    if (wait) return resultResponse(future->get());

    std::uint64_t id;
    {
        std::lock_guard lock(m_jobsLock);
        id = m_nextJob++;
        // Entries are erased from begin() until no more than keptJobs remain; with keptJobs at 0
        // the new job is dropped at once, and its status URL answers 404.
        m_jobs.emplace(id, KeptJob{printer->ldn(), *future});
        while (m_jobs.size() > m_settings.keptJobs) m_jobs.erase(m_jobs.begin());
    }
    Response r = jsonResponse(202, {{"jobId", std::to_string(id)}, {"status", "queued"}, {"result", 0}});
    // The LDN is percent-encoded here and decoded again by route when the Location is fetched.
    r.headers.emplace_back("Location", "/api/v1/printers/" + percentEncode(printer->ldn()) + "/jobs/" + std::to_string(id));
    return r;
}

Response Api::preview(const Request& request, const std::string& ldn) {
    Device* printer = m_devices.find(DeviceKind::Printer, ldn);
    if (!printer) return notFound("no printer LDN \"" + ldn + "\"");
    if (request.header("content-type").rfind("application/json", 0) != 0)
        return errorResponse(ApiError{415, "unsupported_media_type", "Content-Type", "send the job as application/json", OPOS_E_ILLEGAL});
    // The body is validated as a job before the callback check, so a malformed body is refused
    // even when no preview is available. The callback receives the raw body, not the parsed job.
    auto parsed = parseJob(request.body);
    if (auto* error = std::get_if<ApiError>(&parsed)) return errorResponse(*error);
    if (!m_settings.preview)
        return errorResponse(ApiError{501, "not_implemented", "", "this service draws no previews", OPOS_E_ILLEGAL});
    return m_settings.preview(printer->ldn(), request.body);
}

Response Api::jobStatus(const std::string& ldn, const std::string& id) {
    std::optional<KeptJob> kept;
    {
        std::lock_guard lock(m_jobsLock);
        // Only non-empty all-digit ids under 19 characters are converted; 18 digits always fit in
        // 64 bits. "0042" looks up 42, while "12a" or "" look up 0.
        const std::uint64_t n = std::all_of(id.begin(), id.end(), ::isdigit) && !id.empty() && id.size() < 19 ? std::stoull(id) : 0;
        const auto it = m_jobs.find(n);
        if (it != m_jobs.end()) kept = it->second;
    }
    std::string lowerLdn = ldn, keptLdn = kept ? kept->ldn : "";
    // The LDN is compared case-insensitively, byte by byte with ASCII tolower, so "Front" finds a
    // job of "front".
    std::transform(lowerLdn.begin(), lowerLdn.end(), lowerLdn.begin(), ::tolower);
    std::transform(keptLdn.begin(), keptLdn.end(), keptLdn.begin(), ::tolower);
    if (!kept || keptLdn != lowerLdn) return notFound("no job " + id + " of printer \"" + ldn + "\"");
    // A zero timeout polls without blocking: a job still queued or running reports "queued".
    if (kept->answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return jsonResponse(200, {{"jobId", id}, {"status", "queued"}, {"result", 0}});
    json j = kept->answer.get().toJson();
    j["jobId"] = id;
    j["status"] = "done";
    return jsonResponse(200, j);
}

Response Api::checkHealth(const Request& request, const std::string& ldn) {
    Device* printer = m_devices.find(DeviceKind::Printer, ldn);
    if (!printer) return notFound("no printer LDN \"" + ldn + "\"");
    auto body = parseObjectBody(request.body);
    if (auto* e = std::get_if<ApiError>(&body)) return errorResponse(*e);
    const json& j = std::get<json>(body);
    // An empty object keeps the internal level. {"level":"external"} or {"level":2} select
    // external, and {"level":3} or any other key gives a 400.
    int level = OPOS_CH_INTERNAL;
    for (const auto& [k, v] : j.items()) {
        if (k != "level") return errorResponse(badRequest(k, "not a parameter of check-health"));
        if (v.is_string() && (v == "internal" || v == "external")) level = v == "internal" ? OPOS_CH_INTERNAL : OPOS_CH_EXTERNAL;
        else if (v.is_number_integer() && (v == 1 || v == 2)) level = v.get<int>();
        else return errorResponse(badRequest("level", "must be \"internal\" (1) or \"external\" (2)"));
    }
    // The health text does not fit in JobResult, so the task writes it through a shared string
    // that this handler reads after get().
    auto text = std::make_shared<std::string>();
    auto future = printer->submit([level, text](opos::OposControl& c) {
        JobResult r;
        r.result = c.CheckHealth(level);
        r.resultExtended = c.ResultCodeExtended();
        *text = platform::utf16ToUtf8(c.CheckHealthText());
        return r;
    });
    if (!future) {
        return queueFull("too many jobs queued for this printer");
    }
    const JobResult result = future->get();
    json out = result.toJson();
    out["checkHealthText"] = *text;  // written by the task before the future became ready
    return jsonResponse(httpStatusForResult(result.result), out);
}

Response Api::openDrawer(const std::string& ldn) {
    Device* drawer = m_devices.find(DeviceKind::Drawer, ldn);
    if (!drawer) return notFound("no drawer LDN \"" + ldn + "\"");
    auto future = drawer->submit([](opos::OposControl& c) {
        JobResult r;
        // A drawer-kind device is treated as a CashDrawer for this call.
        r.result = static_cast<opos::CashDrawer&>(c).OpenDrawer();
        r.resultExtended = c.ResultCodeExtended();
        return r;
    });
    if (!future) {
        return queueFull("too many requests queued for this drawer");
    }
    return resultResponse(future->get());
}

// Chooses the devices an event stream covers. Without a devices parameter it takes every
// configured device that m_devices.find returns; with one, it takes a comma-separated list of
// LDNs. Each LDN is looked up as a printer, then as a drawer.
std::variant<std::vector<Device*>, Response> Api::eventDevices(const std::string& target) {
    const auto q = target.find('?');
    const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
    const std::string wanted = queryValue(query, "devices");
    std::vector<Device*> out;
    if (wanted.empty()) {
        for (const auto& d : DeviceManager::list())
            if (Device* dev = m_devices.find(d.kind, d.ldn)) out.push_back(dev);
        return out;
    }
    // The value is already decoded, so "%2C" also separates LDNs. A repeated LDN is added twice,
    // and the first unknown one refuses the whole request with a 404.
    for (const auto& ldn : split(wanted, ',')) {
        Device* d = m_devices.find(DeviceKind::Printer, ldn);
        if (!d) d = m_devices.find(DeviceKind::Drawer, ldn);
        if (!d) return notFound("no printer or drawer LDN \"" + ldn + "\"");
        out.push_back(d);
    }
    return out;
}

}  // namespace vornik::posd
