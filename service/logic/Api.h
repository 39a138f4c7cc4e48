// The HTTP API of the service as plain calls: a request in, a response out.
// The network layer parses HTTP and hands every request here, so the
// security checks, the routes and the answers are tested without sockets.
//
// Every request first passes the checks of Security.h (Host, Origin, and a
// bearer token on a listener beyond loopback); a refused request reaches no
// device. Every answer is JSON and carries an OPOS result code, but the
// files of the service's own page (GET of a path outside /api/), which need
// no token: a browser cannot send one with a page it opens.
#pragma once

#include "Devices.h"
#include "IdempotencyStore.h"
#include "Security.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vornik::posd {

struct Request {
    std::string method;  // "GET", "POST", "OPTIONS"
    std::string target;  // "/api/v1/printers/Receipt/jobs?wait=false"
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool loopbackListener = true;  // false: the connection came in on an address beyond loopback
    bool tls = false;              // the connection is TLS (its origin's scheme is https)

    std::string header(const std::string& lowerName) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "application/json";
    std::string body;
};

struct ApiSettings {
    std::vector<std::string> hostNames;  // names besides loopback and localhost the Host header may give
    TokenStore tokens;                   // clients of listeners beyond loopback
    std::size_t idempotencyCapacity = 20000;
    std::chrono::seconds idempotencyRetention = std::chrono::hours(25);
    std::size_t keptJobs = 10000;        // answers of ?wait=false jobs kept for GET .../jobs/{id}
    // Draws a job's receipt for a printer LDN (Preview.h); without it the
    // preview answers 501. Called with a checked LDN and a job that parses.
    std::function<Response(const std::string& ldn, const std::string& body)> preview;
    std::string pageDir;                 // the service's page (served at "/"); empty: none
};

class Api {
public:
    Api(DeviceManager& devices, ApiSettings settings);

    // Host, Origin and token checks; the refusal, or nothing when the request may go on.
    // Preflights (OPTIONS) are answered here as well.
    std::optional<Response> screen(const Request& request);

    // Everything: screen() then the route.
    Response handle(const Request& request);

    // The CORS headers an answer to this request carries (none without an allowed Origin).
    std::vector<std::pair<std::string, std::string>> corsHeaders(const Request& request) const;

    // For the event stream: the devices of "devices=A,B" (every LDN when
    // empty), or the error answer (404 for an unknown LDN).
    std::variant<std::vector<Device*>, Response> eventDevices(const std::string& target);

    DeviceManager& devices() { return m_devices; }

private:
    Response route(const Request& request);
    Response page(const Request& request);
    Response postJob(const Request& request, const std::string& ldn, bool wait);
    Response jobStatus(const std::string& ldn, const std::string& id);
    Response checkHealth(const Request& request, const std::string& ldn);
    Response preview(const Request& request, const std::string& ldn);
    Response openDrawer(const std::string& ldn);
    Response drawerState(const std::string& ldn);
    Response deviceState(DeviceKind kind, const std::string& ldn);
    Response listDevices();

    DeviceManager& m_devices;
    ApiSettings m_settings;
    IdempotencyStore m_keys;

    // Jobs answered later (?wait=false): id -> (printer, answer). Guarded by m_jobsLock.
    struct KeptJob {
        std::string ldn;
        std::shared_future<JobResult> answer;
    };
    std::mutex m_jobsLock;
    std::map<std::uint64_t, KeptJob> m_jobs;
    std::uint64_t m_nextJob = 1;
};

Response jsonResponse(int status, const nlohmann::json& body);

// The OpenAPI document of this API (service/openapi.json, built in).
const char* openApiDocument();
Response errorResponse(const ApiError& error);

// Percent-decoding of one path segment or query value; nothing when malformed.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace vornik::posd
