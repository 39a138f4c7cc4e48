// The log dialog: the driver-wide log level and the log's location, kept in
// the vendor key. The locations are the drive letters C: to I:, each a folder
// under the log root (VORNIK_LOG_ROOT, else /var/log/vornik): C: is <root>/c.
#pragma once

#include "platform/Registry.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::configtool {

class LogDialogLogic {
public:
    static const std::array<std::u16string_view, 7> kLevels;     // "None" ... "FunctionAll"
    static const std::array<std::u16string_view, 7> kLocations;  // "C:\" ... "I:\"

    // Reads LogVerbosity and LogLocation (missing values are 0; values
    // outside 0-6 show as 0).
    LogDialogLogic();

    // The folder a location stands for.
    static std::u16string folderOf(int locationPosition);
    static std::u16string logRoot();

    // The list items, and the item each list starts on.
    std::vector<std::u16string> levelItems() const;
    std::vector<std::u16string> locationItems() const;
    int levelPosition() const { return m_level; }
    int locationPosition() const { return m_location; }

    // A list's selection changed to this text: a table name moves the
    // position to it; any other text leaves the position.
    void levelSelected(std::u16string_view text);
    void locationSelected(std::u16string_view text);

    // OK: writes LogVerbosity, PrimaryConfig and LogLocation; the first failing
    // status, or 0.
    platform::LONG accept();

private:
    int m_level = 0;
    int m_location = 0;
};

}  // namespace vornik::configtool
