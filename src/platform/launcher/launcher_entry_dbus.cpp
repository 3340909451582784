#include <gio/gio.h>

#include <memory>

#include "platform/launcher/launcher_entry.hpp"

namespace kwenlo::launcher {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Readers match the interface and member only; the path just has to be valid and stable for
// the program, so it is made from the desktop id.
std::string object_path(const std::string& desktop_id) {
  std::string path = "/io/kwenlo/launcher_entry/";
  for (unsigned char c : desktop_id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    path += plain ? static_cast<char>(c) : '_';
  }
  return path;
}

}  // namespace

std::string app_uri(const std::string& desktop_id) {
  return "application://" + desktop_id + ".desktop";
}

GVariant* update_body(const std::string& desktop_id, std::optional<std::int64_t> count) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
  return g_variant_new("(sa{sv})", app_uri(desktop_id).c_str(), &properties);
}

Result<void> set_count(const std::string& desktop_id, std::optional<std::int64_t> count) {
  GError* raw = nullptr;
  // The process's shared session connection; GIO keeps it for later calls.
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw), g_object_unref);
  if (!bus) {
    ErrorPtr error(raw);
    return fail(error ? error->message : "no session bus");
  }
  GVariant* body = update_body(desktop_id, count);
  if (!g_dbus_connection_emit_signal(bus.get(), nullptr, object_path(desktop_id).c_str(),
                                     kInterface, kSignal, body, &raw)) {
    ErrorPtr error(raw);
    return fail(error ? error->message : "the badge signal could not be sent");
  }
  // Sent before answering, so that a reader that waits for it sees it.
  g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  return {};
}

}  // namespace kwenlo::launcher
