// The common frame of the two service objects: a dispatch object answered
// from its interface table, the CDevice state and event queue, and the hidden
// window (a message loop on a thread of its own).
//
// Threading: every dispatch call is carried out on the window's thread
// (MessageLoop::invoke), which therefore owns the object's state, as a
// single-threaded apartment would; window messages and timers run there
// too. The delivery thread of the event queue fires status and output-complete events itself and passes everything else to the window.
// No error leaves a call: an exception ends it with result 111.
#pragma once

#include "com/TypeLibrary.h"
#include "device/CDevice.h"
#include "platform/Com.h"
#include "platform/MessageLoop.h"
#include "platform/NamedLock.h"

#include <conlink/ConlinkConnection.h>

#include <vornik/OposConstants.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vornik::so {

using namespace vornik::opos;  // the OPOS vocabulary is the service objects' own

class ServiceObject : public platform::DispatchObject, public CDevice {
public:
    ServiceObject(const platform::InterfaceInfo& info, const char* windowClass, platform::IUnknown* outer);

    // Window messages of both service objects.
    static constexpr unsigned kDataEventMessage = 1125;
    static constexpr unsigned kErrorEventMessage = 1126;
    static constexpr unsigned kOutputCompleteMessage = 1128;
    static constexpr unsigned kAutoDisableMessage = 1200;  // the delivery thread's auto-disable request

protected:
    ~ServiceObject() override;

    // One member, on the window thread. The default answers every member
    // with the failure result.
    virtual platform::HRESULT handle(platform::DISPID id, platform::CallArgs& args);
    // A window message, on the window thread.
    virtual void onMessage(unsigned /*message*/, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {}
    // Sets the result code and every result-code parameter the member has.
    void setResult(platform::CallArgs& args, int resultCode);

    platform::MessageLoop& window() { return *m_window; }
    // Points this object's own connection at its printer, by interface type,
    // and tests that it answers (the claim's connect step; its result does
    // not decide the claim: a printer switched off now may be on later).
    // logTag names the caller in the log.
    void connectByIoType(const char* logTag);
    // The claim's shared step: connect (connectByIoType), pause 150 ms, take
    // the machine-wide lock of the device within timeout. The lock is named
    // by lockClass ("Vornik_OposPrinter", "QuorvaneOposCashDrawer") and the
    // device behind the connection, so that two names of one printer exclude
    // each other and two printers do not; it is made here into lock. 0 when
    // taken; 111 when the lock cannot be made, 102 when another application
    // holds it (each logged).
    int connectAndTakeClaimLock(const char* logTag, const char* lockClass, std::unique_ptr<platform::NamedLock>& lock,
                                int timeout);
    // The name of the claim lock of lockClass for the device behind this
    // object's connection (its configured port when it has no endpoint).
    std::string claimLockName(const char* lockClass) const;
    // This object's connection to its printer. Several service objects of a
    // process each have their own; jobs and queries to one device are
    // serialized by the device access.
    devio::Connection& connection() { return m_connection; }
    // OpenService's reading of the LDN's configuration. read runs a reading
    // sequence and is handed the callback that writes the method's header
    // lines (a dash line, ">>> OpenService", the class and nameLine) once the
    // log settings are in force; the header is written in any case. A
    // configuration store that cannot be used ends it with ResultCode 111 and
    // a level-1 line, and nullopt; otherwise the reading sequence's result.
    std::optional<bool> readForOpen(const char* logTag, const std::string& deviceClass, const std::string& nameLine,
                                    const std::function<bool(const std::function<void()>&)>& read);
    // A failed call of the connection interface, with the system's reason:
    // "QueryCmd fail: 771 (Connection reset by peer)".
    static std::string transportFailure(const char* call, int resultCode);
    // The outcome of a question asked by a timer (the printer's idle status,
    // the drawer's switch): a failure is logged at level 1 once a minute at
    // most while the printer keeps failing, and one level-3 line says when it
    // answers again; a device busy with a job is neither. what names the
    // question in the error line ("idle status"), answeredAgain the line.
    void noteTimerQuestion(const char* logTag, int transportResult, const char* what, const char* answeredAgain);
    // 0 when claimed and enabled, else 103 (not claimed) or 105 (disabled).
    int readiness(bool needClaim = true) const;
    // Stops event delivery, then the window with its timers. The most derived
    // destructor calls it first, so that no callback, message or timer runs
    // while the object's own members are being destroyed. Idempotent.
    void shutdown();

private:
    platform::HRESULT call(platform::DISPID id, platform::CallArgs& args) final;

    std::unique_ptr<platform::MessageLoop> m_window;
    devio::Connection m_connection;
    // noteTimerQuestion's: whether the questions fail, when that was last logged.
    bool m_timerQuestionFailing = false;
    std::chrono::steady_clock::time_point m_timerQuestionErrorLogged{};
};

// The two classes.
platform::DispatchObject* CreatePrinterServiceObject(platform::IUnknown* outer);
platform::DispatchObject* CreateCashDrawerServiceObject(platform::IUnknown* outer);

}  // namespace vornik::so
