// The printer service object: bar codes and bitmaps.

#include "Printer.h"
#include "PrinterInternal.h"

#include "device/DeviceConfig.h"
#include "infra/BinaryConversion.h"
#include "infra/DriverLog.h"
#include "infra/Errors.h"
#include "infra/Text.h"
#include "pipeline/StoredImages.h"
#include "pipeline/SymbolSize.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/Image.h"

#include <conlink/Conlink.h>
#include <conlink/ConlinkPresence.h>

#include <algorithm>
#include <cctype>
#include <climits>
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
// empty data, letters in the numeric symbologies. The other rules (UPC,
// Codabar, the character sets and lengths) are the builders' and
// LinearSymbolModules'.
bool barcodeDataFits(int symbology, const std::string& data) {
    if (symbology == PTR_BCS_Code128) return true;
    if (data.empty()) return false;
    switch (symbology) {
    case PTR_BCS_JAN8: return (data.size() == 7 || data.size() == 8) && allDigits(data);
    case PTR_BCS_JAN13: return (data.size() == 12 || data.size() == 13) && allDigits(data);
    case PTR_BCS_ITF: return data.size() % 2 == 0 && allDigits(data);
    default: return true;
    }
}

// Code 128 data as it goes to the printer. Data that begins with {A chose
// its own code sets and is sent as it is. Other data goes in code set A, or
// in code set B when it holds lower case or an escaped brace "{{" (code set
// A has neither); in plain text (no '{' at all) a control character among
// lower case is shifted into code set A. Any other '{' is the printer's own
// function character, which LinearSymbolModules checks.
std::string code128Data(const std::string& bytes) {
    if (bytes.rfind("{A", 0) == 0) return bytes;
    const bool braces = bytes.find('{') != std::string::npos;
    const bool lowerCase = bytes.find("{{") != std::string::npos ||
                           std::any_of(bytes.begin(), bytes.end(), [](unsigned char c) { return c >= 0x60 && c <= 0x7F && c != '{'; });
    if (!lowerCase) return "{A" + bytes;
    if (braces) return "{B" + bytes;
    std::string out = "{B";
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20) out += "{S";
        out += c;
    }
    return out;
}

// The ESC/POS symbol type of a linear symbology; 0 for the others.
int linearType(int symbology) {
    switch (symbology) {
    case PTR_BCS_UPCA: return 65;
    case PTR_BCS_UPCE: return 66;
    case PTR_BCS_JAN13: return 67;
    case PTR_BCS_JAN8: return 68;
    case PTR_BCS_Code39: return 69;
    case PTR_BCS_ITF: return 70;
    case PTR_BCS_Codabar: return 71;
    case PTR_BCS_Code93: return 72;
    case PTR_BCS_Code128: return 73;
    default: return 0;
    }
}

// Puts the command buffer back to its length at construction unless told
// the call went through: a refused or failed call leaves nothing behind.
class BufferMark {
public:
    explicit BufferMark(Cmd& cmd) : m_cmd(cmd), m_length(cmd.Length()) {}
    ~BufferMark() {
        if (!m_kept) m_cmd.Truncate(m_length);
    }
    BufferMark(const BufferMark&) = delete;
    BufferMark& operator=(const BufferMark&) = delete;
    void keep() { m_kept = true; }

private:
    Cmd& m_cmd;
    int m_length;
    bool m_kept = false;
};

constexpr int kMaxModuleDots = 6;     // GS w: the widest narrow bar
constexpr int kMaxBarHeight = 255;    // GS h: the tallest bars
constexpr int kMaxQrModuleDots = 15;  // GS ( k 167
}  // namespace

int ZoriraRIdirOzereza::paperWidthDots() const { return m_paperType == 1 ? 384 : 576; }

bool ZoriraRIdirOzereza::outputQuarterTurned() const {
    if (!(m_outputMode & kHeldRotated) || (m_rotation & PTR_RP_ROTATE180) == PTR_RP_ROTATE180) return false;
    return (m_rotation & PTR_RP_RIGHT90) == PTR_RP_RIGHT90 || (m_rotation & PTR_RP_LEFT90) == PTR_RP_LEFT90;
}

