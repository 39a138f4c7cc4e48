/*
 * Carries out each Cash Drawer button against the COPOSCashDrawer control and records the
 * resulting enabled and checked flags in PageState, which the page then copies onto its widgets.
 * Each device call here runs inside guarded, which turns a DispatchError or other std::exception
 * into a message box, so no exception leaves a handler. The expected order is Open, Claim,
 * DeviceEnable, then Open Drawer. Close returns to the same enabled set that initialise leaves,
 * with only Open usable.
 */
#include "DrawerPageLogic.h"

#include "DispatchError.h"
#include "PoText.h"
#include "platform/CodePages.h"
#include "vornik/OposConstants.h"

#include <algorithm>
#include <cstdio>

namespace vornik::opostest {

using namespace opos;
namespace ids = drawer_ids;

DrawerPageLogic::DrawerPageLogic(COPOSCashDrawer& drawer, MessageSeam& messages, std::vector<std::u16string> ldns)
    : m_drawer(drawer), m_messages(messages), m_ldns(std::move(ldns)) {
    // Sorted so that selectedLdn, an index into this list, matches the page's list order.
    std::sort(m_ldns.begin(), m_ldns.end());
}

void DrawerPageLogic::guarded(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const DispatchError& e) {
        m_messages.show(e.description());
    } catch (const std::exception& e) {
        m_messages.show(platform::utf8ToUtf16(e.what()));
    }
}

void DrawerPageLogic::initialise() {
    selectedLdn = m_ldns.empty() ? -1 : 0;
    state.enable({ids::Open});
    state.disable({ids::Claim, ids::Close, ids::Release, ids::DeviceEnable, ids::OpenDrawer, ids::DrawerOpen});
}

void DrawerPageLogic::open() {
    // For -1 or any out-of-range index, no device call is made. The registry problem is shown when
    // the list is empty and a reason was recorded; otherwise the select-drawer text is shown.
    if (selectedLdn < 0 || selectedLdn >= static_cast<int>(m_ldns.size())) {
        m_messages.show(m_ldns.empty() && !m_listProblem.empty() ? m_listProblem
                                                                  : poText("PO_ERR_SELECT_DRAWER_TYPE"));
        return;
    }
    guarded([&] {
        m_drawer.Open(m_ldns[static_cast<std::size_t>(selectedLdn)]);
        const int rc = m_drawer.GetResultCode();
        if (rc == OPOS_SUCCESS) {
            state.disable({ids::Open, ids::Release, ids::OpenDrawer});
            state.enable({ids::Claim, ids::Close, ids::DeviceEnable});
            // Setting this makes the page start its 500 ms polling.
            state.timerRunning = true;
            return;
        }
        char text[96];
        // Only success changes the state. A failure shows the code in hex, for example rc 106
        // gives "0x6a".
        std::snprintf(text, sizeof text, "This device has not been registered, or can't use.0x%x",
                      static_cast<unsigned>(rc));
        m_messages.show(platform::utf8ToUtf16(text));
    });
}

void DrawerPageLogic::claim() {
    guarded([&] {
        // The OPOS ClaimDevice timeout is in milliseconds.
        m_drawer.ClaimDevice(1000);
        if (m_drawer.GetResultCode() != OPOS_SUCCESS)
            m_messages.show(u"Fails to get the exclusive right for the device.");
        state.enable({ids::Release});
        state.disable({ids::Claim});
    });
}

void DrawerPageLogic::deviceEnableClicked(bool newState) {
    guarded([&] {
        m_drawer.SetDeviceEnabled(newState);
        if (m_drawer.GetResultCode() != OPOS_SUCCESS) m_messages.show(u"Now the device is disabled to use.");
        // The check follows what the device reports, not the value that was requested.
        state.check(ids::DeviceEnable, m_drawer.GetDeviceEnabled());
    });
}

void DrawerPageLogic::close() {
    guarded([&] {
        m_drawer.Close();
        state.enable({ids::Open});
        state.disable({ids::Claim, ids::Close, ids::Release, ids::DeviceEnable});
        // After Close, the check shows the DeviceEnabled value the control reports.
        state.check(ids::DeviceEnable, m_drawer.GetDeviceEnabled());
        state.disable({ids::OpenDrawer, ids::DrawerOpen});
        state.timerRunning = false;
    });
}

void DrawerPageLogic::release() {
    guarded([&] {
        m_drawer.ReleaseDevice();
        state.check(ids::DeviceEnable, m_drawer.GetDeviceEnabled());
        state.enable({ids::Claim});
        state.disable({ids::Release});
    });
}

void DrawerPageLogic::openDrawer() {
    guarded([&] {
        m_drawer.OpenDrawer();
        const int rc = m_drawer.GetResultCode();
        if (rc == OPOS_SUCCESS) return;
        m_drawer.GetResultCodeExtended();
        m_messages.show(resultCodeText(rc), u"Info");
    });
}

void DrawerPageLogic::statusUpdate(int status) {
    // Any other status value leaves the state unchanged.
    if (status == CASH_SUE_DRAWEROPEN)
        state.check(ids::DrawerOpen, true);
    else if (status == CASH_SUE_DRAWERCLOSED)
        state.check(ids::DrawerOpen, false);
}

void DrawerPageLogic::timerTick() {
    guarded([&] {
        const bool enabled = m_drawer.GetDeviceEnabled();
        // On each tick, Open Drawer and Cash Drawer Open follow the device's DeviceEnabled flag,
        // which is how they become usable after enabling.
        state.enable({ids::OpenDrawer, ids::DrawerOpen}, enabled);
    });
}

}  // namespace vornik::opostest
