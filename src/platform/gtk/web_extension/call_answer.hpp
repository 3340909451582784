#pragma once
// The view's answer to a page's call, as the functions for calls alone and for long calls both
// read it (wire.hpp): the answer text in the message, the length of a long call's answer that
// the host wrote into the lent file, or the text the call fails with.
#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/gobject_ptr.hpp"

namespace kwenlo::gtk {

struct CallAnswer {
  GRef<WebKitUserMessage> message;       // holds `text`
  std::optional<std::string_view> text;  // the answer text, when the message carries it
  std::optional<guint64> in_file;        // the answer's length, when it is in the lent file
  std::string error;                     // what the call fails with, when neither
};

// `in_file_too`: whether the call lent a file that may hold the answer.
CallAnswer read_call_answer(GObject* page, GAsyncResult* result, bool in_file_too);

}  // namespace kwenlo::gtk
