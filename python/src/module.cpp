// _native: the control objects of libVornikOpos.so for Python.
//
// The package vornik_opos (vornik_opos/__init__.py) builds on this module: it
// subclasses POSPrinter and CashDrawer to add the event handlers, images and
// context managers, makes the IntEnums from the constants table and defines
// OposError, which it hands back here with _set_error_type().
//
// Every call into the driver releases the GIL and holds the object's own lock:
// a control object serves one thread at a time (as the C++ class requires),
// while other Python threads run on. A method or property write whose OPOS
// result is not success raises OposError; the result and the extended result
// of the last method or write are kept here, read once right after the call,
// because any later property read on the service object resets them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <conlink/Conlink.h>
#include <platform/CodePages.h>
#include <platform/Registry.h>
#include <vornik/OposControl.h>

#include <memory>
#include <type_traits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace vornik::opos;

namespace {

// ---------------------------------------------------------------------------
// Text. str goes to the driver as UTF-16, lone surrogates included (the
// driver carries a byte that is not valid in the code page as U+DC00+byte).
// bytes are text in the system's ANSI code page, as a C++ program's narrow
// strings are, converted losslessly: what the driver narrows again comes back
// as the same bytes (the bytes of a memory bitmap, for one).

std::u16string toU16(py::handle text) {
    std::u16string out;
    // Bytes and bytearray both take the code-page path and return early, so the UTF-16 loop below
    // only ever sees a str.
    if (PyBytes_Check(text.ptr()) || PyByteArray_Check(text.ptr())) {
        const std::string bytes = py::bytes(py::reinterpret_borrow<py::object>(text));
        return vornik::platform::codePageToUtf16Lossless(bytes, vornik::platform::systemAnsiCodePage());
    }
    // None, numbers and any other type raise TypeError naming the type, e.g. "expected str or
    // bytes, got int"; pybind11 turns the C++ exception into the Python one.
    if (!PyUnicode_Check(text.ptr())) throw py::type_error("expected str or bytes, got " + std::string(py::str(py::type::of(text).attr("__name__"))));
    PyObject* s = text.ptr();
    // Reads the code points straight from the str's own storage, whichever kind (1, 2 or 4 bytes
    // per character) it uses. No encoder runs, so a lone surrogate in the str is copied as it is,
    // where str.encode('utf-16') would raise.
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    // One UTF-16 unit per code point at least; each code point above U+FFFF adds one more, which
    // push_back grows for.
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        // A code point above the BMP becomes a surrogate pair. For U+1F600, c - 0x10000 = 0xF600;
        // 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
        if (c >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            // BMP code points, lone surrogates included, fit in one unit unchanged.
            out.push_back(char16_t(c));
        }
    }
    return out;
}

// The reverse of toU16's str path. A high surrogate directly followed by a low one becomes one
// code point; any other surrogate stays a code point of its own, which a Python str can hold. An
// empty string gives an empty str.
py::str fromU16(const std::u16string& s) {
    std::vector<Py_UCS4> cps;
    cps.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // The i + 1 < size test keeps a high surrogate at the very end from reading past the
        // string. Worked case: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cps.push_back(0x10000 + ((Py_UCS4(c) - 0xD800) << 10) + (Py_UCS4(s[i + 1]) - 0xDC00));
            // Skips the low surrogate just joined into the pair.
            ++i;
        } else {
            cps.push_back(c);
        }
    }
    // A null result means Python has set an exception (out of memory, for one); error_already_set
    // hands that exception on to the caller unchanged.
    PyObject* o = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, cps.data(), static_cast<Py_ssize_t>(cps.size()));
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

// ---------------------------------------------------------------------------
// Errors. OposError is a Python class of the package; until the package has
// handed it over, RuntimeError stands in.

PyObject* g_errorType = nullptr;  // a strong reference, kept for the life of the process

// An extended result counts as a transport code when it is CONLINK_NO_CONNECTION or lies in
// 0x101..0x6FF (0x302, for one). Such a code selects the words of the error's reason, and only for
// such a code is the printer asked for its ErrorString.
bool isTransportCode(int code) { return code == CONLINK_NO_CONNECTION || (code >= 0x101 && code <= 0x6FF); }

