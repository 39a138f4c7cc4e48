// The service's logic against virtual printers, through Api::handle (no
// sockets): jobs print, a retried key prints once, a failed job prints
// nothing, refused requests reach no device, the device is released when idle.
#include "../printer/PrinterFixture.h"

#include "Api.h"
#include "Preview.h"

#include <atomic>
#include <cstdio>
#include <memory>

using namespace vornik::posd;
using nlohmann::json;

namespace {

// Fixture for the service tests. Each test drives Api::handle directly with hand-built Request
// values, and uses the virtual printer vp and the registry helpers (netPrinter, drawerFor,
// writeLdn, setValue) that the Drawer fixture provides.
class Service : public Drawer {
protected:
    // The 400 ms idle release is short so that IdleDeviceIsReleasedForOtherApplications sees the
    // release well inside its 5 s deadline. The token store holds only the SHA-256 hex of
    // "good-token" for "till-1", and a client sends the plain token as a Bearer value.
    void SetUp() override {
        DeviceSettings s;
        s.idleRelease = std::chrono::milliseconds(400);
        s.claimTimeoutMs = 200;
        devices = std::make_unique<DeviceManager>(s);
        ApiSettings a;
        a.tokens = TokenStore::parse("till-1 " + sha256Hex("good-token") + "\n");
        PreviewSettings p;
        p.program = VORNIK_POSD_PATH;
        p.registry = platform::registryPath();
        // The runner is held by a shared_ptr inside the lambda, so every copy of the preview
        // callback shares one PreviewRunner.
        a.preview = [runner = std::make_shared<PreviewRunner>(p)](const std::string& ldn, const std::string& body) {
            return runner->run(ldn, body);
        };
        api = std::make_unique<Api>(*devices, std::move(a));
        // Sets the allowed-origins registry value again for each test, so an origin added by one
        // test does not carry into the next. The first preflight in
        // AllowedOriginsComeFromTheRegistryWithoutRestart expects 403 with this value.
        setValue(u"SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", std::u16string(kAllowedOriginsValue), u"");
    }
    // Api is given *devices by reference, so it must be destroyed first. Resetting the manager
    // then releases and closes devices while the fixture's virtual printer is still running.
    void TearDown() override {
        api.reset();
        devices.reset();  // releases and closes before the virtual printer stops
    }
    // Builds the baseline request the service accepts: a POST to the loopback Host with a JSON
    // content type. Tests change one header or flag from here to probe a single refusal.
    // loopbackListener keeps its default, which the token cases switch off.
    Request post(const std::string& target, const std::string& body) {
        Request r;
        r.method = "POST";
        r.target = target;
        r.body = body;
        r.headers = {{"host", "127.0.0.1:7410"}, {"content-type", "application/json"}};
        return r;
    }
    // Throws if the body is not JSON. RefusedRequestsReachNoDevice relies on every refusal still
    // answering with a JSON body.
    static json body(const Response& r) { return json::parse(r.body); }
    // Name match is exact and case-sensitive and returns the first match. An empty result is taken
    // to mean the header was not sent.
    static std::string header(const Response& r, const std::string& name) {
        for (auto& [n, v] : r.headers)
            if (n == name) return v;
        return "";
    }
    // Counts matches across every byte the virtual printer received in this test, not just the
    // last job. The search resumes at at + 1, so overlapping matches count: "aa" in "aaa" gives 2.
    // Tests use it to prove a job printed exactly once or not at all.
    std::size_t occurrences(const std::string& text) {
        const Bytes all = vp.received();
        const std::string s(all.begin(), all.end());
        std::size_t n = 0;
        for (auto at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
        return n;
    }
    // Owned by the fixture. FullQueueAnswers503WithRetryAfter replaces both with its own settings.
    std::unique_ptr<DeviceManager> devices;
    std::unique_ptr<Api> api;
};

// Three operations, with the cut last. "Hello service" is the marker the tests search for in the
// received bytes, and its position before the cut bytes shows the order was kept.
const std::string kReceipt =
    R"({"operations": [{"op": "printNormal", "data": "\u001b|cAHello service\n"},
                       {"op": "printBarCode", "data": "012345678905", "symbology": "UPCA", "height": 80},
                       {"op": "cutPaper", "percentage": 100}]})";

