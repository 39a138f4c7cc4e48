// OPOS result codes as the service reports them: the name of a code and the
// HTTP status of an answer that carries it.
#pragma once

#include <string>

namespace vornik::posd {

// "OPOS_E_OFFLINE" for 108; "RESULT_<n>" for a code this package does not know.
std::string resultName(int code);

// The HTTP status of a device's answer: 200 for success, 409 claimed by
// another application, 422 a value the device refused, 404 no such device or
// service, 502 the printer or its line failed (off line, no hardware,
// failure, time-out, busy, extended).
int httpStatusForResult(int code);

// The transport's words for an extended result code that names a transport
// failure (0x101-0x604), else "".
std::string transportReason(int resultCodeExtended);

}  // namespace vornik::posd
