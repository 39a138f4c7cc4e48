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

// Gives the label, with a leading tab, that the property calls append to their log lines.
// DeviceName and ServiceObjectDescription share one label, and any index not listed logs as
// Unknown.
const char* propertyName(int pidx) {
    switch (pidx) {
    case PIDX_Claimed: return "\t Claimed";
    case PIDX_DataEventEnabled: return "\t DataEventEnabled";
    case PIDX_DeviceEnabled: return "\t DeviceEnabled";
    case PIDX_FreezeEvents: return "\t FreezeEvents";
    case PIDX_ResultCode: return "\t ResultCode";
    case PIDX_ResultCodeExtended: return "\t ResultCodeExtended";
    case PIDX_ServiceObjectVersion: return "\t ServiceObjectVersion";
    case PIDX_State: return "\t State";
    case PIDX_AutoDisable: return "\t AutoDisable";
    case PIDX_BinaryConversion: return "\t BinaryConversion";
    case PIDX_DataCount: return "\t DataCount";
    case PIDX_PowerNotify: return "\t PowerNotify";
    case PIDX_PowerState: return "\t PowerState";
    case PIDX_CapPowerReporting: return "\t CapPowerReporting";
    case PIDX_CapStatisticsReporting: return "\t CapStatisticsReporting";
    case PIDX_CapUpdateStatistics: return "\t CapUpdateStatistics";
    case PIDXPtr_AsyncMode: return "\t AsyncMode";
    case PIDXPtr_FlagWhenIdle: return "\t FlagWhenIdle";
    case PIDX_CheckHealthText: return "\t CheckHealthText";
    case PIDX_DeviceDescription: return "\t DeviceDescription";
    case PIDX_DeviceName:
    case PIDX_ServiceObjectDescription: return "\t DeviceName";
    default: return "\t Unknown";
    }
}

// The printer's table (configuration tool numbering) for a Windows code page.
int tableForCodePage(unsigned codePage) {
    switch (codePage) {
    case 437: return 0;
    case 850: return 2;
    case 860: return 3;
    case 863: return 4;
    case 865: return 5;
    case 1251: return 6;
    case 866: return 7;
    case 862: return 15;
    case 1252: return 16;
    case 1253: return 17;
    case 852: return 18;
    case 858: return 19;
    case 864: return 22;
    case 28591: return 23;
    case 737: return 24;
    case 1257: return 25;
    case 855: return 28;
    case 857: return 29;
    case 1250: return 30;
    case 775: return 31;
    case 1254: return 32;
    case 1255: return 33;
    case 1256: return 34;
    case 1258: return 35;
    case 874: return 47;
    case 936: return 255;
    case 950: return 254;
    case 65001: return 253;
    // Any other code page gives −1, which characterSetChoice tests with < 0.
    default: return -1;
    }
}

constexpr unsigned kAsciiCodePage = 20127;

}  // namespace

namespace printer_detail {

// Chooses the table commands for a CharacterSet value. A listed code page is looked up, so 850
// gives table 2 in both table fields, with code page 850. ANSI takes the system code page: a
// system 1253 gives 17. Any value not handled is used as its own number, with its low byte as the
// second field, so 300 gives 44 and no code page.
CharacterSetChoice characterSetChoice(int characterSet) {
    unsigned codePage = 0;
    switch (characterSet) {
    case 437: case 850: case 852: case 860: case 863: case 865: case 866: case 936: case 1252:
        codePage = static_cast<unsigned>(characterSet);
        break;
    case PTR_CS_ASCII: return {0, 0, kAsciiCodePage};  // the lower half of every table
    case kUnicodeCharacterSet: return {0, kUnicodeStartTable, 0};
    case PTR_CS_ANSI:
        codePage = systemAnsiCodePage();
        // A system code page the printer has no table for prints in Latin I.
        if (tableForCodePage(codePage) < 0) codePage = 1252;
        break;
    default: return {characterSet, characterSet & 0xFF, 0};  // 255 among them: the LDN's meaning
    }
    // Every code page reaching here is in tableForCodePage, because the listed ones all are and
    // ANSI was redirected above, so the table is never −1.
    const int table = tableForCodePage(codePage);
    return {table, table, codePage};
}

// Decides what SetPropertyNumber may store as CharacterSet. A value refused here leaves the old
// one in place with OPOS_E_ILLEGAL.
bool characterSetAccepted(int characterSet) {
    switch (characterSet) {
    case 437: case 850: case 852: case 860: case 863: case 865: case 866: case 936: case 998: case 999: case 1252:
    case kUnicodeCharacterSet:
        return true;
    default:
        // The configuration tool's tables: 0 to 10, 15 to 51, 249 to 255.
        return (characterSet >= 0 && characterSet <= 10) || (characterSet >= 15 && characterSet <= 51) ||
               (characterSet >= 249 && characterSet <= 255);
    }
}

}  // namespace printer_detail

