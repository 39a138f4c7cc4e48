/*
 * Looks up fixed message texts by key and picks the English or Simplified Chinese column by a
 * language identifier. The one-argument poText asks the platform for the system language once,
 * caches it in an atomic and passes it to the two-argument lookup. poTextOrEmpty and the exported
 * C function are built on that cached lookup.
 */
#include "logic/PoText.h"

#include "platform/CodePages.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vornik::configtool {

namespace {

struct PoRow {
    const char* key;
    std::u16string_view english;
    std::u16string_view simplified;
    std::u16string_view traditional;  // kept with the table; never chosen
    std::u16string_view unused;
};

const PoRow kRows[] = {
    {"PO_ERR_SUCCESS", u"Success", u"成功", u"成功", u""},
    {"PO_ERR_INVALID_PARAM", u"Invalid Param", u"无效参数", u"無效參數", u""},
    {"PO_ERR_SELECT_PRINTER_TYPE", u"Please Select Printer Type!", u"请选择打印机类型", u"", u""},
    {"PO_ERR_FILE_NOT_FIND", u"File Not Find", u"文件未找到", u"文件未找到", u""},
    {"PO_ERR_INVALID_FIRMWARE", u"Invalid firmware", u"无效的固件程序文件", u"無效的固件程序文件", u""},
    {"PO_ERR_NOT_FINE_USB_PRINTER", u"Can't find usb printer", u"未找到USB打印机", u"未找到USB打印機", u""},
    {"PO_ERR_CANNOT_OPEN_USB_PRINTER", u"Can't open usb printer", u"无法打开USB打印机", u"無法打開USB打印機", u""},
    {"PO_ERR_WRITE_USB_FAIL", u"Write to usb fail", u"向USB打印机写入失败", u"向USB打印機寫入失敗", u""},
    {"PO_ERR_READ_USB_FAIL", u"Read from usb fail", u"向USB打印机读取失败", u"向USB打印機讀取失敗", u""},
    {"PO_ERR_READ_USB_BEYOND_MAX_TIME", u"Read USB wait timeout", u"读取USB等待超时", u"讀取USB等待超時", u""},
    {"PO_ERR_VERSION_NONSUPPORT_GETTING_RESULT", u"This version nonsupport to get setting result",
     u"该版本不支持获取设置结果反馈", u"該版本不支持獲取設置結果反饋", u""},
    {"PO_ERR_PRINT_STATUS_IS_NOT_READY", u"Operation failed,Printer is not ready", u"操作失败，打印机未处于就绪状态",
     u"操作失敗，打印機未處於就緒狀態", u""},
};

constexpr std::uint16_t kSimplifiedChinese = 0x0804;

// Zero means the language is not known yet.
std::atomic<std::uint16_t> g_langId{0};

}  // namespace

std::optional<std::u16string_view> poText(std::string_view key, std::uint16_t langId) {
    const auto row = std::find_if(std::begin(kRows), std::end(kRows), [&](const PoRow& r) { return key == r.key; });
    // Keys match exactly, so case and spelling must agree with the table.
    if (row == std::end(kRows)) return std::nullopt;
    // Only the Simplified Chinese identifier chooses that column; every other value, 0 included,
    // gives English.
    return langId == kSimplifiedChinese ? row->simplified : row->english;
}

std::optional<std::u16string_view> poText(std::string_view key) {
    std::uint16_t id = g_langId.load();
    // If the platform itself reports 0, nothing usable is cached and it is asked again on the next
    // call.
    if (id == 0) {
        id = platform::systemDefaultLangId();
        g_langId.store(id);
    }
    return poText(key, id);
}

std::u16string poTextOrEmpty(std::string_view key) { return std::u16string(poText(key).value_or(u"")); }

}  // namespace vornik::configtool

extern "C" char16_t* _BaseGetPOText(const char* key, char16_t* buffer) {
    // Null arguments and unknown keys return null without writing to buffer.
    if (!key || !buffer) return nullptr;
    const auto text = vornik::configtool::poText(key);
    if (!text) return nullptr;
    std::copy(text->begin(), text->end(), buffer);
    // The terminating NUL goes right after the copied units.
    buffer[text->size()] = u'\0';
    return buffer;
}
