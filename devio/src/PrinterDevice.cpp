// Print queue: a CUPS destination. Each write is one raw job named "Raw String".
#include <conlink/Conlink.h>

#include "SystemReason.h"

#include <cups/cups.h>

namespace {
cups_dest_t* asDest(void* p) { return static_cast<cups_dest_t*>(p); }

// Deep-copies a destination so each PrinterDevice frees only its own; anything but exactly one
// copied destination gives nullptr, leaving the copy closed until its next open.
cups_dest_t* copyDest(void* p) {
    if (!p) return nullptr;
    cups_dest_t* copy = nullptr;
    int n = cupsCopyDest(asDest(p), 0, &copy);
    return n == 1 ? copy : nullptr;
}
}  // namespace

PrinterDevice::PrinterDevice(const char* name) : Device(name), m_queue(nullptr) {}
PrinterDevice::PrinterDevice(const PrinterDevice& other) : Device(other), m_queue(copyDest(other.m_queue)) {}
PrinterDevice& PrinterDevice::operator=(const PrinterDevice& other) {
    if (this == &other) return *this;
    // The old destination is freed before the copy replaces it; the self-check above keeps close
    // from freeing the source.
    close();
    Device::operator=(other);
    m_queue = copyDest(other.m_queue);
    return *this;
}
PrinterDevice::~PrinterDevice() { close(); }

bool PrinterDevice::isOpen() const { return m_queue != nullptr; }

namespace {

// CUPS keeps its own reason for the last failed request.
void noteCupsReason() {
    const char* text = cupsLastErrorString();
    // Prefers the text CUPS kept for the last request and falls back to the name of its status
    // code when that text is null or empty.
    vornik::devio::noteSystemReason(std::string("CUPS: ") + (text && *text ? text : ippErrorString(cupsLastError())));
}

}  // namespace

void PrinterDevice::close() {
    if (m_queue) cupsFreeDests(1, asDest(m_queue));
    m_queue = nullptr;
}

int PrinterDevice::open() {
    if (isOpen()) return CONLINK_OK;
    if (!m_name || !*m_name) {
        vornik::devio::noteSystemReason("no print queue name");
        return CONLINK_DRV_OPEN;
    }
    // A failed lookup leaves m_queue null, so the next write looks the queue up again.
    m_queue = cupsGetNamedDest(CUPS_HTTP_DEFAULT, m_name, nullptr);
    if (!m_queue) noteCupsReason();
    return m_queue ? CONLINK_OK : CONLINK_DRV_OPEN;
}

int PrinterDevice::write(const unsigned char* data, std::uint32_t length) {
    if (!data || length == 0 || !m_name || !*m_name) return CONLINK_OK;
    if (int rc = open(); rc != CONLINK_OK) return rc;
    // The job goes to the name held in the looked-up destination.
    const char* queue = asDest(m_queue)->name;
    int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue, "Raw String", 0, nullptr);
    if (job <= 0) {
        noteCupsReason();
        return CONLINK_DRV_START_DOC;
    }
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue, job, "Raw String", CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        noteCupsReason();
        // The job exists but has no document, so it is cancelled before the error is returned.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue, job, 0);
        return CONLINK_DRV_START_PAGE;
    }
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(data), length) !=
        HTTP_STATUS_CONTINUE) {
        noteCupsReason();
        // Finishing the document ends the open request before the write error is returned; the
        // status of this finish is not checked.
        cupsFinishDocument(CUPS_HTTP_DEFAULT, queue);
        return CONLINK_DRV_WRITE;
    }
    // The document was started as the last one, so this ends the whole job; each step returns its
    // own code, telling the caller how far the job got.
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue) != IPP_STATUS_OK) {
        noteCupsReason();
        return CONLINK_DRV_END_DOC;
    }
    return CONLINK_OK;
}

// A queue gives no answer: this succeeds without touching the reply or its length.
int PrinterDevice::read(const unsigned char*, std::uint32_t, unsigned char*, std::uint32_t*) {
    return CONLINK_OK;
}
