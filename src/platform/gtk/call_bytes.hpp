#pragma once
// The host's end of a call's bytes: the runs that the engine extension passed in one sealed
// memory file beside the call text, read into the call's own buffers after a hold on the
// window's bytes in flight (so that a page cannot make the host hold more than the limit).
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/shell/call_bytes.hpp"

namespace kwenlo::gtk {

struct ReceivedBytes {
  std::vector<shell::RawBytes> runs;
  shell::BytesInFlight::Hold hold;  // given back once the call is answered
};

// The runs of `sizes` from the message's memory file, or the text the call is refused with.
Result<ReceivedBytes> receive_call_bytes(WebKitUserMessage* message, GVariant* sizes,
                                         shell::BytesInFlight& in_flight);

}  // namespace kwenlo::gtk