// The system's reason of a failure: what the printer service said
// (ErrorString), else the transport code in words.
[[noreturn]] void raiseOposError(const char* method, int code, int extended, const std::string& said = {}) {
    // The reason stays None unless the service said something or the extended result is a
    // transport code. The service's own text wins over the code's name.
    py::object reason = py::none();
    if (!said.empty()) reason = py::str(said);
    else if (isTransportCode(extended)) reason = py::str(KV_ResultName(extended));
    // Before _set_error_type has been called, pybind11 turns this into RuntimeError carrying only
    // the method and the code; the extended result and the reason are not passed on.
    if (!g_errorType) throw std::runtime_error(std::string(method) + ": OPOS result " + std::to_string(code));
    // Borrowed, not stolen: the one strong reference stays with g_errorType.
    py::object type = py::reinterpret_borrow<py::object>(g_errorType);
    // The package's class is called with four positional arguments in this order: code, extended,
    // method, reason.
    py::object error = type(code, extended, method, reason);
    // The exception is raised as this instance, so Python code sees the very object built above,
    // with its fields.
    PyErr_SetObject(g_errorType, error.ptr());
    // error_already_set picks up the Python error just set, and pybind11 re-raises it when the
    // binding returns.
    throw py::error_already_set();
}

// ---------------------------------------------------------------------------
// The bound object: the C++ control, the lock of its one caller, the results
// of the last call, and the events dispatchEvents() just raised.

template <class Control>
struct Bound {
    // Held by pointer so that the destructor below can choose whether to destroy the control with
    // or without the GIL.
    std::unique_ptr<Control> control = std::make_unique<Control>();
    std::mutex lock;
    // These are meaningful only once haveResult is true. They hold the last method or write of
    // this object, whichever thread made it.
    int lastResult = 0, lastExtended = 0;
    bool haveResult = false;
    // Filled by the event callbacks set up in the constructor and emptied by takeEvents. It is
    // touched only inside locked(), where dispatchEvents runs.
    std::vector<std::pair<int, int>> raised;

    Bound() {
        // Each callback captures this, so it is valid only while this Bound lives. The control
        // holding it is owned here and destroyed no later than the Bound. Data, StatusUpdate,
        // OutputComplete and Error are the kinds recorded this way.
        auto keep = [this](ControlEvent::Kind kind) {
            return [this, kind](int value) { raised.emplace_back(static_cast<int>(kind), value); };
        };
        control->onData = keep(ControlEvent::Data);
        control->onStatusUpdate = keep(ControlEvent::StatusUpdate);
        control->onOutputComplete = keep(ControlEvent::OutputComplete);
        control->onError = keep(ControlEvent::Error);
    }
    // Closing may wait for the device (a network printer's second after a
    // disable): other threads run meanwhile, except while the interpreter ends.
    ~Bound() {
        // Releasing the GIL needs this thread to hold it, which PyGILState_Check confirms. When it
        // does not, or the interpreter is gone or ending, there is nothing to release and the
        // control is destroyed as things stand.
        if (Py_IsInitialized() && PyGILState_Check() && !_Py_IsFinalizing()) {
            py::gil_scoped_release nogil;
            control.reset();
        } else {
            control.reset();
        }
    }

    // Runs a driver call without the GIL and under the object's lock.
    template <class F>
    auto locked(F&& f) {
        // The GIL goes before the lock is taken, so a thread waiting for the object's lock never
        // holds the GIL. The guard is destroyed first, so the GIL is taken back only after the
        // lock is free. f runs without the GIL and must not touch Python objects.
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> hold(lock);
        // Whatever f returns comes back by value; callers convert it to Python only after the GIL
        // is back.
        return f(*control);
    }

    // A method: its result, and the extended result read at once.
    template <class F>
    void method(const char* name, F&& f) {
        // Kept as a C++ string because it is filled without the GIL. It becomes a Python str only
        // in raiseOposError, after locked() has returned.
        std::string reason;
        const auto [rc, ext] = locked([&](Control& c) {
            const int r = f(c);
            // Read in the same hold of the lock as the call, so no other thread's call on this
            // object can reset it in between.
            const int e = c.ResultCodeExtended();
            lastResult = r;
            lastExtended = e;
            haveResult = true;
            // if constexpr because only POSPrinter has ErrorString; the CashDrawer instance never
            // compiles this branch. The service is asked only for a failed call with a transport
            // code.
            if constexpr (std::is_same_v<Control, vornik::opos::POSPrinter>)
                if (r != OPOS_SUCCESS && isTransportCode(e)) reason = vornik::platform::utf16ToUtf8(c.ErrorString());
            return std::pair<int, int>(r, e);
        });
        // Raised with the GIL held again and the object's lock free, so an exception handler may
        // call this object at once.
        if (rc != OPOS_SUCCESS) raiseOposError(name, rc, ext, reason);
    }