// A job sent without an Origin header, to a registered network printer, prints text, a UPC-A
// barcode and a cut.
TEST_F(Service, JobPrintsThroughTheControlObject) {
    const std::u16string ldn = netPrinter(192);
    const Response r = api->handle(post("/api/v1/printers/" + utf16ToUtf8(ldn) + "/jobs", kReceipt));
    ASSERT_EQ(r.status, 200) << r.body;
    const json j = body(r);
    EXPECT_EQ(j.at("result"), 0);
    EXPECT_EQ(j.at("resultName"), "OPOS_SUCCESS");
    EXPECT_TRUE(j.at("failedOperation").is_null());
    const Bytes got = receivedSince(0, 40);
    const std::string s(got.begin(), got.end());
    EXPECT_NE(s.find("Hello service"), std::string::npos);
    EXPECT_NE(s.find("\x1d\x6b\x41"), std::string::npos) << "the UPC-A symbol";
    EXPECT_LT(s.find("Hello service"), s.find("\x1d\x56")) << "cut after the text";

    // GET of the device state, built by changing the method of a post() request. held is still
    // true after the job because the device is kept claimed until the idle release. last reports
    // the most recent job's result.
    const json state = body(api->handle([&] { Request q = post("/api/v1/devices/" + utf16ToUtf8(ldn), ""); q.method = "GET"; return q; }()));
    EXPECT_EQ(state.at("held"), true);
    EXPECT_EQ(state.at("coverOpen"), false);
    EXPECT_EQ(state.at("last").at("result"), 0);

    // The LDN removed (vornik-pos remove-printer): the very next job finds it gone.
    ASSERT_EQ(platform::RegDeleteKeyW(platform::HKEY_LOCAL_MACHINE, u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + ldn),
              platform::ERROR_SUCCESS);
    // The job after the registry key is deleted answers 404. The LDN is therefore checked again
    // for each job rather than trusted from the earlier successful open.
    EXPECT_EQ(api->handle(post("/api/v1/printers/" + utf16ToUtf8(ldn) + "/jobs", kReceipt)).status, 404);
}

// An idempotency key sent twice prints once and replays the stored answer.
TEST_F(Service, RetriedKeyPrintsOnce) {
    const std::string target = "/api/v1/printers/" + utf16ToUtf8(netPrinter(193)) + "/jobs";
    Request first = post(target, kReceipt);
    first.headers["idempotency-key"] = "till-7-receipt-1044";
    const Response a = api->handle(first);
    ASSERT_EQ(a.status, 200) << a.body;
    // Waits until the first job's bytes have reached the printer, so any second print caused by
    // the replay would be counted below.
    vp.waitForReceived(40, 2000);
    const Response b = api->handle(first);
    EXPECT_EQ(b.status, 200);
    // The replay answers with the first job's exact body, not a newly built one.
    EXPECT_EQ(b.body, a.body) << "the first job's answer";
    EXPECT_EQ(header(b, "Idempotent-Replayed"), "true");
    Request other = post(target, R"({"operations":[{"op":"printNormal","data":"other\n"}]})");
    other.headers["idempotency-key"] = "till-7-receipt-1044";
    // Reusing the key with a different body is refused with 422 rather than replaying the earlier
    // answer.
    EXPECT_EQ(api->handle(other).status, 422) << "a key reused for another body";
    // Gives any late output time to arrive before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(occurrences("Hello service"), 1u);
}

// The barcode data "12" is refused at operation index 1 (zero-based, the second operation). The
// text from operation 0 never reaches the printer, so the whole job was held until every operation
// succeeded.
TEST_F(Service, FailedOperationPrintsNothingOfTheJob) {
    const std::string target = "/api/v1/printers/" + utf16ToUtf8(netPrinter(194)) + "/jobs";
    const Response r = api->handle(post(target, R"({"operations": [{"op": "printNormal", "data": "Half a receipt\n"},
        {"op": "printBarCode", "data": "12", "symbology": "UPCA"}, {"op": "cutPaper"}]})"));
    EXPECT_EQ(r.status, 422) << r.body;
    const json j = body(r);
    EXPECT_EQ(j.at("result"), 106);
    EXPECT_EQ(j.at("failedOperation"), 1);
    // Waits so that text sent late would still be seen before asserting it is absent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(occurrences("Half a receipt"), 0u);
    // The printer is usable at once.
    EXPECT_EQ(api->handle(post(target, kReceipt)).status, 200);
}

