// The registry environment of the shared suites, plus removal of the lock
// folder it points VORNIK_LOCK_DIR at, so a run leaves nothing in /tmp.
#pragma once

#include "RegistryEnvironment.h"

#include <cstdlib>
#include <filesystem>

namespace vornik::opostest::test {

class TestEnvironment final : public vornik::test::RegistryEnvironment {
public:
    void TearDown() override {
        RegistryEnvironment::TearDown();
        if (const char* locks = std::getenv("VORNIK_LOCK_DIR")) {
            std::error_code ignored;
            std::filesystem::remove_all(locks, ignored);
        }
    }
};

}  // namespace vornik::opostest::test
