// The service's own page through Api::handle: its files are served with
// their types and no path leaves the page's folder; the page's origin may use
// the API, every other origin still needs the allow list.
#include "Api.h"
#include "StaticFiles.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vornik::posd;

namespace {

TEST(PageFiles, OnlyPlainNamesOfKnownTypesInsideTheFolder) {
    // pageFileFor maps a request target to a file name relative to the page folder, or to nothing.
    // It drops the query, decodes percent escapes (%70 is p) and maps / to index.html. It refuses
    // dot segments before or after decoding, a leading //, hidden names, backslashes, an encoded
    // NUL, a bad escape, a folder, a name without an extension, an extension the page does not
    // serve, and a target that does not start with /.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "index.html"},
        {"/?x=1", "index.html"},
        {"/page.js", "page.js"},
        {"/posd-client.js?v=2", "posd-client.js"},
        {"/img/logo.png", "img/logo.png"},
        {"/%70age.css", "page.css"},
        {"/../secret.html", nullptr},
        {"/..%2fsecret.html", nullptr},
        {"/%2e%2e/secret.html", nullptr},
        {"/img/../../secret.html", nullptr},
        {"/./index.html", nullptr},
        {"//etc/passwd.html", nullptr},
        {"/.hidden.js", nullptr},
        {"/a\\..\\secret.html", nullptr},
        {"/index.html%00.png", nullptr},
        {"/%zz.html", nullptr},
        {"/dir/", nullptr},
        {"/registry.db", nullptr},      // a type the page does not have
        {"/index", nullptr},
        {"index.html", nullptr},
    };
    for (const auto& [target, file] : cases) {
        const auto got = pageFileFor(target);
        // value_or puts "(refused)" in the failure message when a file was expected but none was
        // given.
        if (file) EXPECT_EQ(got.value_or("(refused)"), file) << target;
        else EXPECT_FALSE(got) << target << " gave " << *got;
    }
    // The extension is matched without regard to case. A type the page does not serve gives an
    // empty string.
    EXPECT_EQ(pageContentType("page.JS"), "text/javascript; charset=utf-8");
    EXPECT_EQ(pageContentType("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(pageContentType("a.exe"), "");
}

class Page : public testing::Test {
protected:
    // secret.html is written beside the page folder, one level up, so every escape attempt has a
    // real file to reach and leak.
    void SetUp() override {
        std::filesystem::create_directories(dir / "page");
        std::ofstream(dir / "page/index.html") << "<!doctype html><title>page</title>";
        std::ofstream(dir / "page/posd-client.js") << "export {};";
        std::ofstream(dir / "secret.html") << "SECRET";
        ApiSettings s;
        s.pageDir = dir / "page";
        // Api is given devices; dir and devices are declared before api, so api is destroyed first
        // and the folder is removed last.
        api = std::make_unique<Api>(devices, std::move(s));
    }
    static Request get(const std::string& target, std::map<std::string, std::string> extra = {}) {
        Request r;
        r.method = "GET";
        r.target = target;
        r.headers = {{"host", "127.0.0.1:7410"}};
        for (auto& [n, v] : extra) r.headers[n] = v;
        return r;
    }
    // The first header whose name matches exactly is returned, and a missing header gives an empty
    // string.
    static std::string header(const Response& r, const std::string& name) {
        for (auto& [n, v] : r.headers)
            if (n == name) return v;
        return "";
    }
    vornik::test::ScratchDir dir{"posd-page"};
    DeviceManager devices;
    std::unique_ptr<Api> api;
};

TEST_F(Page, FilesAreServedWithTypeAndFramingRefused) {
    const Response index = api->handle(get("/"));
    ASSERT_EQ(index.status, 200);
    EXPECT_EQ(index.body, "<!doctype html><title>page</title>");
    EXPECT_EQ(index.contentType, "text/html; charset=utf-8");
    // The page refuses framing both through the CSP frame-ancestors directive and through
    // X-Frame-Options.
    EXPECT_NE(header(index, "Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(header(index, "X-Frame-Options"), "DENY");
    EXPECT_EQ(api->handle(get("/posd-client.js")).contentType, "text/javascript; charset=utf-8");

    // Plain and percent-encoded escapes and a missing file all give 404, and none of the bodies
    // may contain the secret file's text.
    for (const char* target : {"/../secret.html", "/%2e%2e/secret.html", "/..%2Fsecret.html", "/nothing.html"}) {
        const Response r = api->handle(get(target));
        EXPECT_EQ(r.status, 404) << target;
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << target;
    }
    Request post = get("/");
    post.method = "POST";
    // The page answers only GET; any other method gets 405.
    EXPECT_EQ(api->handle(post).status, 405);
}

TEST_F(Page, ThePagesOriginMayUseTheApiOthersNeedTheList) {
    struct Case {
        const char* what;
        Request request;
        int status;
    };
    // loopbackListener false with tls true stands for a request arriving on a TLS listener that is
    // not bound to loopback.
    Request beyondLoopback = get("/");
    beyondLoopback.loopbackListener = false;
    beyondLoopback.tls = true;
    Request apiBeyondLoopback = get("/api/v1/devices");
    apiBeyondLoopback.loopbackListener = false;
    apiBeyondLoopback.tls = true;
    apiBeyondLoopback.headers["origin"] = "https://127.0.0.1:7410";
    const Case cases[] = {
        {"the page's own origin", get("/api/v1/devices", {{"origin", "http://127.0.0.1:7410"}, {"sec-fetch-site", "same-origin"}}), 200},
        {"another port of this machine", get("/api/v1/devices", {{"origin", "http://127.0.0.1:8080"}}), 403},
        {"another name of this machine", get("/api/v1/devices", {{"origin", "http://localhost:7410"}}), 403},
        {"https on a plain listener", get("/api/v1/devices", {{"origin", "https://127.0.0.1:7410"}}), 403},
        {"a rebinding page", get("/api/v1/devices", {{"origin", "http://evil.example:7410"}, {"host", "evil.example:7410"}}), 403},
        {"the page from another origin's script", get("/posd-client.js", {{"origin", "http://127.0.0.1:8080"}}), 403},
        {"the page through a link of another site", get("/", {{"sec-fetch-site", "cross-site"}}), 200},
        {"the page beyond loopback, no token", beyondLoopback, 200},
        {"the API from the page beyond loopback, no token", apiBeyondLoopback, 401},
    };
    for (const auto& c : cases) EXPECT_EQ(api->handle(c.request).status, c.status) << c.what;
}

TEST(PageMissing, SaysHowToGiveIt) {
    DeviceManager devices;
    // Default settings give no page folder, so / gets 404 with a body naming the --page-dir
    // option.
    Api api(devices, ApiSettings{});
    Request r;
    r.method = "GET";
    r.target = "/";
    r.headers = {{"host", "localhost:7410"}};
    const Response answer = api.handle(r);
    EXPECT_EQ(answer.status, 404);
    EXPECT_NE(answer.body.find("--page-dir"), std::string::npos);
}

}  // namespace
