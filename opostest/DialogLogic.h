// The printer page's three dialogs without their widgets: the capability
// list, the page-mode settings and the bitmap tests.
#pragma once

#include "COPOSPOSPrinter1.h"
#include "MessageSeam.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vornik::opostest {

// --- Capabilities ----------------------------------------------------------

std::u16string characterSetText(int value);
std::u16string cartridgeSensorText(int value);
std::u16string recColorText(std::int32_t value);
std::u16string markFeedText(int value);
std::u16string ruledLineText(int value);
inline std::u16string boolText(bool value) { return value ? u"True" : u"False"; }

struct CapabilityRow {
    int id;  // the value field's control id
    const char* label;
    std::u16string value;
};

// The 22 rows in display order (ids 1078 to 1099), read from the control.
std::vector<CapabilityRow> readCapabilities(COPOSPOSPrinter1& printer);

// --- Page mode ---------------------------------------------------------------

struct PageModeRecord {
    int x = 0, y = 0, width = 0, height = 0;
    int horizontalPosition = 0, verticalPosition = 0;
    int direction = 0;  // list position 0..3
};

inline const std::vector<const char*> kPrintDirections = {"LeftToRight", "BottomToTop", "RightToLeft", "TopToBottom"};

// "x,y,width,height": each part converted as the C library does (a missing
// or unreadable part gives 0).
void parsePrintArea(const std::u16string& area, PageModeRecord& record);
// The record the printer page hands the dialog.
PageModeRecord readPageModeRecord(COPOSPOSPrinter1& printer);

class PageModeLogic {
public:
    PageModeLogic(COPOSPOSPrinter1& printer, MessageSeam& messages, PageModeRecord record)
        : m_printer(printer), m_messages(messages), record(record) {}
    // "Setting": writes area, positions and direction; says how it went.
    void setting(const std::u16string& x, const std::u16string& y, const std::u16string& width,
                 const std::u16string& height, const std::u16string& horizontal, const std::u16string& vertical,
                 int direction);

private:
    COPOSPOSPrinter1& m_printer;
    MessageSeam& m_messages;

public:
    PageModeRecord record;
};

// --- Bitmaps -----------------------------------------------------------------

// Each byte as two characters: '0' + high nibble, '0' + low nibble.
std::u16string encodeNibbles(const std::vector<std::uint8_t>& bytes);

class BitmapProcessLogic {
public:
    BitmapProcessLogic(COPOSPOSPrinter1& printer, MessageSeam& messages) : m_printer(printer), m_messages(messages) {}

    // Index and alignment at position 0, width one third of the line width.
    void initialise();
    void setBitmap();
    void printSetBitmap();
    void printBitmap();
    void printMemoryBitmap();

    int index = 0;      // 0..19 for bitmaps 1..20
    int alignment = 0;  // 0 BM_LEFT, 1 BM_CENTER, 2 BM_RIGHT
    std::u16string fileName;
    std::u16string width;

private:
    void guarded(const std::function<void()>& operation);
    bool requireFile();
    int alignmentValue() const;
    int widthValue() const;
    void failed();

    COPOSPOSPrinter1& m_printer;
    MessageSeam& m_messages;
};

}  // namespace vornik::opostest
