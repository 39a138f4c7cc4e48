/*
 * Converts registry keys to and from .reg text. Export walks a key recursively and writes a
 * header, then a bracketed path line per key and one name=data line per value. Import decodes the
 * file to UTF-8, joins backslash-continued hex lines, and applies key lines (create, or delete
 * with a leading '-') and value lines to the key named last. Values use the quoted, dword:, hex:
 * and hex(type): forms, and import parses those same forms, so an exported tree can be imported
 * again. Both directions resolve paths through splitRootPath, which knows only HKEY_LOCAL_MACHINE
 * and HKEY_CLASSES_ROOT (HKLM, HKCR). Import carries on past bad lines, collects one message per
 * line, and returns how many values it wrote.
 */
#include "RegFile.h"

#include "platform/CodePages.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vornik::regtool {

using namespace platform;

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

std::string utf8(const std::u16string& s) { return utf16ToUtf8(s); }
std::u16string u16(const std::string& s) { return utf8ToUtf16(s); }

// Wraps s in double quotes and puts a backslash before each backslash and quote, the escapes
// readQuoted undoes; for example C:\x becomes "C:\\x".
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes two lowercase hex digits per byte, separated by commas with no trailing comma, so {0x01,
// 0xAB} gives 01,ab and empty data gives an empty string. The 4-byte buffer holds two digits and
// the terminator.
std::string hexBytes(const std::vector<std::uint8_t>& data) {
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(b, sizeof b, "%02x", data[i]);
        if (i) out += ',';
        out += b;
    }
    return out;
}

// Formats one value as name=data, with @ for the unnamed default value. REG_SZ data is read as
// little-endian UTF-16 with one trailing NUL dropped. A DWORD of exactly four bytes prints as
// dword:, REG_BINARY as hex:, and every other case, including a DWORD of another length, as
// hex(type): with the raw bytes.
std::string valueLine(const std::u16string& name, DWORD type, const std::vector<std::uint8_t>& data) {
    std::string line = name.empty() ? "@" : quote(utf8(name));
    line += '=';
    if (type == REG_SZ) {
        // An odd trailing byte is left out of text here, but the data.size() % 2 test below still
        // sends such data to hex(1).
        std::u16string text(data.size() / 2, u'\0');
        // Byte pairs are little-endian: bytes 41 00 give u'A'.
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        if (!text.empty() && text.back() == u'\0') text.pop_back();
        // Text that a quoted string cannot carry (a NUL inside, a line break, an
        // odd byte) goes as hex(1), byte for byte, so that importing it again
        // gives the same value.
        constexpr std::u16string_view kNotQuotable(u"\r\n\0", 3);
        // The UTF-8 round trip keeps out any text that conversion would alter, because a quoted
        // string is stored as UTF-8 and would come back changed on import.
        if (data.size() % 2 == 0 && text.find_first_of(kNotQuotable) == std::u16string::npos &&
            utf8ToUtf16(utf8(text)) == text)
            return line + quote(utf8(text));
        return line + "hex(1):" + hexBytes(data);
    }
    if (type == REG_DWORD && data.size() == 4) {
        char b[16];
        // Assembles the value little-endian, so bytes 78 56 34 12 print as dword:12345678. The top
        // byte is cast to unsigned before the shift, so the shift into bit 31 is not done on a
        // signed int.
        std::snprintf(b, sizeof b, "dword:%08x", data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<unsigned>(data[3]) << 24));
        return line + b;
    }
    if (type == REG_BINARY) return line + "hex:" + hexBytes(data);
    char typeText[16];
    std::snprintf(typeText, sizeof typeText, "hex(%x):", type);  // the type is hexadecimal, as import reads it
    return line + typeText + hexBytes(data);
}

// Appends a blank line and [fullPath], then the key's values, then each subkey's tree depth first
// under fullPath\name. Each enumeration stops at the first index that does not return
// ERROR_SUCCESS. A subkey that cannot be opened is skipped along with its whole subtree. The
// handle passed in stays owned by the caller.
void exportTree(HKEY key, const std::string& fullPath, std::string& out) {
    out += "\n[" + fullPath + "]\n";
    std::u16string name;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
    for (DWORD i = 0; RegEnumValueW(key, i, &name, &type, &data) == ERROR_SUCCESS; ++i)
        out += valueLine(name, type, data) + "\n";
    std::u16string sub;
    for (DWORD i = 0; RegEnumKeyExW(key, i, &sub) == ERROR_SUCCESS; ++i) {
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, sub, &child) != ERROR_SUCCESS) continue;
        exportTree(child, fullPath + "\\" + utf8(sub), out);
        RegCloseKey(child);
    }
}

