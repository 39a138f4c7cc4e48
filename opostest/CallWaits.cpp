#include "CallWaits.h"

#include "platform/Com.h"
#include "vornik/OposConstants.h"

#include <string>

namespace vornik::opostest {

using namespace opos;

namespace {

// The longest a job waits for a printer that does not answer: its own bound
// (15 s, the network's receive time-out, the longest of the transports) plus
// one status question of the printer's timer and one of its drawer's, each
// over within 1 s.
constexpr int kJobSeconds = 17;
// An enable also waits 4 s for a network printer to settle before it asks.
constexpr int kEnableSeconds = kJobSeconds + 4;

struct Row {
    int dispid;
    const char16_t* name;
    int seconds;
};

// The members that talk to the device. The printer's and the drawer's
// dispatch ids agree where both have a member and do not clash otherwise.
constexpr Row kMethods[] = {
    {ptr_disp::Open, u"Open", kJobSeconds},
    {ptr_disp::ClaimDevice, u"ClaimDevice", kJobSeconds},
    {ptr_disp::ReleaseDevice, u"ReleaseDevice", kJobSeconds},
    {ptr_disp::Close, u"Close", kJobSeconds},
    {ptr_disp::CheckHealth, u"CheckHealth", kJobSeconds},
    {ptr_disp::DirectIO, u"DirectIO", kJobSeconds},
    {ptr_disp::CutPaper, u"CutPaper", kJobSeconds},
    {ptr_disp::PrintBarCode, u"PrintBarCode", kJobSeconds},
    {ptr_disp::PrintBitmap, u"PrintBitmap", kJobSeconds},
    {ptr_disp::PrintImmediate, u"PrintImmediate", kJobSeconds},
    {ptr_disp::PrintNormal, u"PrintNormal", kJobSeconds},
    {ptr_disp::RotatePrint, u"RotatePrint", kJobSeconds},
    {ptr_disp::SetBitmap, u"SetBitmap", kJobSeconds},
    {ptr_disp::TransactionPrint, u"TransactionPrint", kJobSeconds},
    {ptr_disp::ValidateData, u"ValidateData", kJobSeconds},
    {ptr_disp::MarkFeed, u"MarkFeed", kJobSeconds},
    {ptr_disp::PageModePrint, u"PageModePrint", kJobSeconds},
    {ptr_disp::PrintMemoryBitmap, u"PrintMemoryBitmap", kJobSeconds},
    {cash_disp::OpenDrawer, u"OpenDrawer", kJobSeconds},
};

}  // namespace

CallWait callWait(CallInfo info) {
    if (info.dispid == ptr_disp::DeviceEnabled && (info.flags & platform::DISPATCH_PROPERTYPUT))
        return {u"DeviceEnabled", kEnableSeconds};
    if (info.flags != platform::DISPATCH_METHOD) return {};
    for (const Row& row : kMethods)
        if (row.dispid == info.dispid) return {row.name, row.seconds};
    return {};
}

std::u16string busyText(const CallWait& wait) {
    if (wait.name.empty()) return u"Waiting for the control object...";
    std::u16string text = wait.name + u": waiting for the device";
    if (wait.maxSeconds > 0) {
        const std::string n = std::to_string(wait.maxSeconds);
        text += u" (at most " + std::u16string(n.begin(), n.end()) + u" s when it does not answer)";
    }
    return text + u"...";
}

}  // namespace vornik::opostest
