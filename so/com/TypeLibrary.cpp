/*
 * Defines the type library's id and, as function-local statics built on the first call and
 * returned by reference, the two dispatch interface descriptions and the two COM class entries.
 * Each interface entry holds a name, an IID, a help string and its members, and each member is a
 * DISPID from the OPOS dispatch constants, a name and its parameter kinds in call order. Each
 * class entry ties a CLSID, ProgIDs and a description to its interface. ComServer's registration
 * and DllGetClassObject read these entries, and ServiceObject::setResult reads a member's
 * parameter list to find where the result code goes, so the order and kinds here shape how calls
 * are answered.
 */
#include "com/TypeLibrary.h"

namespace vornik::so {

using platform::guid;
using platform::InterfaceInfo;
using P = platform::ParamKind;
namespace PI = opos::ptr_so_disp;
namespace DI = opos::cash_so_disp;

// Registered under TypeLib\{id}\1.0 and named in every class's and interface's TypeLib key.
// Unregistration deletes the whole tree of this id.
const platform::GUID kLibId = guid("{D8B663DB-08E3-4FCB-843B-1805D9002CB5}");

const InterfaceInfo& IOposPrinterInfo() {
    // The DISPIDs come from PI, so the order of the table does not set them. Members whose list
    // ends in OutI4 (RetrieveStatistics, CompareFirmwareVersion, UpdateFirmware, ClearPrintArea,
    // DrawRuledLine) receive their result code through that last parameter from setResult.
    // DirectIO's InOut parameters are passed by reference and may be written back to the caller.
    static const InterfaceInfo info{
        u"IOposPrinter",
        guid("{4B03644F-0199-446C-A600-71C53FC1070C}"),
        u"IOposPrinter Interface",
        {
            {PI::COFreezeEvents, u"COFreezeEvents", {P::InBool, P::RetvalI4}},
            {PI::GetPropertyNumber, u"GetPropertyNumber", {P::InI4, P::RetvalI4}},
            {PI::SetPropertyNumber, u"SetPropertyNumber", {P::InI4, P::InI4}},
            {PI::GetPropertyString, u"GetPropertyString", {P::InI4, P::RetvalBstr}},
            {PI::SetPropertyString, u"SetPropertyString", {P::InI4, P::InBstr}},
            {PI::OpenService, u"OpenService", {P::InBstr, P::InBstr, P::InDispatch, P::RetvalI4}},
            {PI::CloseService, u"CloseService", {P::RetvalI4}},
            {PI::ClaimDevice, u"ClaimDevice", {P::InI4, P::RetvalI4}},
            {PI::ReleaseDevice, u"ReleaseDevice", {P::RetvalI4}},
            {PI::BeginInsertion, u"BeginInsertion", {P::InI4, P::RetvalI4}},
            {PI::BeginRemoval, u"BeginRemoval", {P::InI4, P::RetvalI4}},
            {PI::CutPaper, u"CutPaper", {P::InI4, P::RetvalI4}},
            {PI::EndInsertion, u"EndInsertion", {P::RetvalI4}},
            {PI::EndRemoval, u"EndRemoval", {P::RetvalI4}},
            {PI::PrintBarCode, u"PrintBarCode", {P::InI4, P::InBstr, P::InI4, P::InI4, P::InI4, P::InI4, P::InI4, P::RetvalI4}},
            {PI::PrintBitmap, u"PrintBitmap", {P::InI4, P::InBstr, P::InI4, P::InI4, P::RetvalI4}},
            {PI::PrintImmediate, u"PrintImmediate", {P::InI4, P::InBstr, P::RetvalI4}},
            {PI::PrintNormal, u"PrintNormal", {P::InI4, P::InBstr}},
            {PI::PrintTwoNormal, u"PrintTwoNormal", {P::InI4, P::InBstr, P::InBstr, P::RetvalI4}},
            {PI::RotatePrint, u"RotatePrint", {P::InI4, P::InI4, P::RetvalI4}},
            {PI::SetBitmap, u"SetBitmap", {P::InI4, P::InI4, P::InBstr, P::InI4, P::InI4, P::RetvalI4}},
            {PI::SetLogo, u"SetLogo", {P::InI4, P::InBstr, P::RetvalI4}},
            {PI::TransactionPrint, u"TransactionPrint", {P::InI4, P::InI4, P::RetvalI4}},
            {PI::ValidateData, u"ValidateData", {P::InI4, P::InBstr, P::RetvalI4}},
            {PI::ChangePrintSide, u"ChangePrintSide", {P::RetvalI4}},
            {PI::MarkFeed, u"MarkFeed", {P::InI4, P::RetvalI4}},
            {PI::CheckHealth, u"CheckHealth", {P::InI4, P::RetvalI4}},
            {PI::ClearOutput, u"ClearOutput", {P::RetvalI4}},
            {PI::ClearInput, u"ClearInput", {P::RetvalI4}},
            {PI::DirectIO, u"DirectIO", {P::InI4, P::InOutI4, P::InOutBstr, P::RetvalI4}},
            {PI::GetOpenResult, u"GetOpenResult", {P::RetvalI4}},
            {PI::ResetStatistics, u"ResetStatistics", {P::InBstr, P::RetvalI4}},
            {PI::RetrieveStatistics, u"RetrieveStatistics", {P::InOutBstr, P::OutI4}},
            {PI::UpdateStatistics, u"UpdateStatistics", {P::InBstr, P::RetvalI4}},
            {PI::CompareFirmwareVersion, u"CompareFirmwareVersion", {P::InBstr, P::OutI4, P::OutI4}},
            {PI::UpdateFirmware, u"UpdateFirmware", {P::InBstr, P::OutI4}},
            {PI::ClearPrintArea, u"ClearPrintArea", {P::OutI4}},
            {PI::PageModePrint, u"PageModePrint", {P::InI4}},
            {PI::PrintMemoryBitmap, u"PrintMemoryBitmap", {P::InI4, P::InBstr, P::InI4, P::InI4, P::InI4}},
            {PI::DrawRuledLine, u"DrawRuledLine", {P::InI4, P::InBstr, P::InI4, P::InI4, P::InI4, P::InI4, P::OutI4}},
        }};
    return info;
}

const InterfaceInfo& ICCashDrawerInfo() {
    // Lists a subset of the printer's members in a different order, with DISPIDs from DI.
    // OpenDrawer's empty list means the caller passes no arguments, and WaitForDrawerClose takes
    // four inputs with no return value.
    static const InterfaceInfo info{
        u"ICCashDrawer",
        guid("{475615BF-C849-4293-97D4-14D23029FBC4}"),
        u"ICCashDrawer Interface",
        {
            {DI::OpenService, u"OpenService", {P::InBstr, P::InBstr, P::InDispatch, P::RetvalI4}},
            {DI::CheckHealth, u"CheckHealth", {P::InI4, P::RetvalI4}},
            {DI::ClaimDevice, u"ClaimDevice", {P::InI4, P::RetvalI4}},
            {DI::ClearInput, u"ClearInput", {P::RetvalI4}},
            {DI::CloseService, u"CloseService", {P::RetvalI4}},
            {DI::COFreezeEvents, u"COFreezeEvents", {P::InBool, P::RetvalI4}},
            {DI::DirectIO, u"DirectIO", {P::InI4, P::InOutI4, P::InOutBstr, P::RetvalI4}},
            {DI::GetOpenResult, u"GetOpenResult", {P::RetvalI4}},
            {DI::ReleaseDevice, u"ReleaseDevice", {P::RetvalI4}},
            {DI::GetPropertyNumber, u"GetPropertyNumber", {P::InI4, P::RetvalI4}},
            {DI::GetPropertyString, u"GetPropertyString", {P::InI4, P::RetvalBstr}},
            {DI::SetPropertyNumber, u"SetPropertyNumber", {P::InI4, P::InI4}},
            {DI::SetPropertyString, u"SetPropertyString", {P::InI4, P::InBstr}},
            {DI::ResetStatistics, u"ResetStatistics", {P::InBstr, P::RetvalI4}},
            {DI::RetrieveStatistics, u"RetrieveStatistics", {P::InOutBstr, P::OutI4}},
            {DI::UpdateStatistics, u"UpdateStatistics", {P::InBstr, P::RetvalI4}},
            {DI::OpenDrawer, u"OpenDrawer", {}},
            {DI::WaitForDrawerClose, u"WaitForDrawerClose", {P::InI4, P::InI4, P::InI4, P::InI4}},
        }};
    return info;
}

const ClassEntry& PrinterClass() {
    // The static local gives the entry a stable address, which classTable keeps as a pointer. The
    // interface pointer refers to IOposPrinterInfo's static in the same way.
    static const ClassEntry entry{u"RuduraRaroZedivor", guid("{5688BD1A-B36B-442A-AED3-FB8493F78506}"),
                                  u"Vornik.Opos.Printer", u"Vornik.Opos.Printer.1", u"Vornik OPOS Printer Class",
                                  &IOposPrinterInfo()};
    return entry;
}

const ClassEntry& CashDrawerClass() {
    // Its ProgIDs spell OPOS in capitals while the printer's use "Opos", and each is written as a
    // key name exactly as given here.
    static const ClassEntry entry{u"CCashDrawer", guid("{4AA2ADEC-E57D-4954-8F45-E164C9829BFB}"),
                                  u"Vornik.OPOS.CashDrawer", u"Vornik.OPOS.CashDrawer.1",
                                  u"Vornik OPOS CashDrawer Class", &ICCashDrawerInfo()};
    return entry;
}

}  // namespace vornik::so
