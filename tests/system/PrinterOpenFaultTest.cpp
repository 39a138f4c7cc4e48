// The printer service object on its own, opened on a configuration store that
// cannot be used: a failure with a log line naming the file, not "no such LDN".
#include "ScratchDir.h"
#include "infra/DriverLog.h"
#include "platform/Registry.h"
#include "printer/Printer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace vornik::so;
using vornik::test::ScratchDir;

namespace {

TEST(PrinterOpenFault, ACorruptStoreFailsTheOpenAndTheLogNamesTheFile) {
    ScratchDir dir("vornik-openfault");
    ASSERT_TRUE(dir.ok());
    ::setenv("VORNIK_LOG_ROOT", (dir / "log").c_str(), 1);
    g_fileLog.SetVerbosity(1);
    g_fileLog.SetLocation(0);
    const std::string path = dir / "registry.db";
    std::ofstream(path) << std::string(2048, '\x5a');
    vornik::platform::setRegistryPath(path);

    using namespace vornik::platform;
    auto* printer = new ZoriraRIdirOzereza(nullptr);
    const std::u16string name = u"OpenService";
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(printer->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    std::vector<VARIANT> args{VARIANT::Bstr(u"POSPrinter"), VARIANT::Bstr(u"Receipt"), VARIANT::Dispatch(nullptr)};
    VARIANT result;
    ASSERT_EQ(printer->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, args, &result), S_OK);
    EXPECT_EQ(result.lVal, 111);
    printer->Release();
    g_fileLog.flush(2000);
    std::ifstream in(logFilePath(0));
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("Error: OpenService: Configuration store " + path + ": not a registry file"), std::string::npos)
        << log;
    g_fileLog.SetVerbosity(0);
    vornik::platform::setRegistryPath("");
}

}  // namespace
