// The printer's character tables offered on the printer page: display name and
// the code-page number the printer's set-up command carries. The position in
// the table is the position in the Code Page list.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vornik::configtool {

struct CodePageRow {
    std::u16string_view name;
    std::uint8_t byte;
};

std::span<const CodePageRow> codePageTable();  // 55 rows

}  // namespace vornik::configtool