// ---------------------------------------------------------------------------
// Properties

int ZoriraRIdirOzereza::recLineWidthInMapMode() const {
    // Converts the receipt line width from dots into the map mode at 0.125 mm per dot, truncating
    // toward zero. For 512 dots, metric gives 512 × 0.125 × 100 = 6400, twips give 512 × 0.125 /
    // 25.4 × 1440 = 3628.3, which becomes 3628, and English gives 2519.7, which becomes 2519.
    // Unknown map modes are treated as metric, as in dots().
    const double w = m_recLineWidthDots;
    double v;
    switch (m_mapMode) {
    case PTR_MM_DOTS: v = w; break;
    case PTR_MM_TWIPS: v = w * 0.125 / 25.4 * 1440; break;
    case PTR_MM_ENGLISH: v = w * 0.125 / 25.4 * 1000; break;
    default: v = w * 0.125 * 100; break;
    }
    return static_cast<int>(v);
}

// The number properties: what each reads, and whether it needs a claim (and
// what a read without one logs and answers).
struct ZoriraRIdirOzereza::NumberProperty {
    struct Refusal {
        int resultCode;
        const char* warning;
        const char* tag;  // the class name the warning is logged under
    };
    int pidx;
    const Refusal* whenNotClaimed;  // null: readable whenever open
    // The lambdas in the table have no captures, so they convert to this pointer. previous carries
    // the result codes from before the read, because GetPropertyNumber clears them first.
    int (*read)(ZoriraRIdirOzereza& p, const PreviousResult& previous);
};

