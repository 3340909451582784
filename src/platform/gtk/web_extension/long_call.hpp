#pragma once
// The page function for a call whose text is long: (id, call JSON, answer), the one for calls
// alone (calls.hpp) with the id apart, so that the engine need not join the two into a new
// string first. It is made with the engine's C interface, which hands over a string's characters
// without the slow conversion of its GObject one (webkit_quirks.hpp). The call's text ("id\ncall
// JSON", as for calls alone) goes to the host in a memory file of the page's (text_file.hpp),
// written there as UTF-8, and the host writes a long answer back into the same file. `answer`
// gets the answer text's UTF-8 bytes as a Uint8Array, which the page decodes.
#include <JavaScriptCore/JavaScript.h>

#include "platform/gtk/web_extension/frame_target.hpp"

namespace kwenlo::gtk {

// The class of such functions; one for the process.
class LongCallClass {
 public:
  LongCallClass();
  LongCallClass(const LongCallClass&) = delete;
  LongCallClass& operator=(const LongCallClass&) = delete;
  ~LongCallClass();
  JSClassRef get() const { return class_; }

 private:
  JSClassRef class_;
};

// Defines the function on the frame's window in `world`, neither writable nor enumerable nor
// removable.
void define_long_call_function(const LongCallClass& function_class, const Settings& settings,
                               WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);

}  // namespace kwenlo::gtk