// Each refused request is answered before any device is opened.
TEST_F(Service, RefusedRequestsReachNoDevice) {
    const std::string ldn = utf16ToUtf8(netPrinter(195));
    const std::string target = "/api/v1/printers/" + ldn + "/jobs";
    struct Case {
        const char* what;
        Request request;
        int status;
    };
    // Every case below differs from post() in a single respect, so its status comes from that one
    // cause.
    Request badHost = post(target, kReceipt);
    badHost.headers["host"] = "attacker.example:7410";
    Request badOrigin = post(target, kReceipt);
    badOrigin.headers["origin"] = "https://evil.example";
    Request nullOrigin = post(target, kReceipt);
    nullOrigin.headers["origin"] = "null";
    Request crossSite = post(target, kReceipt);
    crossSite.headers["sec-fetch-site"] = "cross-site";
    Request noToken = post(target, kReceipt);
    // Marks the request as arriving on a non-loopback listener, where a token becomes required.
    noToken.loopbackListener = false;
    // Copies the non-loopback request so only the Authorization header differs.
    Request wrongToken = noToken;
    wrongToken.headers["authorization"] = "Bearer bad-token";
    Request form = post(target, kReceipt);
    form.headers["content-type"] = "text/plain";
    // 1e999 overflows a double. The idempotency key shows that a keyed request that fails to parse
    // is still answered 400.
    Request keyedBad = post(target, "{\"operations\": [{\"op\": \"feed\", \"lines\": 1e999}]}");
    keyedBad.headers["idempotency-key"] = "k";
    // The drawer case puts a printer's LDN on the drawer route and gets 404. "%zz" cannot be
    // percent-decoded and gives 400. "%FF%FE" decodes, but not to UTF-8, and gives 404 instead.
    const Case cases[] = {
        {"bad Host", badHost, 403},
        {"disallowed Origin", badOrigin, 403},
        {"opaque Origin", nullOrigin, 403},
        {"a page's request without Origin", crossSite, 403},
        {"beyond loopback without a token", noToken, 401},
        {"beyond loopback with a wrong token", wrongToken, 401},
        {"not JSON", form, 415},
        {"malformed JSON", post(target, "{\"operations\": [{\"op\": \"printNormal\", \"data\": \"x\"}"), 400},
        {"unknown operation", post(target, R"({"operations":[{"op":"openDrawer"}]})"), 400},
        {"number beyond a double", keyedBad, 400},
        {"unknown printer", post("/api/v1/printers/NoSuchLdn/jobs", kReceipt), 404},
        {"drawer of no such LDN", post("/api/v1/drawers/" + ldn + "/open", ""), 404},
        {"bad percent-encoding", post("/api/v1/printers/%zz/jobs", kReceipt), 400},
        {"an LDN that is not UTF-8", post("/api/v1/printers/%FF%FE/jobs", kReceipt), 404},
    };
    // Every refusal must carry a JSON body with "result" and no Access-Control-Allow-Origin
    // header.
    for (const auto& c : cases) {
        const Response r = api->handle(c.request);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_TRUE(body(r).contains("result")) << c.what;
        EXPECT_TRUE(header(r, "Access-Control-Allow-Origin").empty()) << c.what;
    }
    // Allows time for a connection that was wrongly started to reach the virtual printer before
    // checking that none was accepted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vp.connectionsAccepted(), 0) << "nothing was opened";
    EXPECT_EQ(vp.receivedCount(), 0u);
}