// Looks a property up in a table built once, on first call, by a linear scan where the first
// matching index wins. An index not in the table gives null, which GetPropertyNumber turns into
// OPOS_E_ILLEGAL.
const ZoriraRIdirOzereza::NumberProperty* ZoriraRIdirOzereza::findNumberProperty(int pidx) {
    using P = ZoriraRIdirOzereza;
    using R = PreviousResult;
    using Refusal = NumberProperty::Refusal;
    // DeviceEnabled and SlpCurrentCartridge refuse with OPOS_E_ILLEGAL, the others with
    // OPOS_E_NOTCLAIMED. Only the last two log under their own tag rather than kTag.
    static const Refusal kDeviceEnabled{OPOS_E_ILLEGAL, "Warning: Cannot check the device enabled property before it has been claimed.", kTag};
    static const Refusal kRecLineChars{OPOS_E_NOTCLAIMED, "Warning RecLineChars: Cannot check the device enabled property before it has been claimed.", kTag};
    static const Refusal kRecLineHeight{OPOS_E_NOTCLAIMED, "Warning RecLineHeight: Cannot check the device enabled property before it has been claimed.", kTag};
    static const Refusal kRecLineSpacing{OPOS_E_NOTCLAIMED, "Warning RecLineSpacing: Cannot check the device enabled property before it has been claimed.", kTag};
    static const Refusal kRecLinesToPaperCut{OPOS_E_NOTCLAIMED, "Warning RecLinesToPaperCut: Cannot check the device enabled property before it has been claimed.", kTag};
    static const Refusal kRecNearEnd{OPOS_E_NOTCLAIMED, "Warning RecNearEnd: Cannot check the device enabled property before it has been claimed.", kTag};
    static const Refusal kRecSidewaysMaxChars{OPOS_E_NOTCLAIMED, "Warning RecSidewaysMaxChars: Cannot check the device enabled property before it has been claimed.", kTag};
    static const Refusal kRecSidewaysMaxLines{OPOS_E_NOTCLAIMED, "Warning: Cannot check the device enabled property before it has been claimed.", "ZoriraRIdirOzereza RecSidewaysMaxLines"};
    static const Refusal kSlpCurrentCartridge{OPOS_E_ILLEGAL, "Warning: Cannot check the device enabled property before it has been claimed.", "ZoriraRIdirOzereza SlpCurrentCartridge"};
    // Without captures they convert to the function-pointer field, so many entries can share them.
    auto one = [](P&, const R&) { return 1; };
    auto zero = [](P&, const R&) { return 0; };
    // CoverOpen and RecEmpty reuse the RecLineChars refusal, so a read of either without a claim
    // logs the RecLineChars warning.
    static const NumberProperty kTable[] = {
        {PIDX_Claimed, nullptr, [](P& p, const R&) { return int(p.hasFlag(FLAG_CLAIMED)); }},
        {PIDX_DataEventEnabled, nullptr, [](P& p, const R&) { return int(p.hasFlag(FLAG_DATA_EVENT_ENABLED)); }},
        {PIDX_DeviceEnabled, &kDeviceEnabled, [](P& p, const R&) { return int(p.hasFlag(FLAG_DEVICE_ENABLED)); }},
        {PIDX_FreezeEvents, nullptr, [](P& p, const R&) { return int(p.hasFlag(FLAG_FREEZE_EVENTS)); }},
        {PIDX_OutputID, nullptr, [](P& p, const R&) { p.log(2, "Get Output ID" + NumToString(p.m_outputId)); return p.m_outputId; }},
        {PIDX_ResultCode, nullptr, [](P&, const R& r) { return r.resultCode; }},
        {PIDX_ResultCodeExtended, nullptr, [](P&, const R& r) { return r.extended; }},
        {PIDX_ServiceObjectVersion, nullptr, [](P&, const R&) { return 1014001; }},
        {PIDX_State, nullptr, [](P& p, const R&) { return p.m_state; }},
        {PIDX_AutoDisable, nullptr, [](P& p, const R&) { return int(p.hasFlag(FLAG_AUTO_DISABLE)); }},
        {PIDX_BinaryConversion, nullptr, [](P& p, const R&) { return p.binaryConversion(); }},
        {PIDX_DataCount, nullptr, [](P& p, const R&) { return p.m_eventQueue.EventCount(EVENT_DATA); }},
        {PIDX_PowerNotify, nullptr, zero},  // whatever was set
        {PIDX_PowerState, nullptr, [](P&, const R&) { return 2000; }},
        {PIDX_CapPowerReporting, nullptr, zero},
        {PIDX_CapStatisticsReporting, nullptr, one},
        {PIDX_CapUpdateStatistics, nullptr, zero},
        {PIDXPtr_AsyncMode, nullptr, [](P& p, const R&) { return int(p.hasFlag(FLAG_ASYNC_MODE)); }},
        {PIDXPtr_CharacterSet, nullptr, [](P& p, const R&) { return p.m_characterSet; }},
        {PIDXPtr_CoverOpen, &kRecLineChars, [](P& p, const R&) { return p.m_coverOpen; }},
        {PIDXPtr_FlagWhenIdle, nullptr, [](P& p, const R&) { return p.m_flagWhenIdle; }},
        {PIDXPtr_MapMode, nullptr, [](P& p, const R&) { return p.m_mapMode; }},
        {PIDXPtr_RecEmpty, &kRecLineChars, [](P& p, const R&) { return p.m_recEmpty; }},
        {PIDXPtr_RecLineChars, &kRecLineChars, [](P& p, const R&) { return p.m_recLineChars; }},
        {PIDXPtr_RecLineHeight, &kRecLineHeight, [](P& p, const R&) { return p.m_recLineHeight; }},
        {PIDXPtr_RecLineSpacing, &kRecLineSpacing, [](P& p, const R&) { return p.m_recLineSpacing; }},
        {PIDXPtr_RecLinesToPaperCut, &kRecLinesToPaperCut, [](P& p, const R&) { return p.m_recLinesToPaperCut; }},
        {PIDXPtr_RecLineWidth, nullptr, [](P& p, const R&) { return p.recLineWidthInMapMode(); }},
        {PIDXPtr_RecNearEnd, &kRecNearEnd, [](P& p, const R&) { return p.m_recNearEnd; }},
        {PIDXPtr_RecSidewaysMaxChars, &kRecSidewaysMaxChars, [](P& p, const R&) { return p.m_recSidewaysMaxChars; }},
        {PIDXPtr_RecSidewaysMaxLines, &kRecSidewaysMaxLines, [](P& p, const R&) { return p.m_recSidewaysMaxLines; }},
        {PIDXPtr_ErrorLevel, nullptr, [](P& p, const R&) { return p.m_errorLevel; }},
        {PIDXPtr_RotateSpecial, nullptr, [](P& p, const R&) { return p.m_rotateSpecial; }},
        {PIDXPtr_JrnCartridgeState, nullptr, [](P&, const R&) { return 0x10000000; }},
        {PIDXPtr_SlpCurrentCartridge, &kSlpCurrentCartridge, zero},
        {PIDXPtr_MapCharacterSet, nullptr, [](P& p, const R&) { return p.m_mapCharacterSet; }},
        {PIDXPtr_PageModeHorizontalPosition, nullptr, [](P& p, const R&) { return p.m_pageModeHorizontalPosition; }},
        {PIDXPtr_PageModePrintDirection, nullptr, [](P& p, const R&) { return p.m_pageModePrintDirection; }},
        {PIDXPtr_PageModeStation, nullptr, [](P& p, const R&) { return p.m_pageModeStation; }},
        {PIDXPtr_PageModeVerticalPosition, nullptr, [](P& p, const R&) { return p.m_pageModeVerticalPosition; }},
        // Capabilities, fixed.
        {PIDXPtr_CapCoverSensor, nullptr, one},
        {PIDXPtr_CapRecBarCode, nullptr, one},
        {PIDXPtr_CapRecBitmap, nullptr, one},
        {PIDXPtr_CapRecBold, nullptr, one},
        {PIDXPtr_CapRecDhigh, nullptr, one},
        {PIDXPtr_CapRecDwide, nullptr, one},
        {PIDXPtr_CapRecDwideDhigh, nullptr, one},
        {PIDXPtr_CapRecEmptySensor, nullptr, one},
        {PIDXPtr_CapRecLeft90, nullptr, one},
        {PIDXPtr_CapRecNearEndSensor, nullptr, one},
        {PIDXPtr_CapRecPapercut, nullptr, one},
        {PIDXPtr_CapRecPresent, nullptr, one},
        {PIDXPtr_CapRecRight90, nullptr, one},
        {PIDXPtr_CapRecRotate180, nullptr, one},
        {PIDXPtr_CapRecUnderline, nullptr, one},
        {PIDXPtr_CapCharacterSet, nullptr, [](P&, const R&) { return 11; }},
        {PIDXPtr_CapTransaction, nullptr, one},
        {PIDXPtr_CapRecColor, nullptr, one},
        {PIDXPtr_CapMapCharacterSet, nullptr, one},
        {PIDXPtr_CapRecPageMode, nullptr, one},
    };
    for (const auto& entry : kTable)
        if (entry.pidx == pidx) return &entry;
    return nullptr;  // among them all journal and slip properties
}

