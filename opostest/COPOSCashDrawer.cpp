/*
 * Implements the cash drawer test wrapper by forwarding each property and method to ControlWrapper
 * helpers with its dispatch ID from opos::cash_disp. Properties go through the typed get and put
 * helpers. Methods go through callMethod with their arguments packed as VARIANTs and return its
 * integer result.
 */
#include "COPOSCashDrawer.h"

#include "platform/Com.h"
#include "vornik/OposConstants.h"

namespace vornik::opostest {

using platform::VARIANT;
namespace id = opos::cash_disp;

bool COPOSCashDrawer::GetDeviceEnabled() { return getBool(id::DeviceEnabled); }
void COPOSCashDrawer::SetDeviceEnabled(bool value) { putBool(id::DeviceEnabled, value); }
// ResultCode is read through its own getResultCode helper, while ResultCodeExtended uses the plain
// getInt.
int COPOSCashDrawer::GetResultCode() { return getResultCode(id::ResultCode); }
int COPOSCashDrawer::GetResultCodeExtended() { return getInt(id::ResultCodeExtended); }
int COPOSCashDrawer::ClaimDevice(int timeout) { return callMethod(id::ClaimDevice, {VARIANT::I4(timeout)}); }
int COPOSCashDrawer::Close() { return callMethod(id::Close, {}); }
int COPOSCashDrawer::Open(const std::u16string& deviceName) {
    return callMethod(id::Open, {VARIANT::Bstr(deviceName)});
}
int COPOSCashDrawer::ReleaseDevice() { return callMethod(id::ReleaseDevice, {}); }
int COPOSCashDrawer::OpenDrawer() { return callMethod(id::OpenDrawer, {}); }

}  // namespace vornik::opostest
