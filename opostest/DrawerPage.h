// The "Cash Drawer" tab: widgets wired to DrawerPageLogic.
#pragma once

#include "COPOSCashDrawer.h"
#include "DrawerPageLogic.h"

#include <QTimer>
#include <QWidget>

#include <map>

namespace vornik::opostest {

class ThreadedControlHost;

class COposDrawerDlg final : public QWidget {
    Q_OBJECT
public:
    COposDrawerDlg(ThreadedControlHost& host, MessageSeam& messages, std::vector<std::u16string> ldns,
                   QWidget* parent = nullptr);
    ~COposDrawerDlg() override;

    DrawerPageLogic& logic() { return m_logic; }
    // Why the LDN list is empty (the registry could not be read); Open says it.
    void setListProblem(const std::u16string& problem) { m_logic.setListProblem(problem); }
    QWidget* control(int id) const;
    void perform(const std::function<void()>& operation);

private:
    // The logic's state onto the widgets; syncState leaves the LDN list alone
    // (the timer and status events use it).
    void sync();
    void syncState();
    void tick();

    ThreadedControlHost& m_host;
    COPOSCashDrawer m_drawer;
    DrawerPageLogic m_logic;
    std::map<int, QWidget*> m_controls;
    QTimer m_timer;
};

}  // namespace vornik::opostest