// Reads one number property. It saves the previous result codes, clears them, and lets the table
// decide. No entry gives 0 with OPOS_E_ILLEGAL, a refused read gives 0 with the refusal's code,
// and otherwise the entry's reader supplies the value.
int ZoriraRIdirOzereza::GetPropertyNumber(int pidx) {
    const bool dataCount = pidx == PIDX_DataCount;  // polled often: its lines only at the highest level
    const int level = dataCount ? 6 : 4;
    log(level, std::string(">>> GetPropertyNumber") + propertyName(pidx));
    log(dataCount ? 6 : 5, "    | PropIndex: " + NumToString(pidx));
    // Saved before the reset below, so reading ResultCode or ResultCodeExtended returns what the
    // last call left, not the zeros written here.
    const PreviousResult previous{m_resultCode, m_resultCodeExtended};
    // Reading ResultCode leaves ResultCodeExtended to be read next, as an
    // application does after a method that has no result of its own.
    m_resultCode = 0;
    if (pidx != PIDX_ResultCode) m_resultCodeExtended = 0;
    int value = 0;
    if (const NumberProperty* property = findNumberProperty(pidx); !property) {
        log(2, "Warning: Invalid property number specified.");
        m_resultCode = OPOS_E_ILLEGAL;
    } else if (property->whenNotClaimed && !hasFlag(FLAG_CLAIMED)) {
        const auto& refusal = *property->whenNotClaimed;
        // Logged through g_fileLog with the refusal's own tag rather than through log(), and only
        // at verbosity 2 or more.
        if (2 <= g_fileLog.verbosity()) g_fileLog.Log(2, refusal.tag, refusal.warning);
        m_resultCode = refusal.resultCode;
    } else {
        value = property->read(*this, previous);
    }
    log(dataCount ? 6 : 5, "    | PropIndex: " + NumToString(pidx));
    log(5, "    | Number: " + NumToString(value));
    log(level, std::string("<<< GetPropertyNumber") + propertyName(pidx));
    // On any failure the value stays 0, so callers must check the result code to tell a refusal
    // from a real 0.
    return value;
}

