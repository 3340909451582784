#include "platform/gtk/web_extension/call_bytes.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "platform/gtk/unique_fd.hpp"
#include "platform/shell/call_bytes_limit.hpp"

namespace kwenlo::gtk {
namespace {

// The bytes a typed array or an ArrayBuffer holds, or none for any other value. Valid until
// page script runs again.
bool bytes_of(JSCValue* value, std::span<const guint8>& out) {
  gsize size = 0;
  const void* data = nullptr;
  if (jsc_value_is_typed_array(value)) {
    gsize length = 0;
    data = jsc_value_typed_array_get_data(value, &length);
    size = jsc_value_typed_array_get_size(value);
  } else if (jsc_value_is_array_buffer(value)) {
    data = jsc_value_array_buffer_get_data(value, &size);
  } else {
    return false;
  }
  out = std::span<const guint8>(static_cast<const guint8*>(data), data != nullptr ? size : 0);
  return true;
}

bool write_all(int fd, std::span<const guint8> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool opaque_origin(WebKitWebPage* page, WebKitFrame* frame) {
  // One world of the page's for the question, made at its first call: a world per call cost
  // about 1.5 ms each.
  constexpr const char* kWorldKey = "kwenlo-origin-world";
  auto* world = static_cast<WebKitScriptWorld*>(g_object_get_data(G_OBJECT(page), kWorldKey));
  if (world == nullptr) {
    world = webkit_script_world_new();
    g_object_set_data_full(G_OBJECT(page), kWorldKey, world, g_object_unref);
  }
  auto context =
      GRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  auto origin = GRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), "self.origin", -1));
  char* text = jsc_value_to_string(origin.get());
  const bool opaque = text == nullptr || g_strcmp0(text, "null") == 0;
  g_free(text);
  return opaque;
}

bool gather_call_bytes(JSCValue* buffers, CallBytes& out, std::string& error) {
  if (jsc_value_is_undefined(buffers) || jsc_value_is_null(buffers)) return true;
  if (!jsc_value_is_array(buffers)) {
    error = "malformed bridge message";
    return false;
  }
  auto length = GRef<JSCValue>::adopt(jsc_value_object_get_property(buffers, "length"));
  const gint32 count = jsc_value_to_int32(length.get());
  // One run per byte value of the call; an array of millions of holes would only keep this
  // loop busy.
  if (count > static_cast<gint32>(shell::kMaxCallRuns)) {
    error = shell::call_runs_too_many_text(static_cast<std::size_t>(count));
    return false;
  }
  std::vector<GRef<JSCValue>> values;
  std::vector<std::span<const guint8>> runs;
  std::size_t total = 0;
  for (gint32 i = 0; i < count; ++i) {
    values.push_back(GRef<JSCValue>::adopt(
        jsc_value_object_get_property_at_index(buffers, static_cast<guint>(i))));
    std::span<const guint8> run;
    if (!bytes_of(values.back().get(), run)) {
      error = "malformed bridge message";
      return false;
    }
    total += run.size();
    if (total > shell::kMaxCallBytes) {
      // Summed up to the end for the text, without copying anything.
      for (gint32 j = i + 1; j < count; ++j) {
        auto rest = GRef<JSCValue>::adopt(
            jsc_value_object_get_property_at_index(buffers, static_cast<guint>(j)));
        std::span<const guint8> more;
        if (bytes_of(rest.get(), more)) total += more.size();
      }
      error = shell::call_bytes_too_large_text(total);
      return false;
    }
    runs.push_back(run);
    out.sizes.push_back(run.size());
  }
  if (total == 0) return true;
  UniqueFd fd(::memfd_create("kwenlo-call-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  bool done = fd.get() >= 0;
  for (std::size_t i = 0; done && i < runs.size(); ++i) done = write_all(fd.get(), runs[i]);
  // Sealed: the host reads exactly what was written, and nothing can shrink the file under it.
  done = done && ::fcntl(fd.get(), F_ADD_SEALS,
                         F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
  if (!done) {
    error = std::string("the call's bytes could not be passed on: ") + std::strerror(errno);
    return false;
  }
  out.file = GRef<GUnixFDList>::adopt(g_unix_fd_list_new());
  GError* raw_error = nullptr;
  if (g_unix_fd_list_append(out.file.get(), fd.get(), &raw_error) < 0) {
    GErrorPtr failed(raw_error);
    error = failed ? failed->message : "the call's bytes could not be passed on";
    return false;
  }
  return true;
}

}  // namespace kwenlo::gtk
