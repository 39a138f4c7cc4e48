// The OPOS vocabulary of the package: every number that an application, the
// control objects, the service objects and the two programs exchange, by name.
//
// Header-only, no dependencies, C++17 or later. Everything is in
// vornik::opos; the dispatch ids are in nested namespaces by interface so that
// a service-interface id and a control-object id never read alike.
//
// Values an application passes and values it gets back share numbers across
// groups (101 is both OPOS_E_CLOSED and PTR_BCS_UPCA): always use the name of
// the group the value belongs to.
#pragma once

namespace vornik::opos {

// ---------------------------------------------------------------------------
// Result codes (ResultCode, and the result of every method).
enum ResultCode : int {
    OPOS_SUCCESS = 0,
    OPOS_E_CLOSED = 101,
    OPOS_E_CLAIMED = 102,
    OPOS_E_NOTCLAIMED = 103,
    OPOS_E_NOSERVICE = 104,
    OPOS_E_DISABLED = 105,
    OPOS_E_ILLEGAL = 106,
    OPOS_E_NOHARDWARE = 107,
    OPOS_E_OFFLINE = 108,
    OPOS_E_NOEXIST = 109,
    OPOS_E_EXISTS = 110,
    OPOS_E_FAILURE = 111,
    OPOS_E_TIMEOUT = 112,
    OPOS_E_BUSY = 113,
    OPOS_E_EXTENDED = 114,
};

// Open results (GetOpenResult) beyond the result codes.
enum OpenResult : int {
    OPOS_ORS_CONFIG = 403,  // the LDN's configuration is incomplete or unreadable
};

// Extended result codes (ResultCodeExtended) of the printer.
enum ExtendedResultCode : int {
    OPOS_EPTR_COVER_OPEN = 201,  // also what this package reports after a successful output method
    OPOS_EPTR_REC_EMPTY = 203,
    OPOS_EPTR_BADFORMAT = 207,   // an image file that cannot be used
};

// State property values.
enum DeviceState : int {
    OPOS_S_CLOSED = 1,
    OPOS_S_IDLE = 2,
    OPOS_S_BUSY = 3,
    OPOS_S_ERROR = 4,
};

// BinaryConversion property values.
enum BinaryConversionMode : int {
    OPOS_BC_NONE = 0,
    OPOS_BC_NIBBLE = 1,
    OPOS_BC_DECIMAL = 2,
};

// CheckHealth levels.
enum HealthCheckLevel : int {
    OPOS_CH_INTERNAL = 1,
    OPOS_CH_EXTERNAL = 2,
    OPOS_CH_INTERACTIVE = 3,
};

// ---------------------------------------------------------------------------
// Events. The type bits of an event queue (allowable and enabled masks) ...
enum EventType : int {
    EVENT_DATA = 1,
    EVENT_DIRECT_IO = 2,
    EVENT_ERROR = 4,
    EVENT_OUTPUT_COMPLETE = 8,
    EVENT_STATUS_UPDATE = 16,
};
// ... and the masks the service objects open when enabled.
inline constexpr int EVENT_MASK_ALL = EVENT_DATA | EVENT_DIRECT_IO | EVENT_ERROR | EVENT_OUTPUT_COMPLETE |
                                      EVENT_STATUS_UPDATE;                                       // 31
inline constexpr int EVENT_MASK_PRINTER = EVENT_ERROR | EVENT_OUTPUT_COMPLETE | EVENT_STATUS_UPDATE;  // 28
inline constexpr int EVENT_MASK_DRAWER = EVENT_ERROR | EVENT_STATUS_UPDATE;                          // 20

// Status-update codes.
enum StatusCode : int {
    CASH_SUE_DRAWERCLOSED = 0,
    CASH_SUE_DRAWEROPEN = 1,
    PTR_SUE_COVER_OPEN = 11,
    PTR_SUE_COVER_OK = 12,
    PTR_SUE_REC_EMPTY = 24,
    PTR_SUE_REC_NEAREMPTY = 25,
    PTR_SUE_REC_PAPEROK = 26,
};

// ---------------------------------------------------------------------------
// Property indexes (GetPropertyNumber / GetPropertyString and their setters).
enum PropertyIndex : int {
    // Common numbers and capabilities.
    PIDX_Claimed = 1,
    PIDX_DataEventEnabled = 2,
    PIDX_DeviceEnabled = 3,
    PIDX_FreezeEvents = 4,
    PIDX_OutputID = 5,
    PIDX_ResultCode = 6,
    PIDX_ResultCodeExtended = 7,
    PIDX_ServiceObjectVersion = 8,
    PIDX_State = 9,
    PIDX_AutoDisable = 10,
    PIDX_BinaryConversion = 11,
    PIDX_DataCount = 12,
    PIDX_PowerNotify = 13,
    PIDX_PowerState = 14,
    PIDX_CapPowerReporting = 501,
    PIDX_CapStatisticsReporting = 502,
    PIDX_CapUpdateStatistics = 503,
    PIDX_CapCompareFirmwareVersion = 504,
    PIDX_CapUpdateFirmware = 505,
    // Common strings.
    PIDX_CheckHealthText = 1000001,
    PIDX_DeviceDescription = 1000002,
    PIDX_DeviceName = 1000003,
    PIDX_ServiceObjectDescription = 1000004,