// Stores one number property. Unknown and read-only indices give OPOS_E_ILLEGAL and change
// nothing.
void ZoriraRIdirOzereza::SetPropertyNumber(int pidx, int value) {
    log(4, std::string(">>> SetPropertyNumber") + propertyName(pidx));
    log(5, "    | PropIndex: " + NumToString(pidx));
    log(5, "    | Number: " + NumToString(value));
    m_resultCode = m_resultCodeExtended = 0;
    switch (pidx) {
    case PIDX_DataEventEnabled: DataEventEnable(value != 0); break;
    case PIDX_DeviceEnabled:
        if (!hasFlag(FLAG_CLAIMED)) {
            log(2, "Warning: The device must be claimed before it can be enabled.");
            m_resultCode = OPOS_E_NOTCLAIMED;
        } else {
            DeviceEnable(value != 0);
        }
        break;
    case PIDX_FreezeEvents: setFreezeEventsProperty(value != 0); break;
    case PIDX_AutoDisable: setAutoDisableProperty(value != 0); break;
    case PIDX_BinaryConversion: setBinaryConversion(value); break;
    case PIDX_PowerNotify:
        // Any value other than 0 or 1 is refused and the old setting kept.
        if (value == 0 || value == 1) m_powerNotify = value;
        else m_resultCode = OPOS_E_ILLEGAL;
        break;
    case PIDXPtr_AsyncMode: setFlag(FLAG_ASYNC_MODE, value != 0); break;
    case PIDXPtr_CharacterSet:
        // A value the printer has no table for would print every character wrong.
        if (characterSetAccepted(value)) m_characterSet = value;
        else m_resultCode = OPOS_E_ILLEGAL;
        break;
    case PIDXPtr_FlagWhenIdle: m_flagWhenIdle = value; break;
    // Not checked: an unknown mode is later treated as metric by dots() and recLineWidthInMapMode.
    case PIDXPtr_MapMode: m_mapMode = value; break;
    case PIDXPtr_RotateSpecial: m_rotateSpecial = value; break;
    case PIDXPtr_PageModeHorizontalPosition: m_pageModeHorizontalPosition = value; break;
    case PIDXPtr_PageModePrintDirection: m_pageModePrintDirection = value; break;
    // A station other than receipt or slip is stored as 0 with no error code; ClearPrintArea then
    // refuses it, since only receipt passes there. Choosing a valid station also turns a direction
    // of 0 into left-to-right.
    case PIDXPtr_PageModeStation:
        if (value == PTR_S_RECEIPT || value == PTR_S_SLIP) {
            m_pageModeStation = value;
            if (m_pageModePrintDirection == 0) m_pageModePrintDirection = PTR_PD_LEFT_TO_RIGHT;
        } else {
            m_pageModeStation = 0;
        }
        break;
    case PIDXPtr_PageModeVerticalPosition: m_pageModeVerticalPosition = value; break;
    default:
        log(2, "Warning: An invalid property number was specified.");
        m_resultCode = OPOS_E_ILLEGAL;
        break;
    }
    log(4, std::string("<<< SetPropertyNumber") + propertyName(pidx));
}

