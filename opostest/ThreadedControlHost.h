// A control object on a worker thread of its own.
//
// The worker thread creates the control, makes every call into it, watches
// its event fd with a QSocketNotifier and raises its events; nothing else
// touches the control. run() hands a call to the worker and waits for it in
// a local event loop that keeps painting, timers and status events going but
// holds back user input, so the window stays responsive (and shows a busy
// cursor) through long calls such as the enable of a network printer, while
// no second call can start on the same control. Status-update events reach
// onStatusUpdate on the thread that created the host.
#pragma once

#include "ControlHost.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace vornik::opostest {

class ThreadedControlHost final : public QObject, public ControlHost {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<opos::OposControl>()>;
    explicit ThreadedControlHost(Factory factory, QObject* parent = nullptr);
    ~ThreadedControlHost() override;

    void run(const std::function<void()>& call) override;
    void runCall(const std::function<void()>& call, CallInfo info) override;
    // What the running call waits for and how long at most (busy window text).
    const std::u16string& busyText() const { return m_busyText; }
    platform::IDispatch* dispatch() override;
    // A call is running.
    bool busy() const { return m_depth > 0; }

signals:
    void statusUpdate(int status);
    // True when a call has run for a noticeable time (the busy cursor is
    // shown; busyText() says what it waits for), false when that call has
    // returned.
    void busyChanged(bool busy);

private:
    void runOnWorker(const std::function<void()>& call);

    QThread m_thread;
    QObject* m_worker;  // lives on m_thread
    std::unique_ptr<opos::OposControl> m_control;
    platform::IDispatch* m_sink = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    int m_depth = 0;
    CallInfo m_call;  // the member of the outermost call
    std::u16string m_busyText;
};

}  // namespace vornik::opostest
