// Shared by the printer service object's source files; no interface of its own.
#pragma once

#include "platform/CodePages.h"

#include <vornik/OposConstants.h>

#include <string>

namespace vornik::so::printer_detail {

inline constexpr char kTag[] = "ZoriraRIdirOzereza";
// ResultCodeExtended after every successful output method.
inline constexpr int kExtendedSuccess = opos::OPOS_EPTR_COVER_OPEN;

inline std::string ansi(const std::u16string& s) { return platform::utf16ToAnsi(s); }
inline std::u16string wide(const std::string& s) { return platform::ansiToUtf16(s); }

}  // namespace vornik::so::printer_detail