    // Printer numbers.
    PIDXPtr_AsyncMode = 8001,
    PIDXPtr_CharacterSet = 8002,
    PIDXPtr_CoverOpen = 8003,
    PIDXPtr_ErrorStation = 8004,
    PIDXPtr_FlagWhenIdle = 8005,
    PIDXPtr_MapMode = 8013,
    PIDXPtr_RecEmpty = 8014,
    PIDXPtr_RecLetterQuality = 8015,
    PIDXPtr_RecLineChars = 8016,
    PIDXPtr_RecLineHeight = 8017,
    PIDXPtr_RecLineSpacing = 8018,
    PIDXPtr_RecLinesToPaperCut = 8019,
    PIDXPtr_RecLineWidth = 8020,
    PIDXPtr_RecNearEnd = 8021,
    PIDXPtr_RecSidewaysMaxChars = 8022,
    PIDXPtr_RecSidewaysMaxLines = 8023,
    PIDXPtr_ErrorLevel = 8035,
    PIDXPtr_RotateSpecial = 8036,
    PIDXPtr_JrnCartridgeState = 8038,
    PIDXPtr_SlpCurrentCartridge = 8044,
    PIDXPtr_MapCharacterSet = 8045,
    PIDXPtr_PageModeDescriptor = 8046,
    PIDXPtr_PageModeHorizontalPosition = 8047,
    PIDXPtr_PageModePrintDirection = 8048,
    PIDXPtr_PageModeStation = 8049,
    PIDXPtr_PageModeVerticalPosition = 8050,
    // Printer capabilities.
    PIDXPtr_CapCoverSensor = 8504,
    PIDXPtr_CapRecBarCode = 8516,
    PIDXPtr_CapRecBitmap = 8517,
    PIDXPtr_CapRecBold = 8518,
    PIDXPtr_CapRecDhigh = 8519,
    PIDXPtr_CapRecDwide = 8520,
    PIDXPtr_CapRecDwideDhigh = 8521,
    PIDXPtr_CapRecEmptySensor = 8522,
    PIDXPtr_CapRecItalic = 8523,
    PIDXPtr_CapRecLeft90 = 8524,
    PIDXPtr_CapRecNearEndSensor = 8525,
    PIDXPtr_CapRecPapercut = 8526,
    PIDXPtr_CapRecPresent = 8527,
    PIDXPtr_CapRecRight90 = 8528,
    PIDXPtr_CapRecRotate180 = 8529,
    PIDXPtr_CapRecStamp = 8530,
    PIDXPtr_CapRecUnderline = 8531,
    PIDXPtr_CapCharacterSet = 8548,
    PIDXPtr_CapTransaction = 8549,
    PIDXPtr_CapRecCartridgeSensor = 8551,
    PIDXPtr_CapRecColor = 8553,
    PIDXPtr_CapRecMarkFeed = 8554,
    PIDXPtr_CapMapCharacterSet = 8558,
    PIDXPtr_CapRecPageMode = 8560,
    PIDXPtr_CapRecRuledLine = 8562,
    // Printer strings.
    PIDXPtr_CharacterSetList = 1008001,
    PIDXPtr_JrnLineCharsList = 1008002,
    PIDXPtr_RecLineCharsList = 1008003,
    PIDXPtr_SlpLineCharsList = 1008004,
    PIDXPtr_ErrorString = 1008005,
    PIDXPtr_RecBarCodeRotationList = 1008007,
    PIDXPtr_SlpBarCodeRotationList = 1008008,
    PIDXPtr_RecBitmapRotationList = 1008009,
    PIDXPtr_SlpBitmapRotationList = 1008010,
    PIDXPtr_PageModeArea = 1008011,
    PIDXPtr_PageModePrintArea = 1008012,

