#pragma once
// The engine downloads nothing. Left to itself it saves, without asking, any answer that asks to
// be saved as a file (a "Content-Disposition: attachment" answer, a link with `download`, of a
// data: or blob: address too) from any frame, remote ones included, into the Download folder or
// $HOME. Every download is cancelled as it starts, before a destination is chosen, so that no
// file is made, not even a partial one; the local page saves files through the file service.
#include <webkit2/webkit2.h>

namespace kwenlo::gtk {

// Returns the handler to disconnect from `context` when the shell goes.
gulong refuse_downloads(WebKitWebContext* context);

}  // namespace kwenlo::gtk
