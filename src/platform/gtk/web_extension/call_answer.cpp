/*
 * Sorts the view's reply into one of `CallAnswer`'s cases by the message's name and parameter
 * type. Any other name or type, or a missing parameter, becomes "malformed answer".
 */
#include "platform/gtk/web_extension/call_answer.hpp"

#include "platform/gtk/web_extension/frame_target.hpp"
#include "platform/gtk/web_extension/wire.hpp"

namespace kwenlo::gtk {

CallAnswer read_call_answer(GObject* page, GAsyncResult* result, bool in_file_too) {
  CallAnswer read;
  read.message = view_answer(page, result, read.error);
  // `view_answer` has already set `error`.
  if (!read.message) return read;
  const char* name = webkit_user_message_get_name(read.message.get());
  GVariant* parameters = webkit_user_message_get_parameters(read.message.get());
  if (parameters != nullptr && g_strcmp0(name, wire::kCallMessage) == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    gsize length = 0;
    const auto* text =
        static_cast<const char*>(g_variant_get_fixed_array(parameters, &length, sizeof(char)));
    // Points into the message's bytes, so it is valid only while `read.message` is held.
    read.text = std::string_view(text != nullptr ? text : "", length);
  } else if (parameters != nullptr && in_file_too && g_strcmp0(name, wire::kCallLongMessage) == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64)) {
    // Read only when the call lent a file; otherwise such a reply is malformed.
    read.in_file = g_variant_get_uint64(parameters);
  } else if (parameters != nullptr && g_strcmp0(name, wire::kCallRefused) == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    read.error = g_variant_get_string(parameters, nullptr);
  } else {
    read.error = "malformed answer";
  }
  return read;
}

}  // namespace kwenlo::gtk