// Allowed origins are read from the registry on each request, so the same Api changes its answer
// once the value is written.
TEST_F(Service, AllowedOriginsComeFromTheRegistryWithoutRestart) {
    const std::string target = "/api/v1/printers/" + utf16ToUtf8(netPrinter(196)) + "/jobs";
    Request preflight = post(target, "");
    preflight.method = "OPTIONS";
    preflight.headers["origin"] = "https://pos.example.com";
    preflight.headers["access-control-request-method"] = "POST";
    preflight.headers["access-control-request-private-network"] = "true";
    // The preflight asks for POST with private-network access, and is refused while the origin is
    // not listed.
    EXPECT_EQ(api->handle(preflight).status, 403);

    setValue(u"SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", std::u16string(kAllowedOriginsValue), u"https://pos.example.com\n");
    const Response allowed = api->handle(preflight);
    EXPECT_EQ(allowed.status, 204);
    EXPECT_EQ(header(allowed, "Access-Control-Allow-Origin"), "https://pos.example.com");
    EXPECT_EQ(header(allowed, "Access-Control-Allow-Private-Network"), "true");
    // The allowed headers must include Idempotency-Key so a page can send one.
    EXPECT_NE(header(allowed, "Access-Control-Allow-Headers").find("Idempotency-Key"), std::string::npos);

    Request job = post(target, kReceipt);
    job.headers["origin"] = "https://pos.example.com";
    const Response printed = api->handle(job);
    EXPECT_EQ(printed.status, 200) << printed.body;
    EXPECT_EQ(header(printed, "Access-Control-Allow-Origin"), "https://pos.example.com");
    EXPECT_EQ(header(printed, "Vary"), "Origin");
    EXPECT_NE(header(printed, "Access-Control-Expose-Headers").find("Idempotent-Replayed"), std::string::npos)
        << "a page can tell a replayed job";

    Request other = preflight;
    // The listed origin with a suffix appended is refused, so origins match whole, not by prefix.
    other.headers["origin"] = "https://pos.example.com.evil.example";
    EXPECT_EQ(api->handle(other).status, 403);
    // A copy of the job with no Origin, sent beyond loopback, is accepted with the token whose
    // hash SetUp stored.
    Request token = job;
    token.loopbackListener = false;
    token.headers["authorization"] = "Bearer good-token";
    token.headers.erase("origin");
    EXPECT_EQ(api->handle(token).status, 200) << "a client with its token beyond loopback";
}

// After a job the device stays claimed, then is released once idle, which lets another application
// claim it.
TEST_F(Service, IdleDeviceIsReleasedForOtherApplications) {
    const std::string ldn = utf16ToUtf8(netPrinter(197));
    ASSERT_EQ(api->handle(post("/api/v1/printers/" + ldn + "/jobs", kReceipt)).status, 200);
    Device* d = devices->find(DeviceKind::Printer, ldn);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->state().held);
    // A second control object can Open the LDN while the service holds the claim. Only ClaimDevice
    // needs the release.
    opos::POSPrinter other;
    ASSERT_EQ(other.Open(u16(ldn)), 0);
    // Polls for up to 5 s, far beyond the 400 ms idle time, so a slow machine does not fail the
    // test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (d->state().held && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(d->state().held) << "released after the idle time";
    EXPECT_EQ(other.ClaimDevice(1000), 0) << "another application claims it in between";
    other.Close();
    // The next job claims the device again on its own.
    EXPECT_EQ(api->handle(post("/api/v1/printers/" + ldn + "/jobs", kReceipt)).status, 200) << "held again for the next job";
    EXPECT_TRUE(d->state().held);
}

TEST_F(Service, UnreachablePrinterAnswersHonestlyAndTheNextJobPrints) {
    ip = "127.0.0.198";
    // Registers the network LDN by hand, because the printer must be unreachable at first.
    writeLdn(u"Net198", {{u"IOType", u"ENet"}, {u"EthIPAddr", u16(ip)}, {u"CodePage", u"0"}});
    const Response off = api->handle(post("/api/v1/printers/Net198/jobs", kReceipt));
    EXPECT_EQ(off.status, 502) << off.body;
    const int rc = body(off).at("result");
    EXPECT_TRUE(rc == 107 || rc == 111 || rc == 112) << rc;
    std::string error;
    // Starts the virtual printer at that address. Exactly one "Hello service" afterwards shows the
    // failed job was not sent again later.
    ASSERT_TRUE(vp.listenTcp(ip, 9100, &error) && vp.start()) << error;
    const Response on = api->handle(post("/api/v1/printers/Net198/jobs", kReceipt));
    EXPECT_EQ(on.status, 200) << on.body;
    EXPECT_EQ(occurrences("Hello service"), 1u);
}

