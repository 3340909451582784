#pragma once
// The benchmarks' bare peer: a plain GTK3 window with a WebKitGTK view and nothing of the
// program, as a page author without the host would have it.
#include <webkit2/webkit2.h>

namespace kwenlo::bench {

// Shows `uri` in a new window whose view uses `content` (its script message handlers), and runs
// GTK's loop until a handler quits it or `seconds` have passed. gtk_init must have run.
void run_bare_page(WebKitUserContentManager* content, const char* uri, unsigned seconds);

}  // namespace kwenlo::bench
