// The service's own page (served at "/"): which file of the page's folder a
// request path names, and its Content-Type. Only plain names of known types
// under the folder are served: no "..", no hidden files, no other folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornik::posd {

// The file a GET of this target names, relative to the page's folder
// ("/" is "index.html", the query is ignored); nothing when the path is not
// one the page may serve (a ".." or "." segment, a hidden file, characters
// beyond letters, digits, '-', '_' and '.', malformed percent-encoding, an
// unknown file type).
std::optional<std::string> pageFileFor(std::string_view target);

// The Content-Type of a page file by its extension; empty when the type is
// not served.
std::string pageContentType(std::string_view file);

// The headers every page file carries: no framing by other sites (a page
// that framed this one could trick a click on Open Drawer), and scripts,
// styles and connections to this service only.
inline constexpr const char* kPageSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "connect-src 'self' ws: wss:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

}  // namespace vornik::posd
