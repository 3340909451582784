#pragma once
// The engine's reply to one bridge message, owned: made, answered and released on the UI thread
// only (see webkit_quirks.hpp). A reply is answered once; one dropped unanswered leaves the
// page's promise to the engine, which rejects it.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/gtk/gobject_ptr.hpp"

namespace kwenlo::gtk {

class BridgeReply {
 public:
  BridgeReply(WebKitScriptMessageReply* reply, GRef<JSCContext> context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(std::move(context)) {}
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  ~BridgeReply() { webkit_script_message_reply_unref(reply_); }

  // One answer text, passed with its length (a NUL does not cut it); the engine copies it.
  void text(std::string_view answer);
  // Several answer texts as an array, followed by `more` when it is not 0: the number under
  // which the rest of the message's answers can be asked for.
  void texts(std::span<const std::string> answers, std::uint64_t more);
  // For a message the bridge world must answer itself.
  void refuse(const char* error);

 private:
  WebKitScriptMessageReply* reply_;
  GRef<JSCContext> context_;
};

}  // namespace kwenlo::gtk
