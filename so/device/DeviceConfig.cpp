/*
 * Runs the registry reads that open the printer and the cash drawer. Both first apply the log
 * settings and call logReady, then read IOType and call the one CDevice reader for that interface,
 * which fills the connection fields. The printer reads everything from its own LDN key. The drawer
 * reads its pulse settings from its own key, then takes the log and connection settings from the
 * POSPrinter key that Uses names. A missing required value returns false with the error text;
 * later read failures are absorbed.
 */
#include "device/DeviceConfig.h"

#include "infra/DriverLog.h"
#include "infra/Errors.h"
#include "infra/OposRegistry.h"

namespace vornik::so {

namespace {

// LogVerbosity and LogLocation from the vendor key (more values may be read
// in the same group); on any failure the log gets 0 and 0.
template <typename MoreReads>
void applyLogSettings(const OposRegistry& registry, MoreReads more) {
    // A failure partway resets both values. If LogVerbosity reads but LogLocation or a value read
    // by more() is missing, the log still gets 0 and 0.
    int verbosity = 0, location = 0;
    try {
        registry.GetVendorNumber("LogVerbosity", verbosity);
        registry.GetVendorNumber("LogLocation", location);
        more();
    } catch (const KVError&) {
        verbosity = 0;
        location = 0;
    }
    // Applied after the try block, so the log is set on both success and KVError.
    g_fileLog.SetVerbosity(verbosity);
    g_fileLog.SetLocation(location);
}

void readIoType(CDevice& device, const OposRegistry& registry) {
    try {
        registry.GetLdnString("IOType", device.m_ioTypeName);
        // Text that names no known token keeps m_ioType as it was: IO_COM on a new object, or an
        // earlier open's type.
        device.m_ioType = CDevice::ioTypeFromName(device.m_ioTypeName, device.m_ioType);
    } catch (const KVError&) {
        device.m_ioTypeName = "COM";
        device.m_ioType = IO_COM;
    }
}

void readInterface(CDevice& device, const std::string& deviceClass, const std::string& ldn, const std::string& tag) {
    switch (device.m_ioType) {
    case IO_ETHERNET:
        g_fileLog.Log(5, tag, "    | Ethernet");
        device.GetRegETHSettings(deviceClass, ldn);
        break;
    case IO_USB:
        g_fileLog.Log(5, tag, "    | USB");
        device.GetRegUSBSettings(deviceClass, ldn);
        break;
    case IO_LPT:
        g_fileLog.Log(5, tag, "    | LPT");
        device.GetRegLPTSettings(deviceClass, ldn);
        break;
    case IO_QUEUE:
        g_fileLog.Log(5, tag, "    | Print queue");
        device.GetRegQueueSettings(deviceClass, ldn);
        break;
    // IO_COM and any number outside the four other types both use the serial reader.
    default:
        g_fileLog.Log(5, tag, "    | : SerialPrinter");
        device.GetRegComSettings(deviceClass, ldn);
        break;
    }
}

}  // namespace

bool ReadPrinterConfiguration(CDevice& device, PrinterConfig& printer, const std::string& deviceClass,
                              const std::string& ldn, const std::string& tag, std::string* errorText,
                              const std::function<void()>& logReady) {
    OposRegistry registry(deviceClass, ldn);
    // CodePage and PaperType share the log settings' try block, so a missing PaperType also turns
    // logging off.
    applyLogSettings(registry, [&] {
        registry.GetLdnNumber("CodePage", printer.codePage);
        registry.GetLdnNumber("PaperType", printer.paperType);
    });
    // Called before Model is read so that the caller's header comes before any reader line.
    if (logReady) logReady();
    try {
        registry.GetLdnString("Model", device.m_model);
        g_fileLog.Log(5, tag, "    | ModelNumber: " + device.m_model);
    } catch (const KVError& e) {
        if (errorText) *errorText = e.what();
        return false;
    }
    // These steps cannot fail the open, because the interface readers absorb missing values.
    readIoType(device, registry);
    readInterface(device, deviceClass, ldn, tag);
    return true;
}

bool ReadDrawerConfiguration(CDevice& device, DrawerConfig& drawer, const std::string& deviceClass,
                             const std::string& ldn, const std::string& tag, std::string* errorText,
                             const std::function<void()>& logReady) {
    OposRegistry registry(deviceClass, ldn);
    try {
        // All four values are read in one try block. On failure the caller's config may already be
        // partly filled.
        registry.GetLdnString("Uses", drawer.usesPrinter);
        registry.GetLdnNumber("ConnectPin", drawer.connectPin);
        registry.GetLdnNumber("PulseOffTime", drawer.pulseOffTime);
        registry.GetLdnNumber("PulseOnTime", drawer.pulseOnTime);
    } catch (const KVError& e) {
        if (errorText) *errorText = e.what();
        return false;
    }
    // The printer's key, not the drawer's, provides the log settings and the connection.
    OposRegistry printerKey("POSPrinter", drawer.usesPrinter);
    // Nothing more is read here, so only the two log values can fail.
    applyLogSettings(printerKey, [] {});
    if (logReady) logReady();
    readIoType(device, printerKey);
    readInterface(device, "POSPrinter", drawer.usesPrinter, tag);
    return true;
}

}  // namespace vornik::so
