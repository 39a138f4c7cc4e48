// libFuzzer target for the printer's status replies: whatever bytes a printer
// (or something pretending to be one) answers go through the status decoder of
// the printer service object, in pieces as they may arrive.
#include "infra/DriverLog.h"
#include "printer/Printer.h"

#include <cstdint>
#include <string>

using namespace vornik::so;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ZoriraRIdirOzereza* printer = [] {
        g_fileLog.SetVerbosity(0);
        auto* p = new ZoriraRIdirOzereza(nullptr);
        p->m_eventQueue.SetAllowableEvents(31);  // queued, never delivered
        return p;
    }();
    printer->m_eventQueue.ClearEvents();
    // The first byte says where the input is cut into replies (0: one reply).
    const std::size_t piece = size > 0 && data[0] != 0 ? data[0] : size;
    for (std::size_t at = 1; at < size; at += piece)
        printer->ProcessCommData(std::string(reinterpret_cast<const char*>(data + at), std::min(piece, size - at)));
    return 0;
}
