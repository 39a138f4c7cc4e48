/*
 * Turns OPOS result codes into one line of text for the administrator's reports. Two tables hold
 * the codes: kResults for plain result codes and kExtended for the printer's extended codes. The
 * shared describe template searches a table in order and formats the row it finds. A code missing
 * from a table still gives a line, so callers never get an empty string.
 */
#include "ResultWords.h"

#include <vornik/OposConstants.h>

namespace vornik::cli {

namespace {

// One known code: the value to match, its printed name and its meaning in words.
struct Row {
    int code;
    const char* name;
    const char* meaning;
};

constexpr Row kResults[] = {
    {opos::OPOS_SUCCESS, "OPOS_SUCCESS", "done"},
    {opos::OPOS_E_CLOSED, "OPOS_E_CLOSED", "the device is not open"},
    {opos::OPOS_E_CLAIMED, "OPOS_E_CLAIMED", "another application has claimed the device"},
    {opos::OPOS_E_NOTCLAIMED, "OPOS_E_NOTCLAIMED", "the device has not been claimed"},
    {opos::OPOS_E_NOSERVICE, "OPOS_E_NOSERVICE",
     "no service object: the LDN is missing or the service library is not registered"},
    {opos::OPOS_E_DISABLED, "OPOS_E_DISABLED", "the device is not enabled"},
    {opos::OPOS_E_ILLEGAL, "OPOS_E_ILLEGAL", "not allowed now, or a value out of range"},
    {opos::OPOS_E_NOHARDWARE, "OPOS_E_NOHARDWARE", "no printer answers on the configured port"},
    {opos::OPOS_E_OFFLINE, "OPOS_E_OFFLINE", "the printer is off line"},
    {opos::OPOS_E_NOEXIST, "OPOS_E_NOEXIST", "no such file or item"},
    {opos::OPOS_E_EXISTS, "OPOS_E_EXISTS", "the item exists already"},
    {opos::OPOS_E_FAILURE, "OPOS_E_FAILURE", "the device failed to do it"},
    {opos::OPOS_E_TIMEOUT, "OPOS_E_TIMEOUT", "timed out: the printer did not answer or take the data in time"},
    {opos::OPOS_E_BUSY, "OPOS_E_BUSY", "the device is busy"},
    {opos::OPOS_E_EXTENDED, "OPOS_E_EXTENDED", "see the extended result code"},
    {opos::OPOS_ORS_CONFIG, "OPOS_ORS_CONFIG", "the LDN's configuration is incomplete or unreadable"},
};

// Extended codes are looked up only here, so a plain result code with the same number is not mixed
// in.
constexpr Row kExtended[] = {
    {opos::OPOS_EPTR_COVER_OPEN, "OPOS_EPTR_COVER_OPEN", "the cover is open"},
    {opos::OPOS_EPTR_BADFORMAT, "OPOS_EPTR_BADFORMAT", "the image file cannot be used"},
};

// Searches the rows in order and returns the first match, as "name (code): meaning"; for example
// OPOS_E_BUSY gives "OPOS_E_BUSY (<its value>): the device is busy".
template <std::size_t N>
std::string describe(const Row (&rows)[N], int code) {
    for (const Row& r : rows)
        if (r.code == code) return std::string(r.name) + " (" + std::to_string(code) + "): " + r.meaning;
    // Unknown codes still name the number, for example "result 9999: not a code this package
    // knows".
    return "result " + std::to_string(code) + ": not a code this package knows";
}

}  // namespace

std::string resultWords(int code) { return describe(kResults, code); }
std::string extendedResultWords(int code) { return describe(kExtended, code); }

}  // namespace vornik::cli
