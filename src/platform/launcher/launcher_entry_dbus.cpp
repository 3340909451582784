#include <memory>

#include "platform/launcher/launcher_entry.hpp"

namespace kwenlo::launcher {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string take_error(GError* raw, const char* otherwise) {
  ErrorPtr error(raw);
  return error ? error->message : otherwise;
}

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
  g_variant_builder_add(&properties, "{sv}", "count-visible",
                        g_variant_new_boolean(count.has_value()));
  return g_variant_new("(sa{sv})", app_uri(desktop_id).c_str(), &properties);
}

Result<void> LauncherEntry::set_count(std::optional<std::int64_t> count) {
  std::lock_guard guard(lock_);
  if (bus_ && g_dbus_connection_is_closed(bus_.get())) bus_.reset();
  if (!bus_) {
    // A connection of the badge's own, not the process's shared one: nothing else can close
    // it, and losing the bus does not end the program.
    GError* raw = nullptr;
    std::unique_ptr<gchar, decltype(&g_free)> address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw), g_free);
    if (!address) return fail(take_error(raw, "no session bus"));
    bus_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    if (!bus_) return fail(take_error(raw, "no session bus"));
    g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
  }
  GError* raw = nullptr;
  if (!g_dbus_connection_emit_signal(bus_.get(), nullptr, object_path(desktop_id_).c_str(),
                                     kInterface, kSignal, update_body(desktop_id_, count), &raw)) {
    return fail(take_error(raw, "the badge signal could not be sent"));
  }
  // Sent before answering, so that a reader that waits for it sees it.
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  return {};
}

}  // namespace kwenlo::launcher
