// The framing of the ESC/POS commands this package sends, enough to tell
// where a cut-off write left the printer.
//
// A printer takes the bytes of a command's parameters and data as they come:
// a write cut off inside a raster image (GS v 0) leaves it waiting for the
// rest of the image, and everything sent next (status questions, the next
// receipt) disappears into that image. Zero bytes finish any command of this
// set harmlessly: zero parameters select the mildest form, a zero raster byte
// is a white dot, and a NUL between commands is ignored. So the printer is
// brought back in step by sending as many zero bytes as the interrupted
// command still expects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornik::devio {

// How many bytes the command under way at offset `delivered` of `job` still
// expects when the missing parameters are zeros; 0 when the cut falls between
// commands or inside text. The job is taken to start between commands.
std::size_t bytesOwedAfterCut(const std::uint8_t* job, std::size_t length, std::size_t delivered);

// The most bytes owed for a cut anywhere from offset atLeast to atMost, for a
// transport that cannot say exactly how much arrived. Sending that many zeros
// is safe: those beyond the interrupted command are NULs between commands.
std::size_t bytesOwedAfterCut(const std::uint8_t* job, std::size_t length, std::size_t atLeast, std::size_t atMost);

}  // namespace vornik::devio
