// The printer service object: its properties.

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

const char* propertyName(int pidx) {
    switch (pidx) {
    case 1: return "\t Claimed";
    case 2: return "\t DataEventEnabled";
    case 3: return "\t DeviceEnabled";
    case 4: return "\t FreezeEvents";
    case 6: return "\t ResultCode";
    case 7: return "\t ResultCodeExtended";
    case 8: return "\t ServiceObjectVersion";
    case 9: return "\t State";
    case 10: return "\t AutoDisable";
    case 11: return "\t BinaryConversion";
    case 12: return "\t DataCount";
    case 13: return "\t PowerNotify";
    case 14: return "\t PowerState";
    case 501: return "\t CapPowerReporting";
    case 502: return "\t CapStatisticsReporting";
    case 503: return "\t CapUpdateStatistics";
    case 8001: return "\t AsyncMode";
    case 8005: return "\t FlagWhenIdle";
    case 1000001: return "\t CheckHealthText";
    case 1000002: return "\t DeviceDescription";
    case 1000003:
    case 1000004: return "\t DeviceName";
    default: return "\t Unknown";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Properties

int ZoriraRIdirOzereza::recLineWidthInMapMode() const {
    const double w = m_recLineWidthDots;
    double v;
    switch (m_mapMode) {
    case 1: v = w; break;
    case 2: v = w * 0.125 / 25.4 * 1440; break;
    case 3: v = w * 0.125 / 25.4 * 1000; break;
    default: v = w * 0.125 * 100; break;
    }
    return static_cast<int>(v);
}

int ZoriraRIdirOzereza::GetPropertyNumber(int pidx) {
    const int level = pidx == 12 ? 6 : 4;
    log(level, std::string(">>> GetPropertyNumber") + propertyName(pidx));
    log(pidx == 12 ? 6 : 5, "    | PropIndex: " + NumToString(pidx));
    const int previousResult = m_resultCode, previousExtended = m_resultCodeExtended;
    m_resultCode = m_resultCodeExtended = 0;
    const bool claimed = hasFlag(FLAG_CLAIMED);
    auto refused = [&](const std::string& warning, int code, const char* tag = kTag) {
        if (2 <= g_fileLog.verbosity()) g_fileLog.Log(2, tag, warning);
        m_resultCode = code;
        return 0;
    };
    const char* notClaimed = "Cannot check the device enabled property before it has been claimed.";
    int value = 0;
    switch (pidx) {
    case 1: value = claimed; break;
    case 2: value = hasFlag(FLAG_DATA_EVENT_ENABLED); break;
    case 3: value = claimed ? hasFlag(FLAG_DEVICE_ENABLED) : refused(std::string("Warning: ") + notClaimed, OPOS_E_ILLEGAL); break;
    case 4: value = hasFlag(FLAG_FREEZE_EVENTS); break;
    case 5: value = m_outputId; log(2, "Get Output ID" + NumToString(m_outputId)); break;
    case 6: value = previousResult; break;
    case 7: value = previousExtended; break;
    case 8: value = 1014001; break;
    case 9: value = m_state; break;
    case 10: value = hasFlag(FLAG_AUTO_DISABLE); break;
    case 11: value = binaryConversion(); break;
    case 12: value = m_eventQueue.EventCount(EVENT_DATA); break;
    case 13: value = 0; break;
    case 14: value = 2000; break;
    case 501: value = 0; break;
    case 502: value = 1; break;
    case 503: value = 0; break;
    case 8001: value = hasFlag(FLAG_ASYNC_MODE); break;
    case 8002: value = m_characterSet; break;
    case 8003: value = claimed ? m_coverOpen : refused(std::string("Warning RecLineChars: ") + notClaimed, OPOS_E_NOTCLAIMED); break;
    case 8005: value = m_flagWhenIdle; break;
    case 8013: value = m_mapMode; break;
    case 8014: value = claimed ? m_recEmpty : refused(std::string("Warning RecLineChars: ") + notClaimed, OPOS_E_NOTCLAIMED); break;
    case 8016: value = claimed ? m_recLineChars : refused(std::string("Warning RecLineChars: ") + notClaimed, OPOS_E_NOTCLAIMED); break;
    case 8017: value = claimed ? m_recLineHeight : refused(std::string("Warning RecLineHeight: ") + notClaimed, OPOS_E_NOTCLAIMED); break;
    case 8018: value = claimed ? m_recLineSpacing : refused(std::string("Warning RecLineSpacing: ") + notClaimed, OPOS_E_NOTCLAIMED); break;
    case 8019: value = claimed ? m_recLinesToPaperCut : refused(std::string("Warning RecLinesToPaperCut: ") + notClaimed, OPOS_E_NOTCLAIMED); break;
    case 8020: value = recLineWidthInMapMode(); break;
    case 8021: value = claimed ? m_recNearEnd : refused(std::string("Warning RecNearEnd: ") + notClaimed, OPOS_E_NOTCLAIMED); break;
    case 8022: value = claimed ? m_recSidewaysMaxChars : refused(std::string("Warning RecSidewaysMaxChars: ") + notClaimed, OPOS_E_NOTCLAIMED); break;
    case 8023:
        value = claimed ? m_recSidewaysMaxLines
                        : refused(std::string("Warning: ") + notClaimed, OPOS_E_NOTCLAIMED,
                                  "ZoriraRIdirOzereza RecSidewaysMaxLines");
        break;
    case 8035: value = m_errorLevel; break;
    case 8036: value = m_rotateSpecial; break;
    case 8038: value = 0x10000000; break;
    case 8044:
        value = claimed ? 0
                        : refused(std::string("Warning: ") + notClaimed, OPOS_E_ILLEGAL,
                                  "ZoriraRIdirOzereza SlpCurrentCartridge");
        break;
    case 8045: value = m_mapCharacterSet; break;
    case 8047: value = m_pageModeHorizontalPosition; break;
    case 8048: value = m_pageModePrintDirection; break;
    case 8049: value = m_pageModeStation; break;
    case 8050: value = m_pageModeVerticalPosition; break;
    case 8504: case 8516: case 8517: case 8518: case 8519: case 8520: case 8521: case 8522: case 8524: case 8525:
    case 8526: case 8527: case 8528: case 8529: case 8531: case 8549: case 8553: case 8558: case 8560:
        value = 1;
        break;
    case 8548: value = 11; break;
    default:
        log(2, "Warning: Invalid property number specified.");
        m_resultCode = OPOS_E_ILLEGAL;
        value = 0;
        break;
    }
    log(pidx == 12 ? 6 : 5, "    | PropIndex: " + NumToString(pidx));
    log(5, "    | Number: " + NumToString(value));
    log(level, std::string("<<< GetPropertyNumber") + propertyName(pidx));
    return value;
}

void ZoriraRIdirOzereza::SetPropertyNumber(int pidx, int value) {
    log(4, std::string(">>> SetPropertyNumber") + propertyName(pidx));
    log(5, "    | PropIndex: " + NumToString(pidx));
    log(5, "    | Number: " + NumToString(value));
    m_resultCode = m_resultCodeExtended = 0;
    switch (pidx) {
    case 2: DataEventEnable(value != 0); break;
    case 3:
        if (!hasFlag(FLAG_CLAIMED)) {
            log(2, "Warning: The device must be claimed before it can be enabled.");
            m_resultCode = OPOS_E_NOTCLAIMED;
        } else {
            DeviceEnable(value != 0);
        }
        break;
    case 4: setFreezeEventsProperty(value != 0); break;
    case 10: setAutoDisableProperty(value != 0); break;
    case 11: setBinaryConversion(value); break;
    case 13:
        if (value == 0 || value == 1) m_powerNotify = value;
        else m_resultCode = OPOS_E_ILLEGAL;
        break;
    case 8001: setFlag(FLAG_ASYNC_MODE, value != 0); break;
    case 8002: m_characterSet = value; break;
    case 8005: m_flagWhenIdle = value; break;
    case 8013: m_mapMode = value; break;
    case 8036: m_rotateSpecial = value; break;
    case 8047: m_pageModeHorizontalPosition = value; break;
    case 8048: m_pageModePrintDirection = value; break;
    case 8049:
        if (value == 2 || value == 4) {
            m_pageModeStation = value;
            if (m_pageModePrintDirection == 0) m_pageModePrintDirection = 1;
        } else {
            m_pageModeStation = 0;
        }
        break;
    case 8050: m_pageModeVerticalPosition = value; break;
    default:
        log(2, "Warning: An invalid property number was specified.");
        m_resultCode = OPOS_E_ILLEGAL;
        break;
    }
    log(4, std::string("<<< SetPropertyNumber") + propertyName(pidx));
}

std::u16string ZoriraRIdirOzereza::GetPropertyString(int pidx) {
    log(5, "    | PropIndex: " + NumToString(pidx));
    m_resultCode = m_resultCodeExtended = 0;
    std::string text;
    switch (pidx) {
    case 1000001: text = m_checkHealthText; break;
    case 1000002: text = m_deviceDescription; break;
    case 1000003: text = m_deviceName; break;
    case 1000004: text = "KV OPOS Service Object"; break;
    case 1008001: text = "255,437,850,852,860,863,865,866,936,998,999,1252"; break;
    case 1008002:
    case 1008004: text = "71,70,69,68,67,66,65,64,63,62,61,60,59,58,57,56,55"; break;
    case 1008003: text = "42,56"; break;
    case 1008005: text = m_errorString; break;
    case 1008007:
    case 1008009: text = "0,R90,L90,180"; break;
    case 1008008:
    case 1008010: text.clear(); break;
    case 1008011: text = m_pageModeArea; break;
    case 1008012: text = m_pageModePrintArea; break;
    default:
        log(2, "Warning: An invalid property number was specified.");
        text = "[Error]";
        m_resultCode = OPOS_E_ILLEGAL;
        break;
    }
    const std::string encoded = EncodeBinaryConversion(text, binaryConversion());
    log(5, "    | String: " + encoded);
    return wide(encoded);
}

void ZoriraRIdirOzereza::SetPropertyString(int pidx, const std::u16string& value) {
    log(5, "    | PropIndex: " + NumToString(pidx));
    log(5, "    | String: " + ansi(value));
    m_resultCode = m_resultCodeExtended = 0;
    if (pidx == 1008011) m_pageModeArea = ansi(value);
    else if (pidx == 1008012) m_pageModePrintArea = ansi(value);
    else {
        log(2, "Warning: An invalid property number was specified.");
        m_resultCode = OPOS_E_ILLEGAL;
    }
    log(4, "<<<  SetPropertyString");
}

}  // namespace vornik::so
