// The printer service object: the status query and the decoding of its reply.

#include "Printer.h"
#include "PrinterInternal.h"

#include "device/DeviceConfig.h"
#include "infra/BinaryConversion.h"
#include "infra/DriverLog.h"
#include "infra/Errors.h"
#include "infra/Text.h"
#include "pipeline/StoredImages.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/Image.h"

#include <conlink/Conlink.h>
#include <conlink/ConlinkPresence.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vornik::so {

using namespace platform;
using namespace printer_detail;

int ZoriraRIdirOzereza::QueryPrinterStatus() {
    EscCmd cmd;
    cmd.QueryOfflineCause();
    unsigned char reply[64] = {};
    int length = sizeof reply;
    const int rc = connection().query(cmd.Data(), cmd.Length(), reply, &length);
    if (rc != 0) log(4, transportFailure("QueryCmd", rc));
    std::string bytes;
    for (std::size_t i = 0; i < sizeof reply - 1 && reply[i] != 0; ++i) bytes += static_cast<char>(reply[i]);
    if (rc != 0) bytes.clear();
    ProcessCommData(bytes);
    return rc;
}

int ZoriraRIdirOzereza::statusQueryFailed(int transportResult) {
    const bool unreachable = transportResult == CONLINK_NO_CONNECTION || (transportResult & 0xFF) == 0x01;
    m_resultCode = unreachable                       ? OPOS_E_NOHARDWARE
                   : devio::lastFailureTimedOut() ? OPOS_E_TIMEOUT
                                                  : OPOS_E_FAILURE;
    m_resultCodeExtended = transportResult;
    return m_resultCode;
}

int ZoriraRIdirOzereza::externalCheck() {
    // Asks the printer and reports what it found, rather than "Complete"
    // without a question. A print queue passes no answer back, so there is
    // nothing to report.
    if (m_ioType == IO_QUEUE) {
        m_checkHealthText = "External HCheck: A print queue reports no printer status";
        return OPOS_E_ILLEGAL;
    }
    if (const int rc = QueryPrinterStatus(); rc != 0) {
        m_checkHealthText = "External HCheck: No answer from the printer";
        return statusQueryFailed(rc);
    }
    if (reportedOffline()) {
        m_checkHealthText = "External HCheck: Printer off line";
        return OPOS_E_OFFLINE;
    }
    if (m_printerStatusBytes[1] & 0x04) {
        m_checkHealthText = "External HCheck: Cover open";
        m_resultCodeExtended = OPOS_EPTR_COVER_OPEN;
        return OPOS_E_EXTENDED;
    }
    if (m_printerStatusBytes[3] & 0x60) {
        m_checkHealthText = "External HCheck: Paper empty";
        m_resultCodeExtended = OPOS_EPTR_REC_EMPTY;
        return OPOS_E_EXTENDED;
    }
    m_checkHealthText = "External HCheck: Complete";
    return 0;
}

int ZoriraRIdirOzereza::refuseIfOffline(bool fresh) {
    if (fresh || reportedOffline()) {
        if (const int rc = QueryPrinterStatus(); rc != 0) {
            log(5, "<<< QueryPrinterStatus Fail");
            return statusQueryFailed(rc);
        }
    }
    if (!reportedOffline()) return 0;
    log(1, "Error: the printer reports itself off line; nothing was sent.");
    m_resultCode = OPOS_E_OFFLINE;
    return m_resultCode;
}

void ZoriraRIdirOzereza::ProcessCommData(const std::string& reply) {
    if (reply.size() < 4) return;
    int b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<signed char>(reply[i]);
    const int* p = m_printerStatusBytes;
    try {
        if (p[1] != b[1]) {
            if (((p[1] & 0x04) || p[1] == 0) && !(b[1] & 0x04)) {
                m_coverOpen = 0;
                m_eventQueue.PushEvent(OposEvent{EVENT_STATUS_UPDATE, PTR_SUE_COVER_OK});
            }
            if (!(p[1] & 0x04) && (b[1] & 0x04)) {
                m_coverOpen = 1;
                m_eventQueue.PushEvent(OposEvent{EVENT_STATUS_UPDATE, PTR_SUE_COVER_OPEN});
            }
        }
        if (p[3] != b[3]) {
            if (!(p[3] & 0x60) && (b[3] & 0x60)) {
                m_recNearEnd = 0;
                m_recEmpty = 1;
                m_eventQueue.PushEvent(OposEvent{EVENT_STATUS_UPDATE, PTR_SUE_REC_EMPTY});
            }
            if (((p[3] & 0x60) || p[3] == 0) && !(b[3] & 0x60)) {
                m_recNearEnd = 0;
                m_recEmpty = 0;
                m_eventQueue.PushEvent(OposEvent{EVENT_STATUS_UPDATE, PTR_SUE_REC_PAPEROK});
                if (4 <= g_fileLog.verbosity())
                    g_fileLog.Log(4, "ZoriraRIdirOzereza ProcessCommData", "<<< m_IsKVPrinter = TRUE");
            }
        }
    } catch (const OposEventError& e) {
        log(1, std::string("ProcessCommData: E") + e.what());
    } catch (const OposQueueError& e) {
        log(1, std::string("ProcessCommData: qErr") + e.what());
    }
    for (int i = 0; i < 4; ++i) m_printerStatusBytes[i] = b[i];
    commArbiter().setLastStatus(reply);
    log(5, "    | ProcessCommData: " + NumToString(b[0]) + " " + NumToString(b[1]) + " " + NumToString(b[2]) + " " +
               NumToString(b[3]));
}

}  // namespace vornik::so