int ZoriraRIdirOzereza::PrintBarCode(int station, const std::u16string& data, int symbology, int height, int width,
                                     int alignment, int textPosition) {
    const std::string bytes = ansi(data);
    log(4, ">>> PrintBarCode Data:" + bytes);
    m_resultCode = OPOS_E_ILLEGAL;
    requireStation(station, "PrintBarCode: Invalid Station");
    if (!barcodeDataFits(symbology, bytes)) refuse(OPOS_E_ILLEGAL, kBarcodeRefused);
    if (symbology == PTR_BCS_Code128 && bytes.size() < 2) return OPOS_E_ILLEGAL;

    // Everything a printer would refuse or cut (data outside the symbol's
    // set or capacity, bars it cannot make, a symbol wider than the paper)
    // is refused here, before anything is appended. On a quarter-turned page
    // the symbol runs along the paper, which the paper's width does not limit.
    const int type = linearType(symbology);
    const std::string sent = symbology == PTR_BCS_Code128 ? code128Data(bytes) : bytes;
    int modules = -1;
    if (type != 0) modules = LinearSymbolModules(type, sent);
    else if (symbology == PTR_BCS_PDF417) modules = bytes.empty() ? -1 : Pdf417Modules(Pdf417Columns(bytes, 3));
    else if (symbology == PTR_BCS_QRCODE) modules = QrCodeVersion(bytes) == 0 ? -1 : QrCodeModules(QrCodeVersion(bytes));
    if (modules <= 0 || (symbology == PTR_BCS_PDF417 && Pdf417Columns(bytes, 3) == 0)) refuse(OPOS_E_ILLEGAL, kBarcodeRefused);
    const int across = outputQuarterTurned() ? INT_MAX : paperWidthDots();
    // Width: a narrow bar (a QR Code module) of that many dots, or, beyond
    // what a printer makes, the width the whole symbol may take.
    const int maxModule = symbology == PTR_BCS_QRCODE ? kMaxQrModuleDots : kMaxModuleDots;
    const int asked = symbology == PTR_BCS_QRCODE && width >= 1 && width <= maxModule ? width : dots(width);
    if (asked < 1 || (asked > maxModule && asked > across)) refuse(OPOS_E_ILLEGAL, kBarcodeRefused);
    const int module = asked <= maxModule ? asked : std::min(maxModule, asked / modules);
    if (module < 1 || static_cast<long long>(modules) * module > across) refuse(OPOS_E_ILLEGAL, kBarcodeRefused);
    int bars = dots(height);
    if (type != 0) {
        if (bars < 1) refuse(OPOS_E_ILLEGAL, kBarcodeRefused);
        bars = std::min(bars, kMaxBarHeight);
    }

    BufferMark mark(m_cmd);
    m_cmd.SetJustification(justificationFor(alignment));
    m_cmd.SetHriPosition(textPosition == PTR_BC_TEXT_NONE ? 0 : textPosition == PTR_BC_TEXT_ABOVE ? 1 : 2);
    if (symbology != PTR_BCS_QRCODE) {
        m_cmd.SetBarcodeHeight(bars & 0xFF);
        m_cmd.SetBarcodeWidth(module);
    }
    switch (symbology) {
    case PTR_BCS_UPCA: m_cmd.PrintCheckedBarcode(sent, 65); break;
    case PTR_BCS_UPCE: m_cmd.PrintCheckedBarcode(sent, 66); break;
    case PTR_BCS_JAN8: m_cmd.PrintBarcode(sent, 68); break;
    case PTR_BCS_JAN13: m_cmd.PrintBarcode(sent, 67); break;
    case PTR_BCS_ITF: m_cmd.PrintItfBarcode(sent, 70); break;
    case PTR_BCS_Codabar: m_cmd.PrintCodabarBarcode(sent, 71); break;
    case PTR_BCS_Code39: m_cmd.PrintBarcode(sent, 69); break;
    case PTR_BCS_Code93: m_cmd.PrintCode93Barcode(sent, 72); break;
    case PTR_BCS_Code128: m_cmd.PrintCode128Barcode(sent, 73); break;
    case PTR_BCS_PDF417: m_cmd.PrintPdf417(sent, 1, 3, 2); break;
    case PTR_BCS_QRCODE:
        m_cmd.SetQrModuleSize(module);
        m_cmd.SetQrErrorCorrection(48);
        m_cmd.PrintQrCode(sent, 0);
        break;
    default: refuse(OPOS_E_ILLEGAL, kBarcodeRefused);
    }
    mark.keep();
    if (const int rc = endOutput(); rc != 0) return rc;
    m_resultCodeExtended = kExtendedSuccess;
    log(4, "<<< PrintBarCode");
    return 0;
}

// Every bitmap method prints at most the paper's width: a wider image is
// scaled down to it, as a printer would cut off its right part.
int ZoriraRIdirOzereza::printedBitmapWidth(const BitmapImage& image, int width) const {
    const int w = width == PTR_BM_ASIS ? image.width : dots(width);
    return std::min(w, paperWidthDots());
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
    BufferMark mark(m_cmd);
    m_cmd.SetJustification(justificationFor(alignment));
    BitmapImage image;
    if (!loadImageFile(path, image)) return OPOS_E_ILLEGAL;
    const int w = printedBitmapWidth(image, width);
    if (w <= 0 || m_cmd.PrintRasterImage(image, w) != 0) refuse(OPOS_E_ILLEGAL, "PrintBitmap:Image cannot be printed");
    mark.keep();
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
    const int w = printedBitmapWidth(image, width);
    // An image that cannot be made (too large) is not stored empty.
    if (w <= 0 || stored.PrintRasterImage(image, w) != 0) refuse(OPOS_E_ILLEGAL, "SetBitmap:Image cannot be printed");
    StoreBitmapEntry(g_storedBitmaps, bitmapNumber - 1, stored);
    m_resultCodeExtended = 0;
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
    BufferMark mark(m_cmd);
    m_cmd.SetJustification(justificationFor(alignment));
    BitmapImage image;
    if (!decodeImageMemory(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), image)) return;
    const int w = printedBitmapWidth(image, width);
    if (w <= 0 || m_cmd.PrintRasterImageBottomUp(image, w) != 0) return;  // ResultCode stays 106
    mark.keep();
    if (endOutput() != 0) return;
    m_resultCode = 0;
    log(4, "<<< PrintMemoryBitmap");
}

}  // namespace vornik::so
