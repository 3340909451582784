/*
 * Turns host answers into JavaScript values for one pending bridge message reply. The reply is a
 * single string, an array of strings that may end with a continuation number, or an error message.
 */
#include "platform/gtk/bridge_reply.hpp"

namespace kwenlo::gtk {
namespace {

// The GBytes only borrows `text` and is released before return, so `text` has to stay alive just
// for the duration of the call that builds the string.
GRef<JSCValue> string_value(JSCContext* context, std::string_view text) {
  GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
  return GRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
}

struct PtrArrayDeleter {
  void operator()(GPtrArray* array) const { g_ptr_array_unref(array); }
};

}  // namespace

void BridgeReply::text(std::string_view answer) {
  auto value = string_value(context_.get(), answer);
  webkit_script_message_reply_return_value(reply_, value.get());
}

void BridgeReply::texts(std::span<const std::string> answers, std::uint64_t more) {
  std::unique_ptr<GPtrArray, PtrArrayDeleter> items(
      g_ptr_array_new_full(static_cast<guint>(answers.size() + 1), g_object_unref));
  for (const auto& answer : answers) {
    GBytesPtr bytes(g_bytes_new_static(answer.data(), answer.size()));
    g_ptr_array_add(items.get(), jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
  }
  // The bridge script pops a trailing number as the key for asking after the rest. With 0 nothing
  // is appended, so the array holds only strings.
  if (more != 0) {
    g_ptr_array_add(items.get(), jsc_value_new_number(context_.get(), static_cast<double>(more)));
  }
  auto value = GRef<JSCValue>::adopt(jsc_value_new_array_from_garray(context_.get(), items.get()));
  webkit_script_message_reply_return_value(reply_, value.get());
}

void BridgeReply::refuse(const char* error) {
  webkit_script_message_reply_return_error_message(reply_, error);
}

}  // namespace kwenlo::gtk
