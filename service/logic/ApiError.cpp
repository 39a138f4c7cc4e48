/*
 * Turns an ApiError into its JSON answer body and builds the common 400 refusal, which carries
 * result 106.
 */
#include "ApiError.h"

#include "Results.h"

namespace vornik::posd {

nlohmann::json ApiError::toJson() const {
    nlohmann::json j = {{"error", error},
                        {"message", message},
                        {"result", result},
                        {"resultName", resultName(result)}};
    // The field key is present only when a single request field is at fault.
    if (!field.empty()) j["field"] = field;
    return j;
}

ApiError badRequest(std::string field, std::string message) {
    return ApiError{400, "bad_request", std::move(field), std::move(message), 106};
}

}  // namespace vornik::posd
