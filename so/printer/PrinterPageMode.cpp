// The printer service object: page mode.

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

// Converts a length in the current map mode to printer dots by going through millimetres at 8 dots
// each. Dot mode returns the value untouched. For example, 1000 in English mode is 1000 × 0.001 ×
// 25.4 × 8 = 203.2, and 100 in the metric default is 100 × 0.01 × 8 = 8.
int ZoriraRIdirOzereza::dots(int v) const {
    double d;
    switch (m_mapMode) {
    case PTR_MM_DOTS: return v;
    case PTR_MM_TWIPS: d = v * static_cast<double>(0.0006944444612599909f) * 25.4 * 8; break;
    case PTR_MM_ENGLISH: d = v * 0.001 * 25.4 * 8; break;
    // Any map mode not matched above, including an unknown value stored through SetPropertyNumber,
    // is read as metric.
    default: d = v * 0.01 * 8; break;
    }
    // Truncation drops the fraction toward zero (203.2 becomes 203, −3.7 becomes −3). The clamp
    // that follows keeps a huge input from overflowing the int cast.
    d = std::trunc(d);
    return d > 2147483647.0 ? 2147483647 : d < -2147483648.0 ? -2147483647 - 1 : static_cast<int>(d);
}

namespace {

// The four numbers of a print area "x,y,width,height", each read like atoi.
// A text with fewer numbers takes the missing ones from the default area
// (0, 0, 512, 1572); text after the fourth number is ignored.
void parsePrintArea(const std::string& text, int area[4]) {
    static const int defaults[4] = {0, 0, 512, 1572};
    for (int i = 0; i < 4; ++i) area[i] = defaults[i];
    std::size_t start = 0;
    // An empty text sets only the first number, to 0 (atoi of nothing). A trailing comma leaves
    // start equal to the size, so one more empty field is still read as 0.
    for (int i = 0; i < 4 && start <= text.size(); ++i) {
        const std::size_t comma = text.find(',', start);
        const std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        area[i] = std::atoi(field.c_str());
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

}  // namespace

// Puts everything buffered in m_cmd inside a page-mode frame. The frame's header commands come
// first, then the old buffer, and the result replaces m_cmd. Callers invoke it only while in page
// mode with a non-empty buffer.
void ZoriraRIdirOzereza::wrapInPageFrame() {
    int area[4];
    parsePrintArea(m_pageModePrintArea, area);
    EscCmd frame;
    frame.SelectPageMode();
    // Only the width and height go through dots(); the origin is passed as given.
    frame.SetPageArea(area[0], area[1], dots(area[2]), dots(area[3]));
    // Each page-mode direction maps to a rotation; left-to-right and any other value pass 1.
    const int direction = m_pageModePrintDirection == PTR_PD_TOP_TO_BOTTOM   ? PTR_RP_RIGHT90
                          : m_pageModePrintDirection == PTR_PD_BOTTOM_TO_TOP ? PTR_RP_LEFT90
                          : m_pageModePrintDirection == PTR_PD_RIGHT_TO_LEFT ? PTR_RP_ROTATE180
                                                          : 0x0001;
    frame.SetPageDirection(direction);
    const CharacterSetChoice characters = characterSetChoice(m_characterSet);
    m_cmd.SelectDoubleByteCode(characters.doubleByte);
    m_cmd.SelectCodeTable(characters.table);
    const int h = dots(m_pageModeHorizontalPosition), v = dots(m_pageModeVerticalPosition);
    // Positions are sent as a low byte and a high byte, so 300 dots becomes 44 and 1.
    frame.SetAbsolutePosition(h % 256, h / 256);
    frame.SetPageVerticalPosition(v % 256, v / 256);
    // The header is built first, the buffered content is appended after it, and only then is m_cmd
    // emptied and refilled, so nothing buffered is lost.
    frame.Append(m_cmd);
    m_cmd.Clear();
    m_cmd.Append(frame);
}

// Entering page mode only sets the held flag, so later output stays buffered. The page is framed
// and sent only when page mode is left by print-and-save or normal.
void ZoriraRIdirOzereza::PageModePrint(int control) {
    log(4, ">>> PageModePrint");
    // Preset so that every early return reports an error; it becomes 0 only at the end.
    m_resultCode = OPOS_E_ILLEGAL;
    if (const int rc = readiness()) {
        m_resultCode = rc;
        return;
    }
    const int last = m_pageModeState;
    int sent = 0;  // the transport's result of what was sent
    // Repeating the current control does nothing, except print-and-save, which prints again on
    // each call.
    if (control != last || control == PTR_PM_PRINT_SAVE) {
        switch (control) {
        case PTR_PM_PAGE_MODE: m_outputMode |= kHeldPageMode; break;
        case PTR_PM_PRINT_SAVE:
            if (last == PTR_PM_PAGE_MODE) {
                if (m_cmd.Length() > 0) wrapInPageFrame();
                m_cmd.PrintPage();
            } else {
                log(4, ">>> PageModePrint PTR_PM_PRINT_SAVE");
            }
            // keepBuffer true leaves the page buffered, so a later print-and-save can send it
            // again.
            sent = sendOutput(/*keepBuffer=*/true);
            break;
        case PTR_PM_NORMAL:
            m_outputMode &= ~kHeldPageMode;
            if (last == PTR_PM_PAGE_MODE && m_cmd.Length() > 0) wrapInPageFrame();
            m_cmd.PrintPage();
            sent = sendOutput();
            break;
        // Any other control sends the standard-mode command straight over the connection,
        // bypassing m_cmd. It then discards what was buffered and posts the output-complete
        // message even when sending failed.
        default: {
            m_outputMode &= ~kHeldPageMode;
            EscCmd standard;
            standard.SelectStandardMode();
            dumpCmd(standard.Data(), static_cast<std::size_t>(standard.Length()));
            sent = connection().send(standard.Data(), standard.Length());
            if (sent != 0) log(1, transportFailure("SendCmd", sent));
            m_cmd.Clear();
            window().SendMessage(kOutputCompleteMessage, 0, 0);
            break;
        }
        }
    }
    // The new control is recorded even when sending failed, so a repeat of the same control is
    // skipped by the check above unless it is print-and-save.
    m_pageModeState = control;
    if (sent != 0) {
        outputFailed(sent);
        return;
    }
    m_resultCode = 0;
    log(4, "<<< PageModePrint");
}

int ZoriraRIdirOzereza::ClearPrintArea() {
    m_resultCode = OPOS_E_ILLEGAL;
    if (const int rc = readiness()) return rc;
    if (m_pageModeStation != PTR_S_RECEIPT) refuse(OPOS_E_ILLEGAL, "PageMode Station Error");
    // The standard-mode command is sent only while page mode is held; otherwise the call just
    // reports success.
    if (m_outputMode & kHeldPageMode) {
        m_cmd.SelectStandardMode();
        if (const int rc = sendOutput(); rc != 0) return outputFailed(rc);
    }
    m_resultCodeExtended = kExtendedSuccess;
    return 0;
}

int ZoriraRIdirOzereza::DrawRuledLine(int station) {
    m_resultCode = OPOS_E_ILLEGAL;
    if (const int rc = readiness()) return rc;
    requireStation(station, "DrawRuledLine:Invalid Station");
    // Every call that passes the readiness and station checks answers OPOS_E_NOSERVICE.
    return OPOS_E_NOSERVICE;
}

}  // namespace vornik::so
