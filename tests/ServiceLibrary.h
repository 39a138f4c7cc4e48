// Sets up the service library for a test that goes through the control
// objects, as an installation does: the library the test was built against
// (VORNIK_SO_PATH) is loaded and registers its service objects, and the
// vendor key holds the driver log's settings. A test failure when either
// step fails.
#pragma once

#include "RegistryValue.h"
#include "platform/Com.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace vornik::test {

inline void registerServiceLibrary(const char16_t* logVerbosity) {
    void* lib = ::dlopen(VORNIK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<platform::DllRegisterServerFn>(::dlsym(lib, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr) << ::dlerror();
    ASSERT_EQ(reg(), platform::S_OK);
    const std::u16string vendor = u"SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik";
    setValue(vendor, u"LogVerbosity", logVerbosity);
    setValue(vendor, u"LogLocation", u"0");
}

}  // namespace vornik::test