    // A property write: the result is the service's ResultCode after it.
    template <class F>
    void write(const char* name, F&& f) {
        // A write returns nothing, so its outcome is the ResultCode read right after it. No
        // ErrorString is asked for, so the reason can only be a transport code's name.
        const auto [rc, ext] = locked([&](Control& c) {
            f(c);
            const int r = c.ResultCode();
            const int e = c.ResultCodeExtended();
            lastResult = r;
            lastExtended = e;
            haveResult = true;
            return std::pair<int, int>(r, e);
        });
        if (rc != OPOS_SUCCESS) raiseOposError(name, rc, ext);
    }

    // Before any method or write has run, the control is asked instead of the kept value.
    int resultCode() {
        return locked([&](Control& c) { return haveResult ? lastResult : c.ResultCode(); });
    }
    int resultCodeExtended() {
        return locked([&](Control& c) { return haveResult ? lastExtended : c.ResultCodeExtended(); });
    }

    // Raises the waiting events in the C++ control and hands them over as
    // (kind, value) pairs; the package runs the Python handlers with the GIL
    // held and this object's lock free, so a handler may call back in.
    std::vector<std::pair<int, int>> takeEvents() {
        // raised is emptied first, so the list returned holds only what the callbacks recorded
        // from this dispatch on. std::exchange hands the vector out and leaves raised empty.
        return locked([&](Control& c) {
            raised.clear();
            c.dispatchEvents();
            return std::exchange(raised, {});
        });
    }
};

using Printer = Bound<POSPrinter>;
using Drawer = Bound<CashDrawer>;

