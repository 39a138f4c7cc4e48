#include "ThreadedControlHost.h"

#include "CallWaits.h"
#include "platform/Com.h"
#include "vornik/OposControl.h"

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

namespace vornik::opostest {

namespace {
// A call that takes longer than this shows the busy cursor.
constexpr int kBusyCursorDelayMs = 150;
}  // namespace

ThreadedControlHost::ThreadedControlHost(Factory factory, QObject* parent) : QObject(parent), m_worker(new QObject) {
    m_thread.setObjectName(QStringLiteral("opos-control"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    connect(
        this, &ThreadedControlHost::statusUpdate, this, [this](int status) { raiseStatusUpdate(status); },
        Qt::QueuedConnection);
    runOnWorker([&] {
        m_control = factory();
        m_sink = createStatusEventSink([this](int status) { emit statusUpdate(status); });
        m_control->setEventSink(m_sink);
        m_notifier = new QSocketNotifier(m_control->eventFd(), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { m_control->dispatchEvents(); });
    });
}

ThreadedControlHost::~ThreadedControlHost() {
    runOnWorker([&] {
        delete m_notifier;
        m_control->setEventSink(nullptr);
        m_sink->Release();
        m_control.reset();
    });
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void ThreadedControlHost::runOnWorker(const std::function<void()>& call) {
    QMetaObject::invokeMethod(m_worker, call, Qt::BlockingQueuedConnection);
}

platform::IDispatch* ThreadedControlHost::dispatch() { return m_control ? m_control->dispatch() : nullptr; }

void ThreadedControlHost::runCall(const std::function<void()>& call, CallInfo info) {
    if (m_depth == 0) m_call = info;
    run(call);
}

void ThreadedControlHost::run(const std::function<void()>& call) {
    if (QThread::currentThread() == &m_thread) {
        call();
        return;
    }
    QEventLoop loop;
    bool finished = false;  // only touched on this thread
    std::exception_ptr error;
    const bool outermost = ++m_depth == 1;
    // Short calls show nothing; a call that takes longer shows the busy state
    // (once, for the outermost call when calls nest).
    bool busyShown = false;
    QTimer cursorTimer;
    cursorTimer.setSingleShot(true);
    connect(&cursorTimer, &QTimer::timeout, this, [&] {
        busyShown = true;
        m_busyText = opostest::busyText(callWait(m_call));
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setOverrideCursor(Qt::BusyCursor);
        emit busyChanged(true);
    });
    if (outermost) cursorTimer.start(kBusyCursorDelayMs);
    QMetaObject::invokeMethod(m_worker, [&] {
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        // The last thing the worker does with this call: hand the end back.
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    while (!finished) {
        // Once the application has been told to quit, local loops return at
        // once; the end of the call is then taken from the queue directly.
        if (loop.exec(QEventLoop::ExcludeUserInputEvents) < 0 && !finished)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    cursorTimer.stop();
    if (--m_depth == 0) m_call = {};
    if (busyShown) {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::restoreOverrideCursor();
        m_busyText.clear();
        emit busyChanged(false);
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace vornik::opostest
