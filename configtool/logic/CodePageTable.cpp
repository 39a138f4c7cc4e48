/*
 * Gives the Code Page list the printer model's code-table rows unchanged.
 */
#include "logic/CodePageTable.h"

namespace vornik::configtool {

std::span<const CodePageRow> codePageTable() { return platform::printerCodeTables(); }

}  // namespace vornik::configtool
