/*
 * Holds the program's message texts: a fixed table of keys with English and Chinese texts behind
 * the exported lookup, plus fixed texts for OPOS result codes. _BaseGetPOText chooses the language
 * once and caches it in g_langId. It then looks the key up with poText and copies the text into
 * the caller's buffer; the string overload of poText wraps that copy. resultCodeText is a plain
 * switch that keeps no state.
 */
#include "PoText.h"

#include "platform/CodePages.h"

#include <atomic>
#include <cstring>

namespace vornik::opostest {
namespace {

// One row per message key; a lookup returns one of the text columns, chosen by language.
struct MessageRow {
    const char* key;
    const char16_t* english;
    const char16_t* simplified;
    const char16_t* traditional;  // kept with the table; never chosen
};

// In table order: the first match wins.
const MessageRow kMessages[] = {
    {"PO_ERR_SUCCESS", u"Success", u"成功", u"成功"},
    {"PO_ERR_INVALID_PARAM", u"Invalid Param", u"无效参数", u"無效參數"},
    {"PO_ERR_SELECT_PRINTER_TYPE", u"Please Select Printer!", u"请选择打印机", u""},
    {"PO_ERR_SELECT_DRAWER_TYPE", u"Please Select Cash Drawer!", u"请选择钱箱", u""},
    {"PO_ERR_FILE_NOT_FIND", u"File Not Find", u"文件未找到", u"文件未找到"},
    {"PO_ERR_INVALID_FIRMWARE", u"Invalid firmware", u"无效的固件程序文件", u"無效的固件程序文件"},
    {"PO_ERR_NOT_FINE_USB_PRINTER", u"Can't find usb printer", u"未找到USB打印机", u"未找到USB打印機"},
    {"PO_ERR_CANNOT_OPEN_USB_PRINTER", u"Can't open usb printer", u"无法打开USB打印机", u"無法打開USB打印機"},
    {"PO_ERR_WRITE_USB_FAIL", u"Write to usb fail", u"向USB打印机写入失败", u"向USB打印機寫入失敗"},
    {"PO_ERR_READ_USB_FAIL", u"Read from usb fail", u"向USB打印机读取失败", u"向USB打印機讀取失敗"},
    {"PO_ERR_READ_USB_BEYOND_MAX_TIME", u"Read USB wait timeout", u"读取USB等待超时", u"讀取USB等待超時"},
    {"PO_ERR_VERSION_NONSUPPORT_GETTING_RESULT", u"This version nonsupport to get setting result",
     u"该版本不支持获取设置结果反馈", u"該版本不支持獲取設置結果反饋"},
    {"PO_ERR_PRINT_STATUS_IS_NOT_READY", u"Operation failed,Printer is not ready", u"操作失败，打印机未处于就绪状态",
     u"操作失敗，打印機未處於就緒狀態"},
};

// The one language identifier that selects the simplified column; every other value, other Chinese
// identifiers included, gets English.
constexpr std::uint16_t kSimplifiedChinese = 0x0804;

// 0 until the first lookup asks the system.
std::atomic<std::uint16_t> g_langId{0};

}  // namespace

// Linear scan comparing whole keys; an unknown key gives null, which both callers treat as no
// text.
const char16_t* poText(std::string_view key, std::uint16_t langId) {
    for (const auto& row : kMessages)
        if (key == row.key) return langId == kSimplifiedChinese ? row.simplified : row.english;
    return nullptr;
}

// The 260-character buffer holds any text in the table; an unknown key becomes an empty string.
std::u16string poText(const char* key) {
    char16_t buffer[260];
    const char16_t* text = _BaseGetPOText(key, buffer);
    return text ? std::u16string(text) : std::u16string();
}

// Codes 101 to 115, except 114, have a text. Any other code, success included, gives an empty
// string, so a failure with such a code leaves the page's output empty.
std::u16string resultCodeText(int resultCode) {
    switch (resultCode) {
        case 101:
            return u"ErrorCode(Closed) \r\n Attempt was made to access a device that is closed";
        case 102:
            return u"ErrorCode(Claimed) \r\n Attempt was made to access a device that is claimed by another process";
        case 103:
            return u"ErrorCode(NotClaimed) \r\nAttempt was made to access an exclusive-use device that must be claimed "
                   u"before the method or property set action can be used.";
        case 104:
            return u"ErrorCode(NoService) \r\nThe Control cannot communicate with the Service Object. \r\n\t\t\tMost "
                   u"likely, a setup or configuration error must be corrected";
        case 105:
            return u"ErrorCode(Disabled) \r\n Cannot perform operation while device is disabled.";
        case 106:
            return u"ErrorCode(Illegal) \r\n  Attempt was made to perform an illegal or unsupported operation with the "
                   u"device, or an invalid.";
        case 107:
            return u"ErrorCode(NoHardware) \r\n The Physical Device is not connected to the system or is not powered "
                   u"on.";
        case 108:
            return u"ErrorCode(Off Line) \r\n The Physical Device is off-line.";
        case 109:
            return u"ErrorCode(No Exist) \r\n The file name (or other specified value) does not exist";
        case 110:
            return u"ErrorCode(Exist) \r\n  The file name (or other specified value) already exists.";
        case 111:
            return u"ErrorCode(Failure) \r\n  The Device cannot perform the requested procedure.";
        case 112:
            return u"ErrorCode(Timeout) \r\n  The Service timed out waiting for a response from the Physical Device.";
        case 113:
            return u"ErrorCode(Busy) \r\n   The current Service state does not allow this request.";
        case 115:
            return u"ErrorCode(Deprecated) \r\n   The requested operation can not be performed since it has been "
                   u"deprecated.";
        default:
            return {};
    }
}

}  // namespace vornik::opostest

extern "C" const char16_t* _BaseGetPOText(const char* key, char16_t* buffer) {
    using namespace vornik::opostest;
    if (!key || !buffer) return nullptr;
    // The system is asked only while the cache holds 0, so a later change of the system language
    // is not seen during the process.
    std::uint16_t lang = g_langId.load();
    if (lang == 0) {
        lang = vornik::platform::systemDefaultLangId();
        g_langId.store(lang);
    }
    // For example, PO_ERR_SUCCESS with 0x0804 copies the simplified text, and with any other
    // identifier copies "Success".
    const char16_t* text = poText(std::string_view(key), lang);
    if (!text) return nullptr;
    // n counts characters without the terminator; copying n + 1 characters includes the NUL, so
    // the buffer ends up terminated.
    const std::size_t n = std::char_traits<char16_t>::length(text);
    std::memcpy(buffer, text, (n + 1) * sizeof(char16_t));
    return buffer;
}
