// The cash drawer test page without its widgets: its state and what each
// button does with the cash drawer control. Failures go to message boxes.
#pragma once

#include "COPOSCashDrawer.h"
#include "MessageSeam.h"
#include "PageState.h"

#include <functional>
#include <string>
#include <vector>

namespace vornik::opostest {

namespace drawer_ids {
enum : int {
    Select = 1066,
    Ldn = 1068,
    Open = 1069,
    Claim = 1070,
    DeviceEnable = 1071,
    Close = 1072,
    Release = 1073,
    OpenDrawer = 1075,
    Status = 1076,
    DrawerOpen = 1077,
};
}  // namespace drawer_ids

class DrawerPageLogic {
public:
    // ldns are shown sorted, as the page's list sorts them.
    DrawerPageLogic(COPOSCashDrawer& drawer, MessageSeam& messages, std::vector<std::u16string> ldns);

    void initialise();
    void open();
    void claim();
    void deviceEnableClicked(bool newState);
    void close();
    void release();
    void openDrawer();
    void statusUpdate(int status);
    void timerTick();

    const std::vector<std::u16string>& ldns() const { return m_ldns; }
    // Why the LDN list could not be read; Open without an LDN says it.
    void setListProblem(std::u16string problem) { m_listProblem = std::move(problem); }

    int selectedLdn = -1;  // position in ldns(), -1 none
    PageState state;

private:
    void guarded(const std::function<void()>& operation);

    COPOSCashDrawer& m_drawer;
    MessageSeam& m_messages;
    std::vector<std::u16string> m_ldns;
    std::u16string m_listProblem;
};

}  // namespace vornik::opostest
