// The printer service object: bar codes and bitmaps.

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

#include <algorithm>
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
int justificationFor(int alignment) { return alignment == PTR_BC_LEFT ? 0 : alignment == PTR_BC_CENTER ? 1 : 2; }

bool allDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Data a printer would refuse for the symbology (it would print nothing):
// empty data, letters in the numeric symbologies, characters Code 39 lacks.
// The other rules (UPC, Codabar, Code 128 length) are the builders'.
bool barcodeDataFits(int symbology, const std::string& data) {
    if (symbology == PTR_BCS_Code128) return true;
    if (data.empty()) return false;
    switch (symbology) {
    case PTR_BCS_JAN8: return (data.size() == 7 || data.size() == 8) && allDigits(data);
    case PTR_BCS_JAN13: return (data.size() == 12 || data.size() == 13) && allDigits(data);
    case PTR_BCS_ITF: return data.size() % 2 == 0 && allDigits(data);
    case PTR_BCS_Code39:
        return std::all_of(data.begin(), data.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || std::strchr(" $%*+-./", c) != nullptr;
        });
    default: return true;
    }
}
}  // namespace

int ZoriraRIdirOzereza::PrintBarCode(int station, const std::u16string& data, int symbology, int height, int width,
                                     int alignment, int textPosition) {
    const std::string bytes = ansi(data);
    log(4, ">>> PrintBarCode Data:" + bytes);
    m_resultCode = OPOS_E_ILLEGAL;
    requireStation(station, "PrintBarCode: Invalid Station");
    if (!barcodeDataFits(symbology, bytes)) refuse(OPOS_E_ILLEGAL, kBarcodeRefused);
    m_cmd.SetJustification(justificationFor(alignment));
    m_cmd.SetHriPosition(textPosition == PTR_BC_TEXT_NONE ? 0 : textPosition == PTR_BC_TEXT_ABOVE ? 1 : 2);
    if (symbology != PTR_BCS_QRCODE) {
        m_cmd.SetBarcodeHeight(dots(height) & 0xFF);
        m_cmd.SetBarcodeWidth(dots(width) & 0xFF);
    }
    switch (symbology) {
    case PTR_BCS_UPCA: m_cmd.PrintCheckedBarcode(bytes.c_str(), 65); break;
    case PTR_BCS_UPCE: m_cmd.PrintCheckedBarcode(bytes.c_str(), 66); break;
    case PTR_BCS_JAN8: m_cmd.PrintBarcode(bytes.c_str(), 68); break;
    case PTR_BCS_JAN13: m_cmd.PrintBarcode(bytes.c_str(), 67); break;
    case PTR_BCS_ITF: m_cmd.PrintItfBarcode(bytes.c_str(), 70); break;
    case PTR_BCS_Codabar: m_cmd.PrintCodabarBarcode(bytes.c_str(), 71); break;
    case PTR_BCS_Code39: m_cmd.PrintBarcode(bytes.c_str(), 69); break;
    case PTR_BCS_Code93: m_cmd.PrintCode93Barcode(bytes.c_str(), 72); break;
    case PTR_BCS_Code128: {
        if (bytes.size() < 2) return OPOS_E_ILLEGAL;
        // Code set A holds no lower-case letters: data with any goes in code
        // set B, which a printer prints instead of refusing the whole symbol.
        // ('{' itself introduces the code-set and function characters.)
        const bool lowerCase =
            std::any_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x60 && c <= 0x7E && c != '{'; });
        const std::string prefixed = bytes.rfind("{A", 0) == 0 ? bytes : (lowerCase ? "{B" : "{A") + bytes;
        m_cmd.PrintCode128Barcode(prefixed.c_str(), 73);
        break;
    }
    case PTR_BCS_PDF417: m_cmd.PrintPdf417(bytes.c_str(), 1, 3, 2); break;
    case PTR_BCS_QRCODE:
        m_cmd.SetQrModuleSize(width);
        m_cmd.SetQrErrorCorrection(48);
        m_cmd.PrintQrCode(bytes.c_str(), 0);
        break;
    default: refuse(OPOS_E_ILLEGAL, kBarcodeRefused);
    }
    if (const int rc = endOutput(); rc != 0) return rc;
    m_resultCodeExtended = kExtendedSuccess;
    log(4, "<<< PrintBarCode");
    return 0;
}

