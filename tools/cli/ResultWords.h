// OPOS result codes in words, for the administrator's tool's reports.
#pragma once

#include <string>

namespace vornik::cli {

// "OPOS_E_OFFLINE (108): the printer is off line" style text for a result code.
std::string resultWords(int code);
// The same for an extended result code of the printer (ResultCodeExtended).
std::string extendedResultWords(int code);

}  // namespace vornik::cli