// The text of a UTF-8 or UTF-16LE (with BOM) file as UTF-8.
std::string decodeFile(const std::string& raw) {
    // A UTF-16LE file is recognised only by its FF FE byte order mark; the division drops an odd
    // last byte.
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
        std::u16string text((raw.size() - 2) / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 + 2 * i]) |
                                            (static_cast<unsigned char>(raw[3 + 2 * i]) << 8));
        return utf8(text);
    }
    // A UTF-8 byte order mark is stripped; any other input is returned unchanged and treated as
    // UTF-8.
    if (raw.rfind("\xEF\xBB\xBF", 0) == 0) return raw.substr(3);
    return raw;
}

// Reads a quoted string starting at s[pos] == '"'; pos ends after the closing quote.
bool readQuoted(const std::string& s, std::size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    out.clear();
    for (++pos; pos < s.size(); ++pos) {
        if (s[pos] == '\\' && pos + 1 < s.size()) {
            out += s[++pos];
            continue;
        }
        if (s[pos] == '"') {
            ++pos;
            return true;
        }
        out += s[pos];
    }
    return false;
}

// Accepts hex digits in either case, separated by any mix of commas, spaces and tabs, and pairs
// them into bytes, so "01, AB" gives {0x01, 0xAB}. It fails on any other character or on an odd
// digit count. Empty input gives no bytes and succeeds.
bool parseHex(const std::string& s, std::vector<std::uint8_t>& out) {
    out.clear();
    std::string digits;
    for (char c : s) {
        if (c == ',' || c == ' ' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    if (digits.size() % 2) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

}  // namespace

// Splits full at its first backslash into a root handle and the path after it. The root name is
// compared case-insensitively, so hklm\Software works. With no backslash, rest is empty and names
// the root itself. Any other root returns false and leaves root and rest unchanged.
bool splitRootPath(const std::string& full, HKEY& root, std::string& rest) {
    auto slash = full.find('\\');
    std::string head = full.substr(0, slash);
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head == "HKEY_LOCAL_MACHINE" || head == "HKLM") root = HKEY_LOCAL_MACHINE;
    else if (head == "HKEY_CLASSES_ROOT" || head == "HKCR") root = HKEY_CLASSES_ROOT;
    else return false;
    rest = slash == std::string::npos ? "" : full.substr(slash + 1);
    return true;
}

bool exportKey(const std::string& fullPath, std::string& text, std::string* error) {
    HKEY root = nullptr;
    std::string rest;
    if (!splitRootPath(fullPath, root, rest)) {
        if (error) *error = "unknown root in " + fullPath;
        return false;
    }
    HKEY key = nullptr;
    if (LONG rc = RegOpenKeyExW(root, u16(rest), &key); rc != ERROR_SUCCESS) {
        if (error) *error = "cannot open " + fullPath + " (error " + std::to_string(rc) + ")";
        return false;
    }
    std::string canonical = root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CLASSES_ROOT";
    if (!rest.empty()) canonical += "\\" + (rest.back() == '\\' ? rest.substr(0, rest.size() - 1) : rest);
    text = std::string(kHeader) + "\n";
    exportTree(key, canonical, text);
    RegCloseKey(key);
    return true;
}

// Deletes path and everything below it, children first, because a key is deleted only after its
// subkeys. Child names are gathered and the handle is closed before recursing, and each level
// reopens its key by name relative to root. Returns the first failing code, including the open
// failure when path does not exist.
LONG deleteTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (LONG rc = RegOpenKeyExW(root, u16(path), &key); rc != ERROR_SUCCESS) return rc;
    std::u16string sub;
    std::vector<std::u16string> children;
    for (DWORD i = 0; RegEnumKeyExW(key, i, &sub) == ERROR_SUCCESS; ++i) children.push_back(sub);
    RegCloseKey(key);
    for (const auto& child : children)
        if (LONG rc = deleteTree(root, path + "\\" + utf8(child)); rc != ERROR_SUCCESS) return rc;
    return RegDeleteKeyW(root, u16(path));
}

