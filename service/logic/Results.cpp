/*
 * Translates OPOS result codes for answers. resultName gives the constant's name, or RESULT_<n>
 * for a code it does not know. httpStatusForResult maps a few codes to 200, 409, 422 or 404 and
 * every other code to 502. transportReason asks the connection library for words on an extended
 * code.
 */
#include "Results.h"

#include <conlink/Conlink.h>
#include <vornik/OposConstants.h>

namespace vornik::posd {

std::string resultName(int code) {
    using namespace vornik::opos;
    switch (code) {
    case OPOS_SUCCESS: return "OPOS_SUCCESS";
    case OPOS_E_CLOSED: return "OPOS_E_CLOSED";
    case OPOS_E_CLAIMED: return "OPOS_E_CLAIMED";
    case OPOS_E_NOTCLAIMED: return "OPOS_E_NOTCLAIMED";
    case OPOS_E_NOSERVICE: return "OPOS_E_NOSERVICE";
    case OPOS_E_DISABLED: return "OPOS_E_DISABLED";
    case OPOS_E_ILLEGAL: return "OPOS_E_ILLEGAL";
    case OPOS_E_NOHARDWARE: return "OPOS_E_NOHARDWARE";
    case OPOS_E_OFFLINE: return "OPOS_E_OFFLINE";
    case OPOS_E_NOEXIST: return "OPOS_E_NOEXIST";
    case OPOS_E_EXISTS: return "OPOS_E_EXISTS";
    case OPOS_E_FAILURE: return "OPOS_E_FAILURE";
    case OPOS_E_TIMEOUT: return "OPOS_E_TIMEOUT";
    case OPOS_E_BUSY: return "OPOS_E_BUSY";
    case OPOS_E_EXTENDED: return "OPOS_E_EXTENDED";
    case OPOS_ORS_CONFIG: return "OPOS_ORS_CONFIG";
    default: return "RESULT_" + std::to_string(code);
    }
}

int httpStatusForResult(int code) {
    using namespace vornik::opos;
    switch (code) {
    case OPOS_SUCCESS: return 200;
    case OPOS_E_CLAIMED: return 409;
    case OPOS_E_ILLEGAL: return 422;
    case OPOS_E_NOSERVICE:
    case OPOS_E_NOEXIST:
    case OPOS_ORS_CONFIG: return 404;
    default: return 502;
    }
}

std::string transportReason(int resultCodeExtended) {
    // Codes outside 0x101 to 0x604 get "" without a lookup; inside that range, a null from
    // KV_ResultName also gives "".
    if (resultCodeExtended < 0x101 || resultCodeExtended > 0x604) return {};
    const char* words = KV_ResultName(resultCodeExtended);
    return words ? words : "";
}

}  // namespace vornik::posd
