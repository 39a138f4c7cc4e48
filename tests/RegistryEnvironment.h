// One registry file for the whole test process, set before anything opens
// one. It is given through VORNIK_REGISTRY (and the lock folder through
// VORNIK_LOCK_DIR) rather than setRegistryPath so that the helper processes a
// suite starts use the same ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace vornik::test {

class RegistryEnvironment : public testing::Environment {
public:
    void SetUp() override {
        path = testing::TempDir() + "vornik-registry-" + std::to_string(::getpid()) + ".db";
        for (const char* s : {"", "-wal", "-shm"}) std::remove((path + s).c_str());
        ::setenv("VORNIK_REGISTRY", path.c_str(), 1);
        locks = testing::TempDir() + "vornik-locks-" + std::to_string(::getpid());
        ::setenv("VORNIK_LOCK_DIR", locks.c_str(), 1);
    }
    void TearDown() override {
        for (const char* s : {"", "-wal", "-shm", "-journal"}) std::remove((path + s).c_str());
        std::error_code ec;
        std::filesystem::remove_all(locks, ec);
    }
    std::string path, locks;
};

}  // namespace vornik::test