// A connection dropped partway through a job fails that job with the system's reason, and leaves
// nothing behind for the next job.
TEST_F(Service, PrinterResetMidJobGivesTheHonestFailureAndTheNextJobPrints) {
    const std::string target = "/api/v1/printers/" + utf16ToUtf8(netPrinter(191)) + "/jobs";
    // The warm-up job opens the connection, so the drop below happens during the big job's send.
    ASSERT_EQ(api->handle(post(target, R"({"operations":[{"op":"printNormal","data":"warm up\n"}]})")).status, 200);
    // The connection drops 2000 bytes from now, well inside the 200000-byte job that follows.
    vp.setDropAfter(vp.receivedCount() + 2000);  // the printer resets the connection mid-job
    const json big = {{"operations", {{{"op", "printNormal"}, {"data", std::string(200000, 'x') + "\n"}}}}};
    const Response failed = api->handle(post(target, big.dump()));
    EXPECT_EQ(failed.status, 502) << failed.body;
    const json f = body(failed);
    EXPECT_TRUE(f.at("result") == 111 || f.at("result") == 112) << f;
    EXPECT_NE(f.at("resultExtended"), 0);
    // The system's words (a reset connection), not only the code's ("network: send failed").
    const std::string reason = f.at("systemReason").get<std::string>();
    EXPECT_FALSE(reason.empty()) << f;
    // rfind(prefix, 0) tests only the start of the string, so this fails only when the reason
    // begins with "network:".
    EXPECT_EQ(reason.rfind("network:", 0), std::string::npos) << f;
    EXPECT_TRUE(f.at("failedOperation").is_null()) << "the send at the transaction's end failed, not an operation";
    // Stops dropping, and takes the mark so receivedSince reads only the next job's bytes.
    vp.setDropAfter(0);
    const std::size_t mark = vp.receivedCount();
    const Response next = api->handle(post(target, kReceipt));
    EXPECT_EQ(next.status, 200) << next.body;
    const Bytes got = receivedSince(mark, 40);
    const std::string s(got.begin(), got.end());
    EXPECT_NE(s.find("Hello service"), std::string::npos);
    // No "xxxx" in the next job's bytes shows the unsent remainder of the failed job was
    // discarded, not flushed into the next one.
    EXPECT_EQ(s.find("xxxx"), std::string::npos) << "nothing of the failed job comes out with the next";
}

// With a queue limit of 1, one job stalls in the worker, one waits, and the next is refused with
// 503 and Retry-After.
TEST_F(Service, FullQueueAnswers503WithRetryAfter) {
    DeviceSettings s;
    s.queueLimit = 1;
    devices = std::make_unique<DeviceManager>(s);
    // ApiSettings{} has no tokens and no preview callback. The requests here stay on loopback with
    // no Origin, so they are still accepted.
    api = std::make_unique<Api>(*devices, ApiSettings{});
    // wait=false makes each post answer at enqueue time (202) instead of waiting for the print.
    const std::string target = "/api/v1/printers/" + utf16ToUtf8(netPrinter(190)) + "/jobs?wait=false";
    ASSERT_EQ(api->handle(post(target, kReceipt)).status, 202);
    vp.setReading(false);  // the printer takes nothing more: the next job stalls in the worker
    // Each job carries 1 << 20 = 1048576 bytes, so it cannot finish while the printer reads
    // nothing.
    const json big = {{"operations", {{{"op", "printNormal"}, {"data", std::string(1 << 20, 'y')}}}}};
    // One job stalls in the worker, one waits in the queue; the next finds it full.
    Response full;
    // Up to four attempts give margin in case a job was still being taken from the queue when the
    // next one arrived.
    for (int i = 0; i < 4 && full.status != 503; ++i) full = api->handle(post(target, big.dump()));
    ASSERT_EQ(full.status, 503);
    EXPECT_EQ(header(full, "Retry-After"), "1");
    EXPECT_EQ(body(full).at("result"), 113);
    // Restores reading so the stalled job can finish before TearDown destroys the manager.
    vp.setReading(true);
}

