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

namespace {

// A question asked by a timer (the idle status) is over within this long,
// the wait for a device busy with a job included, so that it never holds the
// device for long and a job on a silent printer keeps its own bound.
constexpr int kTimerQuestionMs = 1000;
// The error-cause byte of a four-byte reply built from one-byte answers:
// the fixed bits alone, no error.
constexpr char kNoErrorCause = 0x12;

}  // namespace

int ZoriraRIdirOzereza::askStatus(devio::Conversation& conversation, std::string& reply) {
    // One real-time status question; the reply is taken up to its first 0
    // byte, as every status byte has fixed bits set.
    auto ask = [&](EscCmd& question, std::string& out) {
        unsigned char buffer[64] = {};
        int length = sizeof buffer;
        out.clear();
        const int rc = conversation.ask(question.Data(), question.Length(), buffer, &length);
        if (rc != 0) return rc;
        for (int i = 0; i < length && i < static_cast<int>(sizeof buffer) - 1 && buffer[i] != 0; ++i)
            out += static_cast<char>(buffer[i]);
        return 0;
    };
    EscCmd offlineCause;
    offlineCause.QueryOfflineCause();
    if (const int rc = ask(offlineCause, reply); rc != 0) return rc;
    if (reply.size() != 1) return 0;  // four bytes (or what a four-byte printer sent)
    // A printer that answers DLE EOT 2 with its one byte: its state (DLE EOT
    // 1) and its paper roll sensor (DLE EOT 4) are asked apart and the four
    // bytes put together in the order a four-byte printer sends them.
    EscCmd state, paper;
    state.QueryPrinterState();
    static const unsigned char kPaperSensor[] = {0x10, 0x04, 0x04};  // DLE EOT 4: the paper roll sensor
    paper.Append(kPaperSensor, sizeof kPaperSensor);
    std::string stateByte, paperByte;
    const std::string cause = reply;
    reply.clear();
    if (const int rc = ask(state, stateByte); rc != 0) return rc;
    if (const int rc = ask(paper, paperByte); rc != 0) return rc;
    if (stateByte.size() != 1 || paperByte.size() != 1) return 0;  // answers that do not fit: nothing decoded
    reply = stateByte + cause + kNoErrorCause + paperByte;
    return 0;
}

int ZoriraRIdirOzereza::QueryPrinterStatus(int boundMs) {
    std::string reply;
    const int rc = connection().converse([&](devio::Conversation& c) { return askStatus(c, reply); }, boundMs);
    if (rc != 0) {
        if (boundMs == 0) log(4, transportFailure("QueryCmd", rc));  // a timer's failures are logged by the timer
        reply.clear();
    }
    ProcessCommData(reply);
    if (boundMs == 0) m_lastJobQuestionEnded = std::chrono::steady_clock::now();
    m_replyDecoded = reply.size() >= 4;
    return rc;
}

int ZoriraRIdirOzereza::statusPollIntervalMs() const {
    // A network printer is reached afresh for each question: at most one
    // connection every 1.5 s, so that a change still arrives within 3 s
    // (1.5 s to the next question, at most 1 s for its answer).
    return m_ioType == IO_ETHERNET ? 1500 : 1000;
}

void ZoriraRIdirOzereza::pollIdleStatus() {
    if (!hasFlag(FLAG_CLAIMED) || !hasFlag(FLAG_DEVICE_ENABLED) || m_ioType == IO_QUEUE) return;
    // A print asked a moment ago: its answer is as fresh as this one would be.
    if (std::chrono::steady_clock::now() - m_lastJobQuestionEnded < std::chrono::milliseconds(statusPollIntervalMs() / 2))
        return;
    noteTimerQuestion(kTag, QueryPrinterStatus(kTimerQuestionMs), "idle status",
                      "The printer answers its status question again.");
}

int ZoriraRIdirOzereza::statusQueryFailed(int transportResult) {
    const bool unreachable = transportResult == CONLINK_NO_CONNECTION || (transportResult & 0xFF) == 0x01;
    m_resultCode = unreachable                       ? OPOS_E_NOHARDWARE
                   : devio::lastFailureTimedOut() ? OPOS_E_TIMEOUT
                                                  : OPOS_E_FAILURE;
    m_resultCodeExtended = transportResult;
    noteFailureReason(transportResult);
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
    if (!m_replyDecoded) {
        m_checkHealthText = "External HCheck: The printer's answer holds no status";
        m_resultCodeExtended = 0;
        return OPOS_E_FAILURE;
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
