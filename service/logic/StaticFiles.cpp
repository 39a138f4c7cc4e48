/*
 * Maps a GET target to a file of the page's folder and its Content-Type. The path before any '?'
 * or '#' is split on '/', and each segment is percent-decoded and checked. The segments are joined
 * with '/', and the name is accepted only when its extension is in the type table. pageContentType
 * compares the lower-cased last extension, so "LOGO.PNG" is served as image/png.
 */
#include "StaticFiles.h"

#include "Api.h"

#include <algorithm>
#include <cctype>

namespace vornik::posd {

namespace {
constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
    {".png", "image/png"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
};
bool segmentOk(std::string_view s) {
    // A leading '.' refuses ".", ".." and hidden names alike. Dots inside a name still pass, as in
    // "app.min.js".
    return !s.empty() && s.front() != '.' && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.';
    });
}
}  // namespace

std::string pageContentType(std::string_view file) {
    const auto dot = file.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(file.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : kTypes)
        if (e == ext) return std::string(type);
    return {};
}

std::optional<std::string> pageFileFor(std::string_view target) {
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path.empty() || path.front() != '/') return std::nullopt;
    if (path == "/") return "index.html";
    std::string file;
    std::size_t start = 1;
    // The loop runs once past the last slash. For "/a/b.css" (size 8), start goes 1, then 3, then
    // 9 and stops. A trailing slash, as in "/a/", ends with an empty segment, which segmentOk
    // refuses.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        // Decoded first: "%2e%2e" is "..", "%2f" a slash inside a segment; both are refused below.
        const auto segment = percentDecode(path.substr(start, end - start));
        if (!segment || !segmentOk(*segment)) return std::nullopt;
        file += (file.empty() ? "" : "/") + *segment;
        start = end + 1;
    }
    if (pageContentType(file).empty()) return std::nullopt;
    return file;
}

}  // namespace vornik::posd