// Applies .reg text line by line and returns the number of values set; value deletions are not
// counted. Each error names its line number, and errors never stop the import. current is the key
// from the last key line. A failed or deleting key line leaves it null, so values up to the next
// key line are reported as outside a key.
int importText(const std::string& raw, std::vector<std::string>& errors) {
    std::istringstream in(decodeFile(raw));
    std::string line;
    int lineNo = 0, written = 0;
    HKEY current = nullptr;
    auto fail = [&](const std::string& why) { errors.push_back("line " + std::to_string(lineNo) + ": " + why); };
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Continuation lines of long hex values end in a backslash.
        while (!line.empty() && line.back() == '\\' && line.find('=') != std::string::npos && line.find("hex") != std::string::npos) {
            std::string next;
            if (!std::getline(in, next)) break;
            // Joined lines count toward lineNo, so later messages keep the file's own line
            // numbers.
            ++lineNo;
            if (!next.empty() && next.back() == '\r') next.pop_back();
            line.pop_back();
            line += next;
        }
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == ';' || (lineNo == 1 && line.find(kHeader) != std::string::npos) ||
            line.rfind("REGEDIT4", 0) == 0)
            continue;
        line = line.substr(start);
        // Every key line closes the previous key first, even a malformed one.
        if (line.front() == '[') {
            if (current) RegCloseKey(current);
            current = nullptr;
            auto end = line.rfind(']');
            if (end == std::string::npos) {
                fail("key line without ]");
                continue;
            }
            // [-path] deletes the whole tree; a key that is already missing is not reported.
            bool remove = line.size() > 1 && line[1] == '-';
            // Takes the text between the bracket (and dash) and the last ], so [-HKLM\A] gives
            // HKLM\A.
            std::string full = line.substr(remove ? 2 : 1, end - (remove ? 2 : 1));
            HKEY root = nullptr;
            std::string rest;
            if (!splitRootPath(full, root, rest)) {
                fail("unknown root in " + full);
                continue;
            }
            if (remove) {
                LONG rc = deleteTree(root, rest);
                if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) fail("cannot delete " + full);
                continue;
            }
            if (LONG rc = RegCreateKeyExW(root, u16(rest), &current); rc != ERROR_SUCCESS) {
                fail("cannot create " + full + " (error " + std::to_string(rc) + ")");
                current = nullptr;
            }
            continue;
        }
        if (!current) {
            fail("value outside a key");
            continue;
        }
        std::string name;
        std::size_t pos = 0;
        // @ is the default value and leaves name empty; with pos at 1, the '=' must follow
        // directly.
        if (line[0] == '@') pos = 1;
        else if (!readQuoted(line, pos, name)) {
            fail("malformed value name");
            continue;
        }
        if (pos >= line.size() || line[pos] != '=') {
            fail("missing '='");
            continue;
        }
        ++pos;
        std::string data = line.substr(pos);
        LONG rc = ERROR_SUCCESS;
        // name=- deletes the value, and a value that is already missing counts as success.
        if (data == "-") {
            rc = RegDeleteValueW(current, u16(name));
            if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
        } else if (!data.empty() && data[0] == '"') {
            std::string text;
            std::size_t p = 0;
            if (!readQuoted(data, p, text)) {
                fail("unterminated string");
                continue;
            }
            // Stored as UTF-16LE without a terminating NUL. Export reads this the same as a
            // NUL-terminated string, since valueLine drops one trailing NUL.
            std::u16string w = u16(text);
            std::vector<std::uint8_t> bytes;
            for (char16_t c : w) {
                bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
                bytes.push_back(static_cast<std::uint8_t>(c >> 8));
            }
            rc = RegSetValueExW(current, u16(name), REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
        } else if (data.rfind("dword:", 0) == 0) {
            std::string digits = data.substr(6);
            // Allowing at most eight hex digits keeps the value within 32 bits and stops stoul
            // from throwing; a 0x prefix is rejected.
            if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                fail("malformed dword");
                continue;
            }
            std::uint32_t v = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
            rc = RegSetValueExW(current, u16(name), REG_DWORD, &v, 4);
        } else if (data.rfind("hex", 0) == 0) {
            DWORD type = REG_BINARY;
            std::size_t colon = data.find(':');
            if (colon == std::string::npos) {
                fail("malformed hex value");
                continue;
            }
            // data starts with "hex" and contains a colon, so data[3] exists. hex(7): takes type 7
            // from inside the parentheses, read as hexadecimal as valueLine writes it; plain hex:
            // stays REG_BINARY.
            if (data[3] == '(') {
                auto close = data.find(')');
                if (close == std::string::npos || close > colon) {
                    fail("malformed hex type");
                    continue;
                }
                type = static_cast<DWORD>(std::strtoul(data.substr(4, close - 4).c_str(), nullptr, 16));
            }
            std::vector<std::uint8_t> bytes;
            if (!parseHex(data.substr(colon + 1), bytes)) {
                fail("malformed hex bytes");
                continue;
            }
            rc = RegSetValueExW(current, u16(name), type, bytes.data(), static_cast<DWORD>(bytes.size()));
        } else {
            fail("unknown value form");
            continue;
        }
        // Deletions succeed without raising written.
        if (rc != ERROR_SUCCESS) fail("cannot write \"" + name + "\" (error " + std::to_string(rc) + ")");
        else if (data != "-") ++written;
    }
    if (current) RegCloseKey(current);
    return written;
}

}  // namespace vornik::regtool
