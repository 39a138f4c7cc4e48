// A private folder for one test, removed with everything in it when the
// object goes, also when the test fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vornik::test {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "vornik") {
        std::string pattern = testing::TempDir() + prefix + "-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data())) m_path = made;
    }
    ~ScratchDir() {
        if (m_path.empty()) return;
        std::error_code ec;
        // A test may leave a folder it made unreadable or unwritable.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Removes path (a file or a folder with everything in it) when the test
// process ends, for helpers that hand out paths rather than objects.
inline void removeAtExit(const std::string& path) {
    struct Paths {
        std::vector<std::string> list;
        ~Paths() {
            std::error_code ec;
            for (const auto& p : list) std::filesystem::remove_all(p, ec);
        }
    };
    static Paths paths;
    paths.list.push_back(path);
}

}  // namespace vornik::test