int ZoriraRIdirOzereza::PrintBitmap(int station, const std::u16string& fileName, int width, int alignment) {
    if (const int rc = readiness()) return rc;
    const std::string path = utf16ToUtf8(fileName);  // file names are UTF-8 on Linux
    log(4, ">>> PrintBitmap FileName:" + path);
    m_resultCode = OPOS_E_ILLEGAL;
    requireStation(station, "PrintBitmap:Invalid Station");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        refuse(OPOS_E_NOEXIST, "PrintBitmap:FileName not exist.");
    }
    if (width != PTR_BM_ASIS && width <= 0) refuse(OPOS_E_ILLEGAL, "PrintBitmap:Invalid Width");
    m_cmd.SetJustification(justificationFor(alignment));
    BitmapImage image;
    if (!loadImageFile(path, image)) return OPOS_E_ILLEGAL;
    int w = width == PTR_BM_ASIS ? image.width : dots(width);
    const int cap = m_paperType == 1 ? 384 : 576;
    if (w > cap) w = cap;
    if (w <= 0 || m_cmd.PrintRasterImage(image, w) != 0) refuse(OPOS_E_ILLEGAL, "PrintBitmap:Image cannot be printed");
    if (const int rc = endOutput(); rc != 0) return rc;
    m_resultCodeExtended = kExtendedSuccess;
    log(4, "<<< PrintBitmap");
    return 0;
}

int ZoriraRIdirOzereza::SetBitmap(int bitmapNumber, int station, const std::u16string& fileName, int width,
                                  int alignment) {
    log(4, ">>> SetBitmap");
    const std::string path = utf16ToUtf8(fileName);
    m_resultCode = OPOS_E_ILLEGAL;
    if (const int rc = readiness()) return rc;
    requireStation(station, "SetBitmap:Invalid Station");
    if (bitmapNumber < 1 || bitmapNumber > kStoredBitmapCount) refuse(OPOS_E_ILLEGAL, "SetBitmap:Invalid BitmapNumber");
    if (alignment < PTR_BM_RIGHT) refuse(OPOS_E_ILLEGAL, "SetBitmap:Invalid Alignment");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        refuse(OPOS_E_NOEXIST, "PrintBitmap:FileName not exist.");
    }
    if (width != PTR_BM_ASIS && width <= 0) refuse(OPOS_E_ILLEGAL, "SetBitmap:Invalid Width");
    BitmapImage image;
    if (!loadImageFile(path, image)) return OPOS_E_NOEXIST;
    EscCmd stored;
    stored.SetJustification(justificationFor(alignment));
    const int w = width == PTR_BM_ASIS ? image.width : dots(width);
    // An image that cannot be made (too wide, too large) is not stored empty.
    if (w <= 0 || stored.PrintRasterImage(image, w) != 0) refuse(OPOS_E_ILLEGAL, "SetBitmap:Image cannot be printed");
    StoreBitmapEntry(g_storedBitmaps, bitmapNumber - 1, stored);
    m_resultCodeExtended = OPOS_EPTR_BADFORMAT;
    log(4, "<<< SetBitmap");
    return 0;
}

void ZoriraRIdirOzereza::PrintMemoryBitmap(int station, const std::u16string& data, int type, int width, int alignment) {
    log(4, ">>> PrintMemoryBitmap");
    m_resultCode = OPOS_E_ILLEGAL;
    if (const int rc = readiness()) {
        m_resultCode = rc;
        return;
    }
    requireStation(station, "PrintMemoryBitmap:Invalid Station");
    if (type != 1) return;  // only BMP: ResultCode stays 106
    // The data carries the file's bytes: narrowed losslessly, then decoded by BinaryConversion.
    const std::string file =
        DecodeBinaryConversion(utf16ToCodePageLossless(data, systemAnsiCodePage()), binaryConversion());
    m_cmd.SetJustification(justificationFor(alignment));
    BitmapImage image;
    if (!decodeImageMemory(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), image)) return;
    const int w = width == PTR_BM_ASIS ? image.width : dots(width);
    if (w <= 0 || m_cmd.PrintRasterImageBottomUp(image, w) != 0) return;  // ResultCode stays 106
    if (endOutput() != 0) return;
    m_resultCode = 0;
    log(4, "<<< PrintMemoryBitmap");
}

}  // namespace vornik::so
