// The error answer of the service: an HTTP status, a stable machine-readable
// code, the request field at fault (empty when no single field is) and words
// for a person. The OPOS result code travels with it, so every answer's body
// carries one (106 for input the service refused before any device saw it).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vornik::posd {

struct ApiError {
    int http = 400;
    std::string error;    // "bad_request", "not_found", "forbidden", ...
    std::string field;    // "operations[2].symbology", "body", "Origin", ...
    std::string message;  // what is wrong, in words
    int result = 106;     // the OPOS code of the body (OPOS_E_ILLEGAL unless a device answered)

    nlohmann::json toJson() const;
};

ApiError badRequest(std::string field, std::string message);

}  // namespace vornik::posd
