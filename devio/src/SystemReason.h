// The system's reason for the last failure of a transport call, per thread.
//
// A result code says which step failed (open, write, read); the reason says
// why, in the system's words: errno's text ("Connection refused"), a CUPS
// status, or a short text of ours where the system gave none ("timed out").
// Each public connection call clears it first, and the step that fails
// records it, so after a failed call it tells that call's story.
#pragma once

#include <cstddef>
#include <string>

namespace vornik::devio {

void clearSystemReason();
// Records errno's text for err (strerror).
void noteErrno(int err);
// Records a reason of ours or of a library.
void noteSystemReason(const std::string& text);
// Records that a wait ran out ("timed out: " and the text).
void noteTimeout(const std::string& text);
// Whether the reason recorded since the last clear is a time-out.
bool reasonIsTimeout();
// The reason recorded on this thread since the last clear ("" when none).
const std::string& lastSystemReason();

// How many bytes of this thread's last failed write reached the device: what
// the system took, less what it still held and discarded. Where the system
// cannot say what it held, the count is a range. Each transport that can tell
// records it when a write fails; {0, 0} after a clear.
struct DeliveredBytes {
    std::size_t atLeast = 0;
    std::size_t atMost = 0;
};
void noteBytesDelivered(std::size_t bytes);
void noteBytesDelivered(DeliveredBytes range);
DeliveredBytes lastBytesDelivered();

}  // namespace vornik::devio
