/*
 * Builds the Cash Drawer tab's widgets and registers each under its drawer_ids id in m_controls.
 * Clicks go through perform, which hands the chosen LDN to DrawerPageLogic, runs the operation,
 * copies the logic's PageState back onto the widgets and then restores keyboard focus. A 500 ms
 * timer, started and stopped by the logic's timerRunning flag, polls through tick. Status events
 * from the ThreadedControlHost update the Cash Drawer Open check box, and the whole page is
 * disabled while the host is busy.
 */
#include "DrawerPage.h"

#include "FocusKeeper.h"
#include "ThreadedControlHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vornik::opostest {

namespace ids = drawer_ids;

COposDrawerDlg::COposDrawerDlg(ThreadedControlHost& host, MessageSeam& messages, std::vector<std::u16string> ldns,
                               QWidget* parent)
    : QWidget(parent), m_host(host), m_drawer(host), m_logic(m_drawer, messages, std::move(ldns)) {
    auto* page = new QVBoxLayout(this);
    auto* select = new QGroupBox(QStringLiteral("Select POS Cash Drawer"));
    auto* grid = new QGridLayout(select);
    auto* ldnList = new QComboBox;
    ldnList->setMinimumContentsLength(14);
    for (const auto& ldn : m_logic.ldns()) ldnList->addItem(QString::fromStdU16String(ldn));
    m_controls[ids::Ldn] = ldnList;
    grid->addWidget(new QLabel(QStringLiteral("LAN:")), 0, 0);
    grid->addWidget(ldnList, 0, 1, 1, 3);
    auto addButton = [&](int id, const char* text, void (DrawerPageLogic::*op)(), int row, int col) {
        auto* b = new QPushButton(QString::fromLatin1(text));
        m_controls[id] = b;
        // op is captured by value. The inner lambda runs inside perform before perform returns.
        connect(b, &QPushButton::clicked, this, [this, op] { perform([&] { (m_logic.*op)(); }); });
        grid->addWidget(b, row, col);
    };
    addButton(ids::Open, "Open", &DrawerPageLogic::open, 1, 0);
    addButton(ids::Claim, "Claim", &DrawerPageLogic::claim, 1, 1);
    addButton(ids::Release, "Release", &DrawerPageLogic::release, 1, 2);
    addButton(ids::Close, "Close", &DrawerPageLogic::close, 1, 3);
    auto* enable = new QCheckBox(QStringLiteral("DeviceEnable"));
    m_controls[ids::DeviceEnable] = enable;
    // clicked passes the box's new checked state. The logic then sets the check from the
    // DeviceEnabled value the device reports, and the sync after it shows that value.
    connect(enable, &QCheckBox::clicked, this, [this](bool on) { perform([&] { m_logic.deviceEnableClicked(on); }); });
    grid->addWidget(enable, 2, 0, 1, 2);
    addButton(ids::OpenDrawer, "Open Drawer", &DrawerPageLogic::openDrawer, 2, 3);
    page->addWidget(select);

    auto* status = new QGroupBox(QStringLiteral("Status"));
    auto* statusRow = new QHBoxLayout(status);
    auto* drawerOpen = new QCheckBox(QStringLiteral("Cash Drawer Open"));
    m_controls[ids::DrawerOpen] = drawerOpen;
    // Display only: a click is undone by showing the last reported state again.
    connect(drawerOpen, &QCheckBox::clicked, this, [this] { syncState(); });
    statusRow->addWidget(drawerOpen);
    statusRow->addStretch();
    page->addWidget(status);
    page->addStretch(1);

    connect(&m_timer, &QTimer::timeout, this, &COposDrawerDlg::tick);
    connect(&m_host, &ThreadedControlHost::busyChanged, this, [this](bool busy) { setEnabled(!busy); });
    // Status events touch only the state and its widgets, never the selected LDN.
    m_host.onStatusUpdate = [this](int s) {
        m_logic.statusUpdate(s);
        syncState();
    };
    // After initialise, the first LDN (or none, when the list is empty) is selected and only Open
    // is enabled.
    m_logic.initialise();
    sync();
}

COposDrawerDlg::~COposDrawerDlg() {
    // Events that arrive from now on have no page to go to.
    m_host.onStatusUpdate = nullptr;
}

QWidget* COposDrawerDlg::control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void COposDrawerDlg::perform(const std::function<void()>& operation) {
    QWidget* focused = focusWidget();
    // The index is read before the operation so that Open uses the LDN currently shown.
    m_logic.selectedLdn = static_cast<QComboBox*>(m_controls[ids::Ldn])->currentIndex();
    operation();
    sync();
    // Focus is restored after sync, because sync may have disabled the control that held it.
    keepFocus(this, focused);
}

void COposDrawerDlg::sync() {
    static_cast<QComboBox*>(m_controls[ids::Ldn])->setCurrentIndex(m_logic.selectedLdn);
    syncState();
}

void COposDrawerDlg::syncState() {
    for (auto [id, widget] : m_controls)
        if (id != ids::Ldn) widget->setEnabled(m_logic.state.enabled(id));
    for (int id : {ids::DeviceEnable, ids::DrawerOpen})
        static_cast<QCheckBox*>(m_controls[id])->setChecked(m_logic.state.checked(id));
    // QTimer::start restarts a running timer, so it is started only when inactive; otherwise
    // frequent syncs would keep pushing the next tick back.
    if (m_logic.state.timerRunning && !m_timer.isActive()) m_timer.start(500);
    if (!m_logic.state.timerRunning) m_timer.stop();
}

void COposDrawerDlg::tick() {
    // While a host call is running, the tick is skipped so polling does not call into the control
    // at the same time.
    if (m_host.busy()) return;
    // The tick changes what is enabled, never the LDN chosen.
    m_logic.timerTick();
    syncState();
}

}  // namespace vornik::opostest
