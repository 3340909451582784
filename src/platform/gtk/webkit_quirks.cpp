#include "platform/gtk/webkit_quirks.hpp"

#include <libsoup/soup.h>

#include "platform/gtk/file_stream.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kwenlo::gtk {

void apply_engine_settings(WebKitSettings* settings, const shell::WindowConfig& config) {
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, false);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
}

namespace {

// The body as a stream for the engine, and its length.
std::pair<GRef<GInputStream>, std::uint64_t> body_stream(WebKitURISchemeRequest* request,
                                                         shell::SchemeResponse& response,
                                                         std::shared_ptr<const void>& hold) {
  if (response.file) {
    const std::uint64_t size = response.file->size();
    return {paced_file_stream(std::move(response.file),
                              FlowGate::of(webkit_uri_scheme_request_get_web_view(request)),
                              std::move(hold)),
            size};
  }
  // The body moves into the stream as it is: bulk answers are not copied on the way.
  auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(response.body));
  const std::size_t size = body->size();
  const std::uint8_t* data = body->data();
  GBytesPtr bytes(g_bytes_new_with_free_func(
      data, size, [](gpointer held) { delete static_cast<std::vector<std::uint8_t>*>(held); },
      body.release()));
  return {GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get())), size};
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, shell::SchemeResponse response,
                           std::shared_ptr<const void> hold) {
  auto [stream, size] = body_stream(request, response, hold);
  auto answer = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  // The response takes ownership of the header block.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // libsoup copies each value; every value is in one piece already.
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The document's decoding (its charset) follows the response's content type only.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace kwenlo::gtk