// A drawer attached to the printer opens through the API, and status changes reach listeners.
TEST_F(Service, DrawerOpensAndStatusReachesListeners) {
    const std::u16string printerLdn = netPrinter(199);
    const std::string drawer = utf16ToUtf8(drawerFor(printerLdn, 2));
    Request state = post("/api/v1/drawers/" + drawer, "");
    state.method = "GET";
    const Response closed = api->handle(state);
    ASSERT_EQ(closed.status, 200) << closed.body;
    EXPECT_EQ(body(closed).at("drawerOpened"), false);
    // Opening sends exactly one kick to the virtual printer.
    const Response r = api->handle(post("/api/v1/drawers/" + drawer + "/open", ""));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(vp.drawerKicks(), 1);
    vp.setDrawerOpen(true);
    // The drawer switch is polled by the driver, so the state is retried for up to 3 s before the
    // final check.
    const auto opened = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (body(api->handle(state)).at("drawerOpened") != true && std::chrono::steady_clock::now() < opened)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(body(api->handle(state)).at("drawerOpened"), true) << "the drawer's switch, polled by the driver";

    Device* p = devices->find(DeviceKind::Printer, utf16ToUtf8(printerLdn));
    ASSERT_NE(p, nullptr);
    std::mutex lock;
    std::vector<DeviceEvent> events;
    // The callback runs on another thread, so events is guarded by lock here and in the polling
    // loop.
    const int id = p->addListener([&](const DeviceEvent& e) {
        std::lock_guard g(lock);
        events.push_back(e);
    });
    // Adding a listener makes the device be claimed. The loop waits for that before changing the
    // cover, so the status event is not missed.
    const auto held = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!p->state().held && std::chrono::steady_clock::now() < held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(p->state().held) << "a listener holds the device";
    const auto start = std::chrono::steady_clock::now();
    vp.setCoverOpen(true);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard g(lock);
        // Scans the whole event list each pass, so an event that arrived before this pass still
        // counts.
        for (auto& e : events) seen = seen || (e.event == "StatusUpdate" && e.name == "PTR_SUE_COVER_OPEN");
    }
    EXPECT_TRUE(seen) << "cover open within 2 s";
    EXPECT_EQ(p->state().coverOpen, true);
    // Removes the listener before events and lock go out of scope.
    p->removeListener(id);
}

// The OpenAPI document that GET /api/v1 answers names every route, and each
// route answers with a status its operation in the document lists.
TEST_F(Service, EveryDocumentedRouteAnswersAsDocumented) {
    // GET /api/v1 must return an OpenAPI 3.0.3 document, and each of its get and post operations
    // must answer with a status that operation lists.
    const std::string printerLdn = utf16ToUtf8(netPrinter(200));
    const std::string drawerLdn = utf16ToUtf8(drawerFor(u16(printerLdn), 2));
    Request get = post("/api/v1", "");
    get.method = "GET";
    const Response self = api->handle(get);
    ASSERT_EQ(self.status, 200);
    const json doc = json::parse(self.body);
    ASSERT_EQ(doc.at("openapi"), "3.0.3");
    // A queued job supplies a real job id for the {id} routes.
    const Response queued = api->handle(post("/api/v1/printers/" + printerLdn + "/jobs?wait=false", kReceipt));
    ASSERT_EQ(queued.status, 202) << queued.body;
    const std::string jobId = body(queued).at("jobId");

    std::size_t checked = 0;
    for (const auto& [path, item] : doc.at("paths").items()) {
        // Only get and post operations are exercised. Other methods in the document are not
        // counted.
        for (const char* method : {"get", "post"}) {
            if (!item.contains(method)) continue;
            std::string target = path;
            const auto replace = [&](const std::string& from, const std::string& to) {
                if (auto at = target.find(from); at != std::string::npos) target.replace(at, from.size(), to);
            };
            // Only the first placeholder of each kind is replaced. Drawer paths receive the drawer
            // LDN and all others the printer LDN.
            replace("{ldn}", path.rfind("/api/v1/drawers", 0) == 0 ? drawerLdn : printerLdn);
            replace("{id}", jobId);
            // POSTs to job and preview paths carry kReceipt, and every other request is sent with
            // an empty body.
            const bool jobBody = path.find("/jobs") != std::string::npos || path.find("/preview") != std::string::npos;
            Request r = post(target, std::string(method) == "post" && jobBody ? kReceipt : "");
            r.method = std::string(method) == "get" ? "GET" : "POST";
            const Response answer = api->handle(r);
            EXPECT_TRUE(item.at(method).at("responses").contains(std::to_string(answer.status)))
                << method << " " << path << " answered " << answer.status << ": " << answer.body.substr(0, 200);
            ++checked;
        }
    }
    // Ten counts the get and post operations the document lists across all paths.
    EXPECT_EQ(checked, 10u) << "the ten routes of the API are in the document";
}

}  // namespace

int main(int argc, char** argv) { return vornik::test::runDriverSuite(argc, argv, "vornik-posd-log"); }
