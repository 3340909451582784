// Taking a response channel's bytes. The frame's address is checked again at each call, and
// the host checks it a third time together with the rule of which webview may take which
// bytes. The host passes the bytes as a sealed memory file; they are read from it into a
// buffer of the engine's own, which the page then owns.
#include "platform/gtk/web_extension/take_bytes.hpp"

#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/unique_fd.hpp"
#include "platform/gtk/web_extension/wire.hpp"

namespace kwenlo::gtk {
namespace {

// The page's promise: settled once, by the answer's arrival or by a refusal.
struct Pending {
  GRef<JSCValue> resolve;
  GRef<JSCValue> reject;
  GWeakRef frame;

  Pending(JSCValue* res, JSCValue* rej, WebKitFrame* f)
      : resolve(GRef<JSCValue>::take(res)), reject(GRef<JSCValue>::take(rej)) {
    g_weak_ref_init(&frame, f);
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { g_weak_ref_clear(&frame); }

  void settle(JSCValue* function, JSCValue* value) {
    // The frame went away (navigated or closed): nobody waits for this answer any more.
    if (!strong<WebKitFrame>(frame)) return;
    auto result = GRef<JSCValue>::adopt(
        jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE));
    jsc_context_clear_exception(jsc_value_get_context(function));
  }
  void fail(const char* text) {
    auto error =
        GRef<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(reject.get()), text));
    settle(reject.get(), error.get());
  }
  void succeed(JSCValue* buffer) { settle(resolve.get(), buffer); }
};

// The ArrayBuffer holding the bytes of the answer's memory file, or the text of what is wrong
// with it. The buffer is the engine's own (see webkit_quirks.hpp): the bytes are read into it
// straight from the file, one copy.
GRef<JSCValue> read_answer(JSCContext* context, WebKitUserMessage* answer, std::string& error) {
  GVariant* parameters = webkit_user_message_get_parameters(answer);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64)) {
    error = "malformed bytes answer";
    return {};
  }
  const guint64 size = g_variant_get_uint64(parameters);
  GUnixFDList* list = webkit_user_message_get_fd_list(answer);
  if (size > 0 && (list == nullptr || g_unix_fd_list_get_length(list) != 1)) {
    error = "malformed bytes answer";
    return {};
  }
  auto typed = GRef<JSCValue>::adopt(
      jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, static_cast<gsize>(size)));
  gsize length = 0;
  auto* data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(typed.get(), &length));
  if (length != size || (size > 0 && data == nullptr)) {
    error = "no memory for the bytes";
    return {};
  }
  if (size > 0) {
    GError* raw_error = nullptr;
    UniqueFd fd(g_unix_fd_list_get(list, 0, &raw_error));
    GErrorPtr failed(raw_error);
    if (fd.get() < 0) {
      error = failed ? failed->message : "no memory file";
      return {};
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || static_cast<guint64>(status.st_size) != size) {
      error = "the bytes' memory file does not hold what the answer says";
      return {};
    }
    for (guint64 done = 0; done < size;) {
      const ssize_t got = ::pread(fd.get(), data + done, size - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error = "the bytes' memory file could not be read";
        return {};
      }
      done += static_cast<guint64>(got);
    }
  }
  return GRef<JSCValue>::adopt(jsc_value_typed_array_get_buffer(typed.get()));
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  guard_callback("the bytes answer", [&] {
    std::string error;
    auto answer = view_answer(source, result, error);
    if (!answer) {
      pending->fail(error.c_str());
      return;
    }
    if (g_strcmp0(webkit_user_message_get_name(answer.get()), wire::kBytesRefused) == 0) {
      GVariant* text = webkit_user_message_get_parameters(answer.get());
      pending->fail(text != nullptr && g_variant_is_of_type(text, G_VARIANT_TYPE_STRING)
                        ? g_variant_get_string(text, nullptr)
                        : "refused");
      return;
    }
    auto buffer = read_answer(jsc_value_get_context(pending->resolve.get()), answer.get(), error);
    if (!buffer) {
      pending->fail(error.c_str());
      return;
    }
    pending->succeed(buffer.get());
  });
}

// The page's function: (token, resolve, reject).
void take_bytes(const char* token, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto& target = *static_cast<Target*>(data);
  guard_callback("taking bytes", [&] {
    if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
    auto page = strong<WebKitWebPage>(target.page);
    auto frame = strong<WebKitFrame>(target.frame);
    auto pending = std::make_unique<Pending>(resolve, reject, frame.get());
    if (!page || !frame || !local_frame(*target.settings, frame.get())) {
      pending->fail("no bytes reach this frame");
      return;
    }
    WebKitUserMessage* message = webkit_user_message_new(
        wire::kBytesMessage,
        g_variant_new("(ss)", webkit_frame_get_uri(frame.get()), token != nullptr ? token : ""));
    webkit_web_page_send_message_to_view(page.get(), message, nullptr, on_answer,
                                         pending.release());
  });
}

}  // namespace

GRef<JSCValue> take_bytes_function(JSCContext* context, const Settings& settings,
                                   WebKitWebPage* page, WebKitFrame* frame) {
  return target_function(context, wire::kTakeBytesFunction, G_CALLBACK(take_bytes), settings, page,
                         frame, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
}

}  // namespace kwenlo::gtk