    // Cash drawer.
    PIDXCash_DrawerOpened = 1001,
    PIDXCash_CapStatus = 1501,
    PIDXCash_CapStatusMultiDrawerDetect = 1502,
};

// ---------------------------------------------------------------------------
// Values an application passes to the printer.
enum Station : int {
    PTR_S_JOURNAL = 1,
    PTR_S_RECEIPT = 2,
    PTR_S_SLIP = 4,
};

enum Symbology : int {
    PTR_BCS_UPCA = 101,
    PTR_BCS_UPCE = 102,
    PTR_BCS_JAN8 = 103,   // EAN-8
    PTR_BCS_JAN13 = 104,  // EAN-13
    PTR_BCS_TF = 105,
    PTR_BCS_ITF = 106,
    PTR_BCS_Codabar = 107,
    PTR_BCS_Code39 = 108,
    PTR_BCS_Code93 = 109,
    PTR_BCS_Code128 = 110,
    PTR_BCS_PDF417 = 201,
    PTR_BCS_QRCODE = 204,
};

// Bar code and bitmap alignment (a positive number is a dot position).
enum Alignment : int {
    PTR_BC_LEFT = -1,
    PTR_BC_CENTER = -2,
    PTR_BC_RIGHT = -3,
    PTR_BM_LEFT = -1,
    PTR_BM_CENTER = -2,
    PTR_BM_RIGHT = -3,
};

// Bitmap width "as is" (the image's own width).
inline constexpr int PTR_BM_ASIS = -11;

// Human-readable text of a bar code.
enum TextPosition : int {
    PTR_BC_TEXT_NONE = -11,
    PTR_BC_TEXT_ABOVE = -12,
    PTR_BC_TEXT_BELOW = -13,
};

enum TransactionControl : int {
    PTR_TP_TRANSACTION = 11,
    PTR_TP_NORMAL = 12,
};

enum PageModeControl : int {
    PTR_PM_PAGE_MODE = 1,
    PTR_PM_PRINT_SAVE = 2,
    PTR_PM_NORMAL = 3,
    PTR_PM_CANCEL = 4,
};

// PageModePrintDirection values.
enum PageModeDirection : int {
    PTR_PD_LEFT_TO_RIGHT = 1,
    PTR_PD_BOTTOM_TO_TOP = 2,
    PTR_PD_RIGHT_TO_LEFT = 3,
    PTR_PD_TOP_TO_BOTTOM = 4,
};

// RotatePrint rotations; PTR_RP_BARCODE and PTR_RP_BITMAP may be or-ed in.
enum Rotation : int {
    PTR_RP_NORMAL = 0x0001,
    PTR_RP_RIGHT90 = 0x0101,
    PTR_RP_LEFT90 = 0x0102,
    PTR_RP_ROTATE180 = 0x0103,
    PTR_RP_BARCODE = 0x1000,
    PTR_RP_BITMAP = 0x2000,
};

enum MapMode : int {
    PTR_MM_DOTS = 1,
    PTR_MM_TWIPS = 2,
    PTR_MM_ENGLISH = 3,
    PTR_MM_METRIC = 4,
};

// CharacterSet values that name no code page number of their own.
enum CharacterSetValue : int {
    PTR_CS_ANSI = 998,   // the system's ANSI code page
    PTR_CS_ASCII = 999,  // 7-bit ASCII
};

// CutPaper percentage of a full cut.
inline constexpr int PTR_CP_FULLCUT = 100;

// ---------------------------------------------------------------------------
// Dispatch ids.

// Members of the POSPrinter control object used by programs through its
// dispatch interface (property ids read or write the property).
namespace ptr_disp {
enum : int {
    BinaryConversion = 11,
    CheckHealthText = 13,
    DeviceEnabled = 17,
    ResultCode = 22,
    ResultCodeExtended = 23,
    State = 24,
    CheckHealth = 31,
    ClaimDevice = 32,
    ClearOutput = 34,
    Close = 35,
    DirectIO = 36,
    Open = 37,
    ReleaseDevice = 38,
    AsyncMode = 50,
    CapCharacterSet = 51,
    CapRecBarCode = 67,
    CapRecBitmap = 68,
    CapRecBold = 69,
    CapRecDhigh = 70,
    CapRecDwide = 71,
    CapRecDwideDhigh = 72,
    CapRecEmptySensor = 73,
    CapRecItalic = 74,
    CapRecLeft90 = 75,
    CapRecNearEndSensor = 76,
    CapRecPapercut = 77,
    CapRecPresent = 78,
    CapRecRight90 = 79,
    CapRecRotate180 = 80,
    CapRecStamp = 81,
    CapRecUnderline = 82,
    CharacterSet = 100,
    MapMode = 116,
    RecLineHeight = 122,
    RecLineSpacing = 123,
    RecLinesToPaperCut = 124,
    RecLineWidth = 125,
    CapRecCartridgeSensor = 145,
    CapRecColor = 146,
    CapRecMarkFeed = 147,
    CutPaper = 162,
    PrintBarCode = 165,
    PrintBitmap = 166,
    PrintImmediate = 167,
    PrintNormal = 168,
    RotatePrint = 170,
    SetBitmap = 171,
    TransactionPrint = 173,
    ValidateData = 174,
    MarkFeed = 176,
    PageModePrint = 178,
    PrintMemoryBitmap = 179,
    CapRecPageMode = 195,
    PageModeHorizontalPosition = 199,
    PageModePrintArea = 200,
    PageModePrintDirection = 201,
    PageModeVerticalPosition = 203,
    CapRecRuledLine = 204,
};
}  // namespace ptr_disp

// Members of the CashDrawer control object.
namespace cash_disp {
enum : int {
    DeviceEnabled = 17,
    ResultCode = 22,
    ResultCodeExtended = 23,
    ClaimDevice = 32,
    Close = 35,
    Open = 37,
    ReleaseDevice = 38,
    OpenDrawer = 60,
};
}  // namespace cash_disp

// Events a control object raises to its sink (Invoke(id, method, value)).
namespace event_disp {
enum : int {
    DataEvent = 1,
    DirectIOEvent = 2,
    ErrorEvent = 3,
    OutputCompleteEvent = 4,
    StatusUpdateEvent = 5,
};
}  // namespace event_disp

// Members of the printer service object's interface (IOposPrinter).
namespace ptr_so_disp {
enum : int {
    COFreezeEvents = 1, GetPropertyNumber, SetPropertyNumber, GetPropertyString, SetPropertyString, OpenService,
    CloseService, ClaimDevice, ReleaseDevice, BeginInsertion, BeginRemoval, CutPaper, EndInsertion, EndRemoval,
    PrintBarCode, PrintBitmap, PrintImmediate, PrintNormal, PrintTwoNormal, RotatePrint, SetBitmap, SetLogo,
    TransactionPrint, ValidateData, ChangePrintSide, MarkFeed, CheckHealth, ClearOutput, ClearInput, DirectIO,
    GetOpenResult, ResetStatistics, RetrieveStatistics, UpdateStatistics, CompareFirmwareVersion, UpdateFirmware,
    ClearPrintArea, PageModePrint, PrintMemoryBitmap, DrawRuledLine  // 40
};
}  // namespace ptr_so_disp

// Members of the cash drawer service object's interface (ICCashDrawer).
namespace cash_so_disp {
enum : int {
    OpenService = 1, CheckHealth, ClaimDevice, ClearInput, CloseService, COFreezeEvents, DirectIO, GetOpenResult,
    ReleaseDevice, GetPropertyNumber, GetPropertyString, SetPropertyNumber, SetPropertyString, ResetStatistics,
    RetrieveStatistics, UpdateStatistics, OpenDrawer, WaitForDrawerClose  // 18
};
}  // namespace cash_so_disp

}  // namespace vornik::opos