// Binds the members POSPrinter and CashDrawer share; C is the control's type, taken from the type
// of B::control.
template <class B>
void bindCommon(py::class_<B>& cls) {
    using C = typename std::remove_reference_t<decltype(*std::declval<B>().control)>;
    // The Python constructor builds a Bound, which creates its control and installs the event
    // callbacks.
    cls.def(py::init<>())
        .def(
            "open", [](B& b, py::handle name) {
                // Converted before locked(), because toU16 handles Python objects and needs the
                // GIL, which locked() gives up.
                const auto ldn = toU16(name);
                b.method("open", [&](C& c) { return c.Open(ldn); });
            },
            py::arg("device_name"), "Opens the logical device (LDN) of the registry; OposError when it cannot.")
        .def(
            "close", [](B& b) { b.method("close", [](C& c) { return c.Close(); }); },
            "Closes the device (releasing and disabling it first).")
        .def(
            "claim_device", [](B& b, int timeout) { b.method("claim_device", [&](C& c) { return c.ClaimDevice(timeout); }); },
            py::arg("timeout"), "Claims the device for this program; timeout in milliseconds (-1: wait for ever).")
        .def(
            "release_device", [](B& b) { b.method("release_device", [](C& c) { return c.ReleaseDevice(); }); },
            "Releases the claim.")
        .def(
            "check_health", [](B& b, int level) { b.method("check_health", [&](C& c) { return c.CheckHealth(level); }); },
            py::arg("level"), "Runs a health check (HealthCheckLevel); the report is check_health_text.")
        .def(
            "clear_input", [](B& b) { b.method("clear_input", [](C& c) { return c.ClearInput(); }); },
            "Clears the device's input.")
        .def(
            "direct_io",
            [](B& b, int command, int data, py::handle text) {
                auto t = toU16(text);
                // Copies that DirectIO may change in place. The tuple returns them as the service
                // left them.
                int d = data;
                b.method("direct_io", [&](C& c) { return c.DirectIO(command, d, t); });
                // Reached only on success; on failure raiseOposError throws and the changed data
                // and text are not returned.
                return py::make_tuple(d, fromU16(t));
            },
            py::arg("command"), py::arg("data") = 0, py::arg("text") = py::str(""),
            "Sends a service-specific command; returns (data, text) as the service left them.")
        // Numbers by property index, for the properties without a name of their own.
        .def(
            "get_property_number", [](B& b, int pidx) { return b.locked([&](C& c) { return c.GetPropertyNumber(pidx); }); },
            py::arg("pidx"), "Reads a number property by its index (PropertyIndex).")
        .def(
            "set_property_number",
            [](B& b, int pidx, int value) { b.write("set_property_number", [&](C& c) { c.SetPropertyNumber(pidx, value); }); },
            py::arg("pidx"), py::arg("value"), "Writes a number property by its index; OposError when refused.")
        .def(
            "get_property_string",
            [](B& b, int pidx) { return fromU16(b.locked([&](C& c) { return c.GetPropertyString(pidx); })); },
            py::arg("pidx"), "Reads a string property by its index (PropertyIndex).")
        .def(
            "set_property_string",
            [](B& b, int pidx, py::handle value) {
                // As with open, the conversion runs with the GIL held, before the lock.
                const auto v = toU16(value);
                b.write("set_property_string", [&](C& c) { c.SetPropertyString(pidx, v); });
            },
            py::arg("pidx"), py::arg("value"), "Writes a string property by its index; OposError when refused.")
        .def_property(
            "device_enabled", [](B& b) { return b.locked([](C& c) { return c.DeviceEnabled(); }); },
            [](B& b, bool on) { b.write("device_enabled", [&](C& c) { c.SetDeviceEnabled(on); }); },
            "Whether the device is enabled; writing it enables or disables (OposError when refused).")
        .def_property(
            "data_event_enabled", [](B& b) { return b.locked([](C& c) { return c.DataEventEnabled(); }); },
            [](B& b, bool on) { b.write("data_event_enabled", [&](C& c) { c.SetDataEventEnabled(on); }); })
        .def_property(
            "freeze_events", [](B& b) { return b.locked([](C& c) { return c.FreezeEvents(); }); },
            [](B& b, bool on) { b.write("freeze_events", [&](C& c) { c.SetFreezeEvents(on); }); },
            "While true, the service object holds its events back.")
        .def_property(
            "auto_disable", [](B& b) { return b.locked([](C& c) { return c.AutoDisable(); }); },
            [](B& b, bool on) { b.write("auto_disable", [&](C& c) { c.SetAutoDisable(on); }); })
        .def_property(
            "binary_conversion", [](B& b) { return b.locked([](C& c) { return c.BinaryConversion(); }); },
            [](B& b, int mode) { b.write("binary_conversion", [&](C& c) { c.SetBinaryConversion(mode); }); },
            "BinaryConversionMode of string parameters that carry bytes.")
        .def_property_readonly("claimed", [](B& b) { return b.locked([](C& c) { return c.Claimed(); }); })
        .def_property_readonly("_result_code", [](B& b) { return b.resultCode(); })
        .def_property_readonly("_result_code_extended", [](B& b) { return b.resultCodeExtended(); })
        .def_property_readonly("_state", [](B& b) { return b.locked([](C& c) { return c.State(); }); })
        .def_property_readonly("check_health_text",
                               [](B& b) { return fromU16(b.locked([](C& c) { return c.CheckHealthText(); })); })
        .def_property_readonly("device_description",
                               [](B& b) { return fromU16(b.locked([](C& c) { return c.DeviceDescription(); })); })
        .def_property_readonly("device_name", [](B& b) { return fromU16(b.locked([](C& c) { return c.DeviceName(); })); })
        .def_property_readonly("service_object_description",
                               [](B& b) { return fromU16(b.locked([](C& c) { return c.ServiceObjectDescription(); })); })
        .def_property_readonly("is_open", [](B& b) { return b.locked([](C& c) { return c.isOpen(); }); },
                               "Whether open() succeeded and close() has not been called since.")
        .def_property_readonly("device_class", [](B& b) { return fromU16(b.control->deviceClass()); },
                               "\"POSPrinter\" or \"CashDrawer\".")
        // Events: the fd and the queue are safe from any thread, no lock needed.
        .def("fileno", [](B& b) { return b.control->eventFd(); },
             "A file descriptor that is readable while events wait (for select and asyncio).")
        .def_property_readonly("pending_events", [](B& b) { return b.control->pendingEvents(); },
                               "Events received and not yet dispatched.")
        .def(
            "_wait_for_event",
            [](B& b, int timeoutMs) {
                // Only the GIL is released, not the object's lock. Holding the lock would block
                // every other call on this object for the whole wait.
                py::gil_scoped_release nogil;
                return b.control->waitForEvent(timeoutMs);
            },
            py::arg("timeout_ms"))
        .def("_take_events", [](B& b) { return b.takeEvents(); });
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The OPOS control objects of libVornikOpos.so (use the package vornik_opos).";

    m.def(
        "_set_error_type",
        [](py::object type) {
            // Called twice, the old type's reference is dropped; Py_XDECREF accepts the null of
            // the first call. release() hands the py::object's reference over to g_errorType.
            Py_XDECREF(g_errorType);
            g_errorType = type.release().ptr();
        },
        py::arg("type"));

    // The registry switches files at once, closing the one in use, so a later open reads its
    // configuration from the new file.
    m.def(
        "set_registry_path", [](const std::string& path) { vornik::platform::setRegistryPath(path); },
        py::arg("path"),
        "Selects the registry file of this process (before the first open); \"\" goes back to "
        "VORNIK_REGISTRY or the default.");
    m.def("registry_path", [] { return vornik::platform::registryPath(); }, "The registry file in use.");
    // The name's text is copied into a std::string, which pybind11 returns as a str.
    m.def("transport_result_name", [](int code) { return std::string(KV_ResultName(code)); }, py::arg("code"),
          "Words for a transport result code (an extended result such as 0x302).");

    // The constants of vornik/OposConstants.h: (group, name, value); group "" for plain numbers.
    struct Row {
        const char* group;
        const char* name;
        int value;
    };
    // Built once at compile time from the included table; the list below is made from it once, at
    // import.
    static const Row rows[] = {
#include "constants_table.inc"
    };
    // One (group, name, value) tuple per row; the package builds its IntEnums from this list.
    py::list table;
    for (const auto& r : rows) table.append(py::make_tuple(r.group, r.name, r.value));
    m.attr("_constants") = table;
    py::dict kinds;
    // The kind numbers match the first element of each pair _take_events returns, so the package
    // can map pairs to its handlers.
    kinds["DATA"] = static_cast<int>(ControlEvent::Data);
    kinds["DIRECT_IO"] = static_cast<int>(ControlEvent::DirectIO);
    kinds["ERROR"] = static_cast<int>(ControlEvent::Error);
    kinds["OUTPUT_COMPLETE"] = static_cast<int>(ControlEvent::OutputComplete);
    kinds["STATUS_UPDATE"] = static_cast<int>(ControlEvent::StatusUpdate);
    m.attr("_event_kinds") = kinds;

    py::class_<Printer> printer(m, "POSPrinter", "The POSPrinter control object.");
    bindCommon(printer);
    // Builds the binding of a method taking a station and one text: the text is converted with the
    // GIL held, then call runs through method(), whose name labels the error. name must be a
    // string literal, since only the pointer is kept.
    auto text2 = [](const char* name, auto call) {
        return [name, call](Printer& b, int station, py::handle data) {
            const auto d = toU16(data);
            b.method(name, [&](POSPrinter& c) { return call(c, station, d); });
        };
    };
    printer
        .def("print_normal", text2("print_normal", [](POSPrinter& c, int s, const std::u16string& d) { return c.PrintNormal(s, d); }),
             py::arg("station"), py::arg("data"),
             "Prints text with OPOS escape sequences (ESC|bC, ESC|100P, ...); str, or bytes passed as they are.")
        .def("print_immediate",
             text2("print_immediate", [](POSPrinter& c, int s, const std::u16string& d) { return c.PrintImmediate(s, d); }),
             py::arg("station"), py::arg("data"), "Prints at once, before anything buffered.")
        .def(
            "print_two_normal",
            [](Printer& b, int station, py::handle data1, py::handle data2) {
                // Both texts are converted before the lock, as toU16 needs the GIL.
                const auto d1 = toU16(data1), d2 = toU16(data2);
                b.method("print_two_normal", [&](POSPrinter& c) { return c.PrintTwoNormal(station, d1, d2); });
            },
            py::arg("station"), py::arg("data1"), py::arg("data2"))
        .def(
            "print_bar_code",
            [](Printer& b, int station, py::handle data, int symbology, int height, int width, int alignment, int textPosition) {
                // Converted with the GIL held; the six numbers pass to PrintBarCode unchanged.
                const auto d = toU16(data);
                b.method("print_bar_code", [&](POSPrinter& c) {
                    return c.PrintBarCode(station, d, symbology, height, width, alignment, textPosition);
                });
            },
            py::arg("station"), py::arg("data"), py::arg("symbology"), py::arg("height"), py::arg("width"),
            py::arg("alignment"), py::arg("text_position"),
            "Prints a bar code (Symbology); height and width in the map mode's units, Alignment, TextPosition.")
        .def(
            "print_bitmap",
            [](Printer& b, int station, py::handle fileName, int width, int alignment) {
                // os.fsdecode accepts str, bytes or a path-like object and returns str. On POSIX,
                // bytes the file-system encoding cannot decode become lone surrogates, which toU16
                // copies unchanged.
                const auto f = toU16(py::str(py::module_::import("os").attr("fsdecode")(fileName)));
                b.method("print_bitmap", [&](POSPrinter& c) { return c.PrintBitmap(station, f, width, alignment); });
            },
            py::arg("station"), py::arg("file_name"), py::arg("width"), py::arg("alignment"),
            "Prints an image file (BMP, PNG, JPEG, ...).")
        .def(
            "_print_memory_bitmap",
            [](Printer& b, int station, py::handle data, int type, int width, int alignment) {
                // bytes keep their values through the code-page path. The package calls this
                // method, and type tells the service how data holds the image.
                const auto d = toU16(data);
                b.method("print_memory_bitmap",
                         [&](POSPrinter& c) { return c.PrintMemoryBitmap(station, d, type, width, alignment); });
            },
            py::arg("station"), py::arg("data"), py::arg("type"), py::arg("width"), py::arg("alignment"))
        .def(
            "set_bitmap",
            [](Printer& b, int number, int station, py::handle fileName, int width, int alignment) {
                // The file name is decoded as in print_bitmap.
                const auto f = toU16(py::str(py::module_::import("os").attr("fsdecode")(fileName)));
                b.method("set_bitmap", [&](POSPrinter& c) { return c.SetBitmap(number, station, f, width, alignment); });
            },
            py::arg("bitmap_number"), py::arg("station"), py::arg("file_name"), py::arg("width"), py::arg("alignment"),
            "Stores an image file as bitmap 1-20, printed by ESC|<n>B.")
        .def(
            "set_logo",
            [](Printer& b, int location, py::handle data) {
                // str or bytes, converted before the lock.
                const auto d = toU16(data);
                b.method("set_logo", [&](POSPrinter& c) { return c.SetLogo(location, d); });
            },
            py::arg("location"), py::arg("data"))
        .def(
            "cut_paper", [](Printer& b, int pct) { b.method("cut_paper", [&](POSPrinter& c) { return c.CutPaper(pct); }); },
            py::arg("percentage") = PTR_CP_FULLCUT)
        .def(
            "mark_feed", [](Printer& b, int type) { b.method("mark_feed", [&](POSPrinter& c) { return c.MarkFeed(type); }); },
            py::arg("type"))
        .def(
            "rotate_print",
            [](Printer& b, int station, int rotation) {
                // Station and rotation pass to the service unchanged; a refusal raises OposError.
                b.method("rotate_print", [&](POSPrinter& c) { return c.RotatePrint(station, rotation); });
            },
            py::arg("station"), py::arg("rotation"))
        .def(
            "transaction_print",
            [](Printer& b, int station, int control) {
                // Between the two calls the service collects output instead of printing it.
                b.method("transaction_print", [&](POSPrinter& c) { return c.TransactionPrint(station, control); });
            },
            py::arg("station"), py::arg("control"),
            "PTR_TP_TRANSACTION starts collecting output, PTR_TP_NORMAL prints it as one job.")
        .def("validate_data",
             text2("validate_data", [](POSPrinter& c, int s, const std::u16string& d) { return c.ValidateData(s, d); }),
             py::arg("station"), py::arg("data"), "OposError when the printer could not print the data as given.")
        .def(
            "page_mode_print",
            [](Printer& b, int control) { b.method("page_mode_print", [&](POSPrinter& c) { return c.PageModePrint(control); }); },
            py::arg("control"))
        .def("clear_print_area", [](Printer& b) { b.method("clear_print_area", [](POSPrinter& c) { return c.ClearPrintArea(); }); })
        .def("clear_output", [](Printer& b) { b.method("clear_output", [](POSPrinter& c) { return c.ClearOutput(); }); })
        .def(
            "draw_ruled_line",
            [](Printer& b, int station, py::handle positions, int direction, int width, int style, int color) {
                // The position list is text and goes through toU16 like any string parameter.
                const auto p = toU16(positions);
                b.method("draw_ruled_line",
                         [&](POSPrinter& c) { return c.DrawRuledLine(station, p, direction, width, style, color); });
            },
            py::arg("station"), py::arg("position_list"), py::arg("line_direction"), py::arg("line_width"),
            py::arg("line_style"), py::arg("line_color"))
        .def("change_print_side",
             [](Printer& b) { b.method("change_print_side", [](POSPrinter& c) { return c.ChangePrintSide(); }); })
        .def_property(
            "async_mode", [](Printer& b) { return b.locked([](POSPrinter& c) { return c.AsyncMode(); }); },
            [](Printer& b, bool on) { b.write("async_mode", [&](POSPrinter& c) { c.SetAsyncMode(on); }); },
            "When true, output methods return at once and report with output-complete or error events.")
        .def_property(
            "map_mode", [](Printer& b) { return b.locked([](POSPrinter& c) { return c.MapMode(); }); },
            [](Printer& b, int mode) { b.write("map_mode", [&](POSPrinter& c) { c.SetMapMode(mode); }); })
        .def_property(
            "character_set", [](Printer& b) { return b.locked([](POSPrinter& c) { return c.CharacterSet(); }); },
            [](Printer& b, int cs) { b.write("character_set", [&](POSPrinter& c) { c.SetCharacterSet(cs); }); })
        .def_property_readonly("output_id", [](Printer& b) { return b.locked([](POSPrinter& c) { return c.OutputID(); }); })
        .def_property_readonly("cover_open", [](Printer& b) { return b.locked([](POSPrinter& c) { return c.CoverOpen(); }); })
        .def_property_readonly("rec_empty", [](Printer& b) { return b.locked([](POSPrinter& c) { return c.RecEmpty(); }); })
        .def_property_readonly("rec_near_end",
                               [](Printer& b) { return b.locked([](POSPrinter& c) { return c.RecNearEnd(); }); })
        .def_property_readonly("rec_line_chars",
                               [](Printer& b) { return b.locked([](POSPrinter& c) { return c.RecLineChars(); }); })
        .def_property_readonly("rec_line_width",
                               [](Printer& b) { return b.locked([](POSPrinter& c) { return c.RecLineWidth(); }); });

    // The drawer gets the shared members plus its own, bound below.
    py::class_<Drawer> drawer(m, "CashDrawer", "The CashDrawer control object.");
    bindCommon(drawer);
    drawer.def("open_drawer", [](Drawer& b) { b.method("open_drawer", [](CashDrawer& c) { return c.OpenDrawer(); }); },
               "Kicks the drawer open through its printer.")
        .def(
            "wait_for_drawer_close",
            [](Drawer& b, int beepTimeout, int beepFrequency, int beepDuration, int beepDelay) {
                // The four beep arguments pass through unchanged, and the GIL stays released for
                // the whole wait. Other calls on this drawer wait for the object's lock until it
                // returns.
                b.method("wait_for_drawer_close", [&](CashDrawer& c) {
                    return c.WaitForDrawerClose(beepTimeout, beepFrequency, beepDuration, beepDelay);
                });
            },
            py::arg("beep_timeout"), py::arg("beep_frequency"), py::arg("beep_duration"), py::arg("beep_delay"),
            "Waits until the drawer is closed.")
        .def_property_readonly("drawer_opened",
                               [](Drawer& b) { return b.locked([](CashDrawer& c) { return c.DrawerOpened(); }); });
}
