// The print service's job parser on arbitrary request bodies: any input is a
// job or a 400 naming a field, never a crash, a hang or an exception.
#include "JobFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = vornik::posd::parseJob(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto* error = std::get_if<vornik::posd::ApiError>(&result)) {
        if (error->http != 400 || error->field.empty()) std::abort();
    } else if (std::get<vornik::posd::Job>(result).operations.empty()) {
        std::abort();  // a job holds at least one operation
    }
    return 0;
}