// Reads one string property. Every text, including the "[Error]" answer for an unknown index,
// passes through the current binary conversion before widening, so the caller sees the encoded
// form.
std::u16string ZoriraRIdirOzereza::GetPropertyString(int pidx) {
    log(5, "    | PropIndex: " + NumToString(pidx));
    m_resultCode = m_resultCodeExtended = 0;
    std::string text;
    switch (pidx) {
    case PIDX_CheckHealthText: text = m_checkHealthText; break;
    case PIDX_DeviceDescription: text = m_deviceDescription; break;
    case PIDX_DeviceName: text = m_deviceName; break;
    case PIDX_ServiceObjectDescription: text = "KV OPOS Service Object"; break;
    case PIDXPtr_CharacterSetList: text = kCharacterSetList; break;
    case PIDXPtr_JrnLineCharsList:
    case PIDXPtr_SlpLineCharsList: text = "71,70,69,68,67,66,65,64,63,62,61,60,59,58,57,56,55"; break;
    case PIDXPtr_RecLineCharsList: text = "42,56"; break;
    case PIDXPtr_ErrorString: text = m_errorString; break;
    case PIDXPtr_RecBarCodeRotationList:
    case PIDXPtr_RecBitmapRotationList: text = "0,R90,L90,180"; break;
    case PIDXPtr_SlpBarCodeRotationList:
    // The slip rotation lists answer an empty text with success.
    case PIDXPtr_SlpBitmapRotationList: text.clear(); break;
    case PIDXPtr_PageModeArea: text = m_pageModeArea; break;
    case PIDXPtr_PageModePrintArea: text = m_pageModePrintArea; break;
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

// Only the page mode area and print area are writable; both are narrowed with ansi() and stored
// unchecked. Only the print area is parsed later, by parsePrintArea when a page is framed, where
// missing numbers take their defaults.
void ZoriraRIdirOzereza::SetPropertyString(int pidx, const std::u16string& value) {
    log(5, "    | PropIndex: " + NumToString(pidx));
    log(5, "    | String: " + ansi(value));
    m_resultCode = m_resultCodeExtended = 0;
    if (pidx == PIDXPtr_PageModeArea) m_pageModeArea = ansi(value);
    else if (pidx == PIDXPtr_PageModePrintArea) m_pageModePrintArea = ansi(value);
    else {
        log(2, "Warning: An invalid property number was specified.");
        m_resultCode = OPOS_E_ILLEGAL;
    }
    log(4, "<<<  SetPropertyString");
}

}  // namespace vornik::so
